#include "service/results/status.h"

#include <array>
#include <cmath>
#include <exception>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "platform/automation/error.h"
#include "platform/files/regular_file.h"
#include "service/results/listings.h"

namespace dovetrace::results {
namespace {

// Records may repeat text of the answer (each company the names above it, each record the search
// id), but an answer whose records would repeat more than this many times its own size, plus a
// little, is broken or hostile: a small answer must not take the memory of the host.
constexpr std::size_t kRepeatPerAnswerByte = 16;
constexpr std::size_t kRepeatAllowance = 64 * 1024;

// A listing's fields are a few dozen bytes: a longer text is no listing, and no record could show it.
constexpr std::size_t kLongestAnswerText = 10'000'000;

// LISTING elements (start tags, empty ones included) in the answer's text, counted in one pass
// before any of it is built: a few bytes of gzip can hold millions of them. A tag inside a comment
// counts too, which only a hostile answer has.
std::size_t listing_tags(std::string_view text) {
  static constexpr std::string_view kTag = "<LISTING";
  std::size_t count = 0;
  for (std::size_t at = text.find(kTag); at != std::string_view::npos; at = text.find(kTag, at + kTag.size())) {
    const std::size_t next = at + kTag.size();
    if (next < text.size() && std::string_view(">/ \t\r\n").find(text[next]) != std::string_view::npos) ++count;
  }
  return count;
}

std::string too_large(std::string_view answer) {
  const double megabytes = std::ceil(static_cast<double>(answer.size()) / 100'000) / 10;
  return fmt::format("The directory's answer is too large to show ({:.1f} MB).", megabytes);
}

// The first node in document order that the child path selects: what selecting the path as XPath
// from `from` gives first, without an XPath evaluation for a handful of elements.
std::optional<xml::Node> first_at(const xml::Node& from, std::span<const std::string_view> path) {
  if (path.empty()) return from;
  std::optional<xml::Node> found;
  from.for_each_child_element([&](const xml::Node& child) {
    if (!found && child.name() == path.front()) found = first_at(child, path.subspan(1));
  });
  return found;
}

std::string text_at(const xml::Document& answer, std::span<const std::string_view> path) {
  const auto node = first_at(answer.node(), path);
  return node ? node->text() : std::string();
}

}  // namespace

Status classify_status(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, Status>, 9> kKnown = {{
      {status::kOk, Status::Ok},
      {status::kPartial, Status::Partial},
      {status::kNoneFound, Status::NoneFound},
      {status::kTooManyListings, Status::TooManyListings},
      {status::kMultipleCities, Status::MultipleCities},
      {status::kBadInput, Status::BadInput},
      {status::kInternalServerError, Status::InternalServerError},
      {status::kNoCityFound, Status::NoCityFound},
      {status::kDenied, Status::Denied},
  }};
  if (text.empty()) return Status::Empty;
  for (const auto& [known, kind] : kKnown)
    if (text == known) return kind;
  return Status::Other;
}

AnswerReading ReadAnswer(std::string_view text, xml::TextEncoding encoding) {
  if (text.empty()) return {};
  if (const std::size_t listings = listing_tags(text); listings > kMostListings)
    return {std::nullopt, fmt::format("The directory's answer holds too many listings to show ({}).", listings)};
  try {
    auto answer = xml::Document::load_large_text(text, {kDeepestAnswer, kLongestAnswerText}, encoding);
    const std::size_t limit = kRepeatPerAnswerByte * text.size() + kRepeatAllowance;
    if (repeated_text_bytes(answer, limit) > limit) return {std::nullopt, too_large(text)};
    return {std::move(answer), {}};
  } catch (const automation::AutomationError& e) {
    if (e.number() == xml::errors::kTooLong) return {std::nullopt, too_large(text)};
    if (e.number() == xml::errors::kTooDeep)
      return {std::nullopt, fmt::format("The directory's answer is nested more than {} levels deep and cannot be "
                                        "shown.", kDeepestAnswer)};
    return {};  // not an answer at all: the callers end quietly, as when the call itself failed
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<xml::Document> LoadAnswer(std::string_view text) { return ReadAnswer(text).document; }

AnswerReading ReadAnswerFile(const std::filesystem::path& path) {
  std::string text;
  try {
    text = files::read_regular_file(path, kLargestResultsFile);
  } catch (const files::ReadError& e) {
    return {std::nullopt, e.what()};
  }
  auto reading = ReadAnswer(text, xml::TextEncoding::declared);
  if (reading.document) return reading;
  reading.refusal = reading.refusal.empty() ? fmt::format("{} holds no listings document", path.string())
                                            : fmt::format("{}: {}", path.string(), reading.refusal);
  return reading;
}

std::string ReadStatus(const xml::Document& answer) {
  static constexpr std::string_view kPath[] = {"RESULTS", "INFO", "STATUS"};
  return text_at(answer, kPath);
}

std::string ReadSearchId(const xml::Document& answer) {
  static constexpr std::string_view kPath[] = {"RESULTS", "INFO", "SEARCH_ID"};
  return text_at(answer, kPath);
}

std::string UnansweredNotice(const xml::Document& answer) {
  static constexpr std::string_view kPath[] = {"RESULTS", "INFO"};
  const auto info = first_at(answer.node(), kPath);
  if (!info) return {};
  std::string lines;
  std::size_t shown = 0;
  for (const auto& element : info->child_elements()) {
    if (element.local_name() != "UNANSWERED") continue;
    // A directory names a handful of sources; more would only hide the message's point.
    if (++shown > kMostUnansweredShown) continue;
    std::string line = element.text();
    if (line.size() > kLongestUnansweredLine) {
      std::size_t cut = kLongestUnansweredLine;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
      line = line.substr(0, cut) + "...";
    }
    lines += "\r\n" + line;
  }
  if (lines.empty()) return {};
  if (shown > kMostUnansweredShown) lines += fmt::format("\r\n(and {} more)", shown - kMostUnansweredShown);
  return "Not every directory answered, so listings may be missing:" + lines;
}

StatusReading WaitForStatus(const xml::Document& answer, const std::function<void()>& after_pump,
                            time::Clock& clock) {
  StatusReading reading;
  bool first_read = true;
  const bool arrived = time::wait_until(
      [&] {
        if (!first_read && after_pump) after_pump();
        first_read = false;
        reading.text = ReadStatus(answer);
        return !reading.text.empty();
      },
      kStatusWaitLimit, clock);
  reading.timed_out = !arrived;
  return reading;
}

}  // namespace dovetrace::results
