#include "smarttag/smart_tag_recognizer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>

#include "platform/automation/class_registry.h"
#include "platform/hosts/word.h"
#include "platform/regex/regex.h"
#include "platform/text/text_units_p.h"
#include "platform/text/utf16.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/smart_tag_action.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

using automation::Variant;

// Seven digits in two groups, optionally after an area code and a leading 1 or 9; or, with a
// required area code, seven word characters so lettered numbers such as 1-800-FLOWERS match.
constexpr std::string_view kPhoneFirst =
    R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(\s|-|\.)))?)?(\d{3})(\s|-|\.)(\d{4})))";
constexpr std::string_view kPhoneSecond =
    R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(-|\.))))(\w{3})(\s|-|\.)?(\w{4})))";

const regex::Regex& phone_expression() {
  static const regex::Regex expression(std::string(kPhoneFirst) + "|" + std::string(kPhoneSecond));
  return expression;
}

// A step that fails with the host's "member missing" error is skipped; any other error ends the call.
template <class Step>
void tolerating_missing_members(Step&& step) {
  try {
    step();
  } catch (const automation::AutomationError& e) {
    if (e.number() != hosts::word::kMemberMissing) throw;
  }
}

// What the host's object model raises for a member used on no object ("Object variable not set").
constexpr std::int32_t kObjectNotSet = 91;

// An object the host did not give ends the call, as using it there would.
template <class Pointer>
Pointer& present(Pointer& object, std::string_view what) {
  if (!object) throw automation::AutomationError(kObjectNotSet, "Word", fmt::format("No {}.", what));
  return object;
}

// Every tag of a collection, each read inside the guard: "member missing" from Item or from any
// member used for one tag skips that tag only. The tags are all taken before any is worked on, so
// that deleting one does not move the others out from under the count.
template <class Each>
void for_each_tag(hosts::word::SmartTags& tags, Each&& each) {
  std::vector<hosts::word::SmartTagPtr> taken;
  const std::int32_t count = tags.Count();
  for (std::int32_t i = 1; i <= count; ++i)
    tolerating_missing_members([&] {
      auto tag = tags.Item(i);
      taken.push_back(std::move(present(tag, "smart tag")));
    });
  for (const auto& tag : taken) tolerating_missing_members([&] { each(*tag); });
}

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// The expression has no unbounded repeat: a match is at most 17 ASCII characters long, and an
// attempt at one looks at most one character further.
constexpr std::size_t kPhoneReach = 32;

// Where a phone number can begin: every number the expression matches holds three ASCII digits in
// a row, at most four characters after its start (a space, a 1 or 9, a separator and a
// parenthesis come before them at most; none of those is more than one byte). So the expression
// is only tried at the few bytes before each run of digits, which gives the same first match as a
// search at every position; and of those only at the bytes a match can begin with: white space, a
// digit or an opening parenthesis (the expression's \s and \d are ASCII alone). Increasing and
// without repeats. None at all when the text lacks what every number has around some three
// digits: a separator and four more digits after them, or a hyphen or dot after them, or
// parentheses around them; most paragraphs have dates and amounts, not telephone numbers.
void phone_candidates(std::string_view text, std::vector<std::size_t>& starts) {
  starts.clear();
  const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  const auto separator = [&](std::size_t at) {
    return at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n' ||
                                text[at] == '\f' || text[at] == '\v' || text[at] == '-' || text[at] == '.');
  };
  const auto may_begin = [&](std::size_t at) {
    const char c = text[at];
    return (c >= '0' && c <= '9') || c == '(' || c == ' ' || (c >= '\t' && c <= '\r');
  };
  bool possible = false;
  std::size_t run = 0;
  std::size_t next_start = 0;  // the places before it were looked at already
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Past eight bytes at once while none of them is a digit (most of a paragraph).
    while (at + 8 <= text.size() && !text::detail::may_hold_digit(text::detail::eight_bytes(text.data() + at))) {
      run = 0;
      at += 8;
    }
    if (at == text.size()) break;
    run = digit(at) ? run + 1 : 0;
    if (run < 3) continue;
    const std::size_t digits = at - 2;  // three digits in a row start here
    const std::size_t after = at + 1;
    possible = possible || (after < text.size() && (text[after] == '-' || text[after] == '.')) ||
               (separator(after) && digit(after + 1) && digit(after + 2) && digit(after + 3) && digit(after + 4)) ||
               (digits > 0 && text[digits - 1] == '(' && after < text.size() && text[after] == ')');
    for (std::size_t start = std::max(digits >= 4 ? digits - 4 : 0, next_start); start <= digits; ++start)
      if (may_begin(start)) starts.push_back(start);
    next_start = digits + 1;
  }
  if (!possible) starts.clear();
}

// A phone number never lies inside a street address, whose ZIP+4 code reads as one ("Portland, OR
// 97204-1234"): the address wins, so no candidate starts inside one. Addresses are looked for only
// when a number may be there.
void without_addresses(std::string_view text, std::vector<std::size_t>& starts) {
  if (starts.empty()) return;
  const auto addresses = find_street_addresses(text);
  std::erase_if(starts, [&](std::size_t at) {
    const auto after = std::upper_bound(addresses.begin(), addresses.end(), at,
                                        [](std::size_t where, const StreetAddress& a) { return where < a.end; });
    return after != addresses.end() && after->begin <= at;
  });
}

// Whether the expression's match at [begin, end) of `text` is a number that only looks like a phone:
// with the digits right around it, a range of years ("1998-2003", which reads as 1 998-2003) or a
// ZIP+4 code ("02110-1301", whose "110-1301" reads as a number). Looks at most six bytes either side.
bool is_year_range_or_zip_tail(std::string_view text, std::size_t begin, std::size_t end) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (begin < end && !digit(text[begin])) ++begin;
  std::size_t from = begin;
  while (from > 0 && begin - from < 6 && digit(text[from - 1])) --from;
  std::size_t to = end;
  while (to < text.size() && to - end < 6 && digit(text[to])) ++to;
  const auto around = text.substr(from, to - from);
  const auto digits = [&](std::size_t at, std::size_t n) {
    return std::all_of(around.begin() + static_cast<std::ptrdiff_t>(at),
                       around.begin() + static_cast<std::ptrdiff_t>(at + n), digit);
  };
  if (around.size() == 10 && around[5] == '-' && digits(0, 5) && digits(6, 4)) return true;
  if (around.size() != 9 || around[4] != '-' || !digits(0, 4) || !digits(5, 4)) return false;
  const auto year = [&](std::size_t at) {
    const int value = (around[at] - '0') * 1000 + (around[at + 1] - '0') * 100 + (around[at + 2] - '0') * 10 +
                      (around[at + 3] - '0');
    return value >= 1800 && value <= 2099;
  };
  return year(0) && year(5);
}

// The expression's first match that is no year range or ZIP+4 tail. After one that is, the search
// goes on from the next start in a window of the text that begins there, a few starts at a time: a
// match's position is counted from its window's beginning, and the windows only move on, so a text
// full of year ranges is still read once.
std::optional<regex::Match> first_phone_match(std::string_view text, std::span<const std::size_t> starts) {
  constexpr std::size_t kWindowStarts = 64;
  auto match = phone_expression().first_match_starting_at(text, starts, kPhoneReach);
  std::size_t base = 0;
  std::size_t units_before_base = 0;
  thread_local std::vector<std::size_t> window;
  while (match && is_year_range_or_zip_tail(text, match->byte_offset, match->byte_offset + match->value.size())) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), match->byte_offset);
    starts = starts.subspan(static_cast<std::size_t>(after - starts.begin()));
    match.reset();
    while (!match && !starts.empty()) {
      units_before_base += static_cast<std::size_t>(text::utf16_length(text.substr(base, starts.front() - base)));
      base = starts.front();
      const auto taken = starts.first(std::min(starts.size(), kWindowStarts));
      window.clear();
      for (const auto at : taken) window.push_back(at - base);
      match = phone_expression().first_match_starting_at(text.substr(base), window, kPhoneReach);
      if (match) {
        match->byte_offset += base;
        match->first_index += units_before_base;
      } else {
        starts = starts.subspan(taken.size());
      }
    }
  }
  return match;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Whether a character of the text starts at byte `at` (the end counts as one). A byte that is not a
// continuation byte always starts one; a continuation byte starts one unless a well-formed sequence
// whose lead is at most three bytes before it covers it. Constant time, so that every occurrence
// of a tag can be checked.
bool starts_character(std::string_view text, std::size_t at) {
  if (at == 0 || at >= text.size() || !is_continuation(text[at])) return true;
  std::size_t lead = at;
  while (lead > 0 && at - lead < 3 && is_continuation(text[lead])) --lead;
  if (is_continuation(text[lead])) return true;  // only stray continuation bytes before it
  std::size_t next = lead;
  while (next < at) next += text::detail::utf8_step(text, next).bytes;
  return next == at;
}

// The phone expression runs on text that a real host would hold as UTF-16: a byte that is not
// well-formed UTF-8 stands for one replacement character there (one unit, as positions count it),
// and the regular-expression engine refuses the text unless it is made one here too. U+FFFD matches
// no part of the expression, so the first match and its UTF-16 position stay those of the text.
std::optional<std::string> with_replacement_characters(std::string_view text) {
  std::optional<std::string> out;  // made only when a malformed byte turns up
  if (is_ascii(text)) return out;
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80 && !out) {
      ++at;
      // Past ASCII eight bytes at once.
      while (at + 8 <= text.size() && !text::detail::any_non_ascii(text::detail::eight_bytes(text.data() + at)))
        at += 8;
      continue;
    }
    const auto step = text::detail::utf8_step(text, at);
    const bool malformed = step.bytes == 1 && static_cast<unsigned char>(text[at]) >= 0x80;
    if (malformed && !out) out.emplace(text.substr(0, at));
    if (out) out->append(malformed ? std::string_view("\xEF\xBF\xBD") : text.substr(at, step.bytes));
    at += step.bytes;
  }
  return out;
}

// The text itself when it has no line break (most calls), otherwise a copy without them in `out`.
const std::string& without_line_breaks(const std::string& text, std::string& out) {
  // One memchr per character sought: find_first_of would call it once per character of the text.
  if (std::memchr(text.data(), '\n', text.size()) == nullptr &&
      std::memchr(text.data(), '\r', text.size()) == nullptr)
    return text;
  out.clear();
  out.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\r' && c != '\n'; });
  return out;
}

// A large dictionary starts from the cache: the names read before from a file with the same bytes.
// The file is parsed only when it changed (and its names kept for next time if it did not change
// again meanwhile).
std::vector<std::string> read_company_names(const std::string& path, const MatcherCache& cache) {
  const auto before = file_digest(path, kLargestDictionary);
  if (before)
    if (auto names = cached_names(cache, *before)) return std::move(*names);
  auto names = load_company_names(path);  // throws with the reason the file cannot be read
  if (before && names.size() >= cache.min_entries && file_digest(path, kLargestDictionary) == before)
    cache_names(cache, *before, names);
  return names;
}

std::string common_path() {
  return settings::GetSetting(settings::kApplication, "Dovetrace", "CommonPath", settings::default_common_path());
}

std::vector<std::string> phone_regions_from_settings() {
  try {
    std::vector<std::string> unknown;  // a code that is no region is passed over, the others still count
    return parse_phone_regions(settings::GetSetting(settings::kApplication, kPhoneRegionsSection, kPhoneRegionsKey, ""),
                               &unknown);
  } catch (const std::exception&) {
    return {};  // an unreadable setting lists none
  }
}

// The regions' numbers as tags: byte offsets into `text` become 1-based UTF-16 positions.
std::vector<PhoneTag> region_phone_tags(std::string_view text, const std::vector<PhoneNumberFound>& found) {
  std::vector<PhoneTag> tags;
  std::size_t counted_bytes = 0;
  std::int64_t counted_units = 0;
  const auto units_to = [&](std::size_t at) {
    while (counted_bytes < at) {
      const auto step = text::detail::utf8_step(text, counted_bytes);
      counted_bytes += step.bytes;
      counted_units += step.units;
    }
    return counted_units;
  };
  for (const auto& number : found) {
    const std::int64_t start = units_to(number.begin);
    tags.push_back({start + 1, units_to(number.end) - start, number.e164});
  }
  return tags;
}

}  // namespace

struct SmartTagRecognizer::Commit {
  std::string_view urn;
  std::int64_t start;  // 1-based, UTF-16 units
  std::int64_t length;
  std::string_view e164{};  // a Phone tag's number as a region's plan reads it
};

SmartTagRecognizer::SmartTagRecognizer() {
  // Each step is attempted even when the one before failed.
  load_dictionary(dictionary_path(common_path()));
  idle_ = office_types_mode_from_settings();
  set_phone_regions(phone_regions_from_settings());
}

void SmartTagRecognizer::set_phone_regions(std::vector<std::string> regions) {
  phone_regions_.reset();
  if (!regions.empty()) phone_regions_.emplace(std::move(regions));
}

std::vector<std::string> SmartTagRecognizer::phone_regions() const {
  return phone_regions_ ? phone_regions_->regions() : std::vector<std::string>{};
}

namespace {

hosts::PropertyBagPtr tag_properties(hosts::PropertyBagPtr bag, std::string_view e164) {
  if (bag && !e164.empty()) bag->Write(std::string(kPhoneE164Property), std::string(e164));
  return bag;
}

}  // namespace

void SmartTagRecognizer::load_dictionary(const std::string& path) {
  // A file that cannot be read leaves no companies. The matcher before it lends the compiled main
  // set when the file only grew, so that a reload after an added name does not compile everything.
  std::optional<CompanyMatcher> previous = std::move(companies_);
  companies_.reset();
  try {
    const auto cache = MatcherCache::user_default();
    companies_.emplace(read_company_names(path, cache), cache, previous ? &*previous : nullptr);
    dictionary_error_.clear();
  } catch (const automation::AutomationError& e) {
    dictionary_error_ = e.description();
  } catch (const std::exception& e) {
    dictionary_error_ = fmt::format("{}: {}", path, e.what());
  }
}

void SmartTagRecognizer::refresh_dictionary() {
  // The folder is looked up only when a reload is due: reading it has no other effect, and the
  // recognizer runs on every piece of text the user types.
  if (settings::GetSetting(settings::kApplication, "Dovetrace", "LastSavedCompany", "").empty()) return;
  load_dictionary(dictionary_path(common_path()));
  settings::SaveSetting(settings::kApplication, "Dovetrace", "LastSavedCompany", "");
}

std::string SmartTagRecognizer::Desc(std::int32_t) const {
  return "Quorvel Dovetrace Contact Info Recognizer recognizes Address, Persons' Names, and Telephone Numbers";
}

std::string SmartTagRecognizer::Name(std::int32_t) const { return "Quorvel Dovetrace"; }

std::string SmartTagRecognizer::SmartTagName(std::int32_t smart_tag_id) const {
  switch (smart_tag_id) {
    case 1: return std::string(kAddressUrn);
    case 2: return std::string(kPersonUrn);
    case 3: return std::string(kPhoneUrn);
    case 4: return std::string(kCompanyUrn);
    default: return {};
  }
}

std::string SmartTagRecognizer::SmartTagDownloadURL(std::int32_t) const {
  return settings::GetSetting(settings::kApplication, "Dovetrace", "MakerSite", settings::kLocalWebServer) +
         "/Download/Tagwell.exe";
}

void SmartTagRecognizer::Recognize(const std::string& text, std::int32_t, std::int32_t, hosts::RecognizerSite& site) {
  recognize(text, 1, [&](const Commit& c) {
    site.CommitSmartTag(std::string(c.urn), c.start, c.length, tag_properties(site.GetNewPropertyBag(), c.e164));
  });
}

void SmartTagRecognizer::Recognize2(const std::string& text, std::int32_t, std::int32_t, hosts::RecognizerSite2& site,
                                    const std::string& application_name, const std::vector<std::string>&) {
  if (application_name != kWord11) {
    // Only the word processor's 2003 host is served; nothing else is looked at.
    return;
  }
  recognize(text, 2, [&](const Commit& c) {
    site.CommitSmartTag2(std::string(c.urn), c.start, c.length, tag_properties(site.GetNewPropertyBag(), c.e164));
  });
}

void SmartTagRecognizer::recognize(const std::string& received, int version,
                                   const std::function<void(const Commit&)>& commit_to_site) {
  // Positions count in the text without its line breaks, CR and LF each removed on its own.
  std::string without_breaks;
  const std::string& text = without_line_breaks(received, without_breaks);
  if (idle_) return;
  // The regions' phone numbers give way to the tags committed before them, so those are noted.
  std::vector<PhoneTag> committed;
  const std::function<void(const Commit&)> noting = [&](const Commit& c) {
    committed.push_back({c.start, c.length, {}});
    commit_to_site(c);
  };
  const auto& commit = phone_regions_ ? noting : commit_to_site;
  try {
    auto word = hosts::word::global_application();
    if (version == 1 && (!word || word->Name() != "Microsoft Word")) return;

    refresh_dictionary();

    if (companies_) {
      // Kept between calls, so that a warm recognizer allocates nothing for its matches.
      thread_local std::vector<CompanyMatch> matches;
      companies_->find_all(text, matches);
      for (const auto& match : matches) commit({kCompanyUrn, match.start, match.length});
    }

    // Office's own address and person tags anywhere in the document, committed wherever their
    // text occurs in this text (case-sensitive) as whole characters: a tag text that begins or ends
    // inside one of the text's characters is not that text.
    auto commit_occurrences = [&](std::string_view urn, const std::string& tag_text) {
      const auto length = static_cast<std::int64_t>(text::utf16_length(tag_text));
      // Occurrences come in text order: units are counted on from the last one, so a tag found
      // many times costs one pass over the text.
      std::size_t counted_bytes = 0;
      std::int64_t counted_units = 0;
      for_each_occurrence(text, tag_text, [&](std::size_t at) {
        if (!starts_character(text, at) || !starts_character(text, at + tag_text.size())) return false;
        while (counted_bytes < at) {
          const auto step = text::detail::utf8_step(text, counted_bytes);
          counted_bytes += step.bytes;
          counted_units += step.units;
        }
        commit({urn, counted_units + 1, length});
        return true;
      });
    };
    // Step 6 needs the document: no host application, or one without an active document, ends the
    // call here like any other failure to reach it.
    present(word, "word-processor application");
    auto document = word->ActiveDocument();
    present(document, "active document");
    tolerating_missing_members([&] {
      auto tags = document->SmartTags();
      present(tags, "smart tag collection");
      if (version == 1) {
        for_each_tag(*tags, [&](hosts::word::SmartTag& tag) {
          const auto name = tag.Name();
          if (name != kOfficeAddressUrn && name != kOfficePersonUrn) return;
          auto range = tag.Range();
          commit_occurrences(name == kOfficeAddressUrn ? kAddressUrn : kPersonUrn, present(range, "range")->Text());
        });
        return;
      }
      tolerating_missing_members([&] {
        auto addresses = tags->SmartTagsByType(std::string(kOfficeAddressUrn));
        for_each_tag(*present(addresses, "smart tag collection"), [&](hosts::word::SmartTag& tag) {
          auto range = tag.Range();
          present(range, "range");
          // The system's own Address tags inside Office's address give way to the new ones.
          auto inside = range->SmartTags();
          for_each_tag(*present(inside, "smart tag collection"), [&](hosts::word::SmartTag& own) {
            if (own.Name() == kAddressUrn) own.Delete();
          });
          commit_occurrences(kAddressUrn, range->Text());
        });
      });
      tolerating_missing_members([&] {
        auto people = tags->SmartTagsByType(std::string(kOfficePersonUrn));
        for_each_tag(*present(people, "smart tag collection"), [&](hosts::word::SmartTag& tag) {
          auto range = tag.Range();
          commit_occurrences(kPersonUrn, present(range, "range")->Text());
        });
      });
    });

    // Only the first phone number of the text; surrounding spaces are not part of the tag.
    thread_local std::vector<std::size_t> starts;
    const auto readable = with_replacement_characters(text);
    const std::string_view searched = readable ? *readable : text;
    phone_candidates(searched, starts);
    without_addresses(searched, starts);
    std::optional<PhoneTag> expression_tag;
    if (auto match = first_phone_match(searched, starts)) {
      const auto& value = match->value;
      const auto first = value.find_first_not_of(' ');
      if (first == std::string::npos) {
        if (version == 1) expression_tag = PhoneTag{static_cast<std::int64_t>(match->first_index) + 1, 0, {}};
      } else {
        const auto last = value.find_last_not_of(' ');
        const std::string trimmed = value.substr(first, last - first + 1);
        expression_tag =
            PhoneTag{static_cast<std::int64_t>(match->first_index + text::utf16_length(value.substr(0, first))) + 1,
                     static_cast<std::int64_t>(text::utf16_length(trimmed)), {}};
      }
    }
    if (!phone_regions_) {
      if (expression_tag) commit({kPhoneUrn, expression_tag->start, expression_tag->length});
      return;
    }
    thread_local std::vector<PhoneNumberFound> found;
    phone_regions_->find(searched, found);
    const auto region_tags = region_phone_tags(searched, found);
    for (const auto& tag : merge_phone_tags(expression_tag, region_tags, committed))
      commit_to_site({kPhoneUrn, tag.start, tag.length, tag.e164});
  } catch (const std::exception&) {
    // Nothing is reported to the host; tags committed so far stay committed.
  }
}

automation::Variant SmartTagRecognizer::invoke(std::string_view member, automation::CallKind kind,
                                               std::span<automation::Variant> args) {
  using R = SmartTagRecognizer;
  using Args = std::span<Variant>;
  static const auto table =
      automation::DispatchTable<R>()
          .property("Desc", [](R& r, Args) { return Variant(r.Desc(0)); })
          .property("Name", [](R& r, Args) { return Variant(r.Name(0)); })
          .property("ProgId", [](R& r, Args) { return Variant(r.ProgId()); })
          .property("SmartTagCount", [](R& r, Args) { return Variant(r.SmartTagCount()); })
          .property("SmartTagName",
                    [](R& r, Args a) { return Variant(r.SmartTagName(a.empty() ? 0 : a[0].to_int32())); })
          .property("SmartTagDownloadURL",
                    [](R& r, Args a) { return Variant(r.SmartTagDownloadURL(a.empty() ? 0 : a[0].to_int32())); })
          .property("PropertyPage", [](R&, Args) { return Variant(false); })
          .method("DisplayPropertyPage", [](R&, Args) { return Variant(); })
          .method("SmartTagInitialize", [](R&, Args) { return Variant(); });
  return table.invoke(*this, member, kind, args);
}

void register_smarttag_classes() {
  auto& registry = automation::ClassRegistry::instance();
  registry.add({std::string(SmartTagRecognizer::kProgId), "", [] { return std::make_shared<SmartTagRecognizer>(); }});
  registry.add({std::string(SmartTagAction::kProgId), "", [] { return std::make_shared<SmartTagAction>(); }});
}

}  // namespace dovetrace::smarttag
