#include "directory/sources.h"

#include <fmt/format.h>

#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "directory/kestrune_source.h"
#include "directory/ldap_source.h"
#include "directory/sample_source.h"
#include "directory/vcard_source.h"

namespace dovetrace::directory {
namespace {

// What makes two listings the same entry, whichever source wrote them.
std::string identity(const Listing& l) {
  std::string digits = rules::digits_of(l.phone);
  if (digits.size() > 10) digits.erase(0, digits.size() - 10);
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", rules::folded(l.first), rules::folded(l.last),
                     rules::business_key(l.business), rules::folded(l.number), rules::folded(l.street),
                     rules::folded(l.city), rules::folded(l.state), rules::zip_key(l.zip), digits);
}

void log_failure(const Source& source, const std::string& message) {
  if (message.starts_with(source.name()))
    std::fprintf(stderr, "dovetrace-directory: %s\n", message.c_str());
  else
    std::fprintf(stderr, "dovetrace-directory: %s: %s\n", source.name().c_str(), message.c_str());
}

// Each source's answer, asked at the same time so that one slow source costs its own time limit
// only; nullopt for a source that failed.
template <class Result, class Ask>
std::vector<std::optional<Result>> ask_all(const std::vector<std::shared_ptr<Source>>& sources, Ask ask) {
  const auto one = [&](const Source& source) -> std::optional<Result> {
    try {
      return ask(source);
    } catch (const std::exception& e) {
      log_failure(source, e.what());
      return std::nullopt;
    }
  };
  std::vector<std::optional<Result>> results;
  if (sources.size() == 1) {
    results.push_back(one(*sources.front()));
    return results;
  }
  std::vector<std::future<std::optional<Result>>> pending;
  for (const auto& source : sources) pending.push_back(std::async(std::launch::async, one, std::cref(*source)));
  for (auto& answer : pending) results.push_back(answer.get());
  return results;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::shared_ptr<Source> open_source(std::string_view text, const SourceOptions& options) {
  if (starts_with(text, "sample:")) return std::make_shared<SampleSource>(std::string(text.substr(7)));
  if (starts_with(text, "ldap://") || starts_with(text, "ldaps://"))
    return std::make_shared<LdapSource>(std::string(text), options);
  if (starts_with(text, "kestrune+http://")) return std::make_shared<KestruneSource>(std::string(text), options);
  if (starts_with(text, "vcard:")) return std::make_shared<VcardSource>(std::string(text.substr(6)));
  throw std::invalid_argument(fmt::format(
      "\"{}\" is no source: write sample:FILE, vcard:DIR, ldap://HOST/BASE-DN, ldaps://HOST/BASE-DN or "
      "kestrune+http://HOST:PORT",
      text));
}

std::string source_label(std::string_view text) { return std::string(text.substr(0, text.find('?'))); }

Sources::Sources(std::vector<std::shared_ptr<Source>> sources) : sources_(std::move(sources)) {}

std::vector<Listing> Sources::find(const ListingFilter& filter, std::size_t limit) const {
  const auto answers =
      ask_all<std::vector<Listing>>(sources_, [&](const Source& source) { return source.find(filter, limit); });
  std::vector<Listing> merged;
  std::map<std::string, std::size_t> seen;
  bool any = false;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (!answers[i]) continue;
    any = true;
    for (Listing listing : *answers[i]) {
      const auto [at, fresh] = seen.emplace(identity(listing), merged.size());
      if (!fresh) {
        merged[at->second].source += ", " + sources_[i]->name();
        continue;
      }
      listing.source = sources_[i]->name();
      merged.push_back(std::move(listing));
    }
  }
  if (!any) throw SourceFailure(sources_.empty() ? "no source is configured" : "every source failed");
  return merged;
}

bool Sources::has_city(const std::string& city, const std::string& state) const {
  const auto answers = ask_all<bool>(sources_, [&](const Source& source) { return source.has_city(city, state); });
  bool any = false;
  for (const auto& answer : answers) {
    if (answer && *answer) return true;
    any = any || answer.has_value();
  }
  if (!any) throw SourceFailure(sources_.empty() ? "no source is configured" : "every source failed");
  return false;
}

}  // namespace dovetrace::directory
