#include "smarttag/phone_regions/phone_regions.h"

#include <algorithm>
#include <stdexcept>

#include "platform/regex/regex.h"

namespace dovetrace::smarttag {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_ascii_letter(c); }
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Shapes of numbers that are not telephone numbers although a plan reads them as one: a decimal
// fraction ("0.57 0.42"), one decimal number, a one-digit leading group (an ISBN's "0-596-..."),
// dates, ZIP+4 codes and addresses of machines.
const regex::Regex& not_a_phone_shape() {
  static const regex::Regex shapes(
      R"(^\(?\d\.\d|^\d+[.,]\d+$|^\d-|^\d{1,2}[./-]\d{1,2}[./-]\d{2,4}$|^\d{4}[./-]\d{1,2}[./-]\d{1,2}$|^\d{5}-\d{4}$)"
      R"(|^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$)");
  return shapes;
}

// Digits that continue a web address, a file name, a query, a decimal number (either mark) or a time.
bool inside_something_else(std::string_view text, std::size_t begin, std::size_t end) {
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : ' '; };
  if (begin > 0) {
    const char before = text[begin - 1];
    if (std::string_view("/=_&?#%@\\").find(before) != std::string_view::npos) return true;
    if ((before == '.' || before == ',' || before == ':') && begin > 1 && is_digit(text[begin - 2])) return true;
  }
  const char after = at(end);
  if (std::string_view("/=_&%@\\").find(after) != std::string_view::npos) return true;
  if (after == '.' && is_alnum(at(end + 1))) return true;
  if ((after == ':' || after == ',') && is_digit(at(end + 1))) return true;
  return false;
}

// The lengths of the runs of digits: "(02) 9374 4000" gives 2, 4, 4.
std::vector<std::size_t> digit_groups(std::string_view written) {
  std::vector<std::size_t> groups;
  bool in_group = false;
  for (const char c : written) {
    if (is_digit(c)) {
      if (!in_group) groups.push_back(0);
      ++groups.back();
    }
    in_group = is_digit(c);
  }
  return groups;
}

// Numbers shorter than this are reference numbers, counts and codes far more often than telephones.
constexpr std::size_t kFewestDigits = 6;

bool looks_like_a_phone_number(std::string_view text, const RegionNumber& number) {
  const std::string_view written = text.substr(number.begin, number.end - number.begin);
  const auto groups = digit_groups(written);
  std::size_t digits = 0;
  for (const auto group : groups) digits += group;
  if (digits < kFewestDigits) return false;
  if (number.national_form) {
    const auto first_digit = std::find_if(written.begin(), written.end(), is_digit);
    if (!number.national_prefix.empty()) {
      // People write their own country's numbers with the national prefix where the country does;
      // without it, what the plan reads is a reference number, a count or a time zone far more often.
      if (!std::string_view(first_digit, written.end()).starts_with(number.national_prefix)) return false;
    } else if (groups.size() > 1 && groups != digit_groups(number.national_writing)) {
      // Without a prefix nothing marks it as a telephone number but the region's own grouping.
      return false;
    }
  }
  if (not_a_phone_shape().first_match(written)) return false;
  return !inside_something_else(text, number.begin, number.end);
}

// A stretch of text where a number could be: digits (and any non-ASCII character, which may be a
// digit or a punctuation mark of another script) joined by at most four of the ASCII characters
// that the plans' own search allows between the groups of a number (blank, "-", ".", "/", "~", "x",
// brackets) or lets lead one ("+").
struct Stretch {
  std::size_t begin = 0, end = 0;
  std::size_t digits = 0;
};

constexpr std::size_t kLongestJoin = 4;
// The plans look a few characters around a number (a letter before it, a time after it); the
// stretch is searched with this much of the text on each side.
constexpr std::size_t kContext = 32;
// The plans' search costs the square of the text it is given (it copies the rest of its text for every
// number it reads), and gives up after a number of readings that were no number: a paragraph full of
// numbers is handed over in windows of about this many bytes, whole stretches each, so that its cost
// grows with its length and every number is tried.
constexpr std::size_t kLongestWindow = 256;

void digit_stretches(std::string_view text, std::size_t fewest, std::vector<Stretch>& out) {
  Stretch current;
  bool open = false;
  std::size_t join = 0;
  const auto close = [&] {
    if (open && current.digits >= fewest) out.push_back(current);
    open = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_continuation(c)) continue;
    const bool digit_like = is_digit(c) || static_cast<unsigned char>(c) >= 0x80;
    if (digit_like) {
      // A stretch past a window's length is cut where its groups are joined by more than one blank:
      // numbers in a list ("... 67 89 / (02) 9374 ...") are each tried, in windows of their own.
      const bool cut = open && join >= 2 && i - current.begin > kLongestWindow;
      if (!open || join > kLongestJoin || cut) {
        close();
        current = {i, i, 0};
        open = true;
      }
      ++current.digits;
      current.end = i + 1;
      while (current.end < text.size() && is_continuation(text[current.end])) ++current.end;
      join = 0;
    } else if (std::string_view(" -./~xX()[]+").find(c) != std::string_view::npos) {
      ++join;
    } else {
      close();
    }
  }
  close();
}

std::size_t character_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && is_continuation(text[at])) --at;
  return at;
}

}  // namespace

std::vector<std::string> parse_phone_regions(std::string_view list, std::vector<std::string>* unknown) {
  std::vector<std::string> regions;
  std::size_t at = 0;
  while (at < list.size()) {
    const auto end = std::min(list.find_first_of(",; \t", at), list.size());
    std::string code(list.substr(at, end - at));
    at = end + 1;
    if (code.empty()) continue;
    std::transform(code.begin(), code.end(), code.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (!is_phone_region(code)) {
      if (!unknown) throw std::invalid_argument("\"" + code + "\" is no telephone region");
      unknown->push_back(std::move(code));
      continue;
    }
    if (std::find(regions.begin(), regions.end(), code) == regions.end()) regions.push_back(std::move(code));
  }
  return regions;
}

PhoneRegions::PhoneRegions(std::vector<std::string> regions) : finder_(std::move(regions)), fewest_digits_(0) {
  for (std::size_t r = 0; r < finder_.regions().size(); ++r)
    fewest_digits_ = r == 0 ? fewest_digits(r) : std::min(fewest_digits_, fewest_digits(r));
}

std::size_t PhoneRegions::fewest_digits(std::size_t region) const {
  return std::max(kFewestDigits, finder_.fewest_digits(region));
}

void PhoneRegions::find(std::string_view text, std::vector<PhoneNumberFound>& out, Scan scan) const {
  out.clear();
  if (regions().empty()) return;
  // Windows of the text to hand to the plans, each with the most digits of a stretch inside it.
  std::vector<Stretch> windows;
  if (scan == Scan::WholeText) {
    windows.push_back({0, text.size(), text.size()});
  } else {
    thread_local std::vector<Stretch> stretches;
    stretches.clear();
    digit_stretches(text, fewest_digits_, stretches);
    for (const auto& s : stretches) {
      const std::size_t begin = character_start(text, s.begin > kContext ? s.begin - kContext : 0);
      const std::size_t end = character_start(text, std::min(text.size(), s.end + kContext));
      const std::size_t stop = end < text.size() ? end : text.size();
      // A window past its length starts afresh at a stretch; the two overlap by the context around it,
      // and a number read in both is kept once below.
      if (!windows.empty() && begin <= windows.back().end && stop - windows.back().begin <= kLongestWindow) {
        windows.back().end = stop;
        windows.back().digits = std::max(windows.back().digits, s.digits);
      } else {
        windows.push_back({begin, stop, s.digits});
      }
    }
  }
  struct Reading {
    RegionNumber number;
    std::size_t region;
  };
  std::vector<Reading> readings;
  std::vector<RegionNumber> found;
  for (const auto& window : windows) {
    const std::string_view piece = text.substr(window.begin, window.end - window.begin);
    for (std::size_t r = 0; r < regions().size(); ++r) {
      if (window.digits < fewest_digits(r)) continue;
      found.clear();
      finder_.find(piece, r, found);
      for (auto& number : found) {
        number.begin += window.begin;
        number.end += window.begin;
        if (looks_like_a_phone_number(text, number)) readings.push_back({std::move(number), r});
      }
    }
  }
  std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
    if (a.number.begin != b.number.begin) return a.number.begin < b.number.begin;
    if (a.number.end != b.number.end) return a.number.end > b.number.end;
    return a.region < b.region;
  });
  for (auto& reading : readings) {
    if (!out.empty() && reading.number.begin < out.back().end) continue;
    out.push_back({reading.number.begin, reading.number.end, std::move(reading.number.e164)});
  }
}

std::vector<PhoneTag> merge_phone_tags(const std::optional<PhoneTag>& expression,
                                       const std::vector<PhoneTag>& region_numbers, std::span<const PhoneTag> others) {
  const auto overlap = [](const PhoneTag& a, const PhoneTag& b) {
    return a.start < b.start + b.length && b.start < a.start + a.length;
  };
  const auto inside = [](const PhoneTag& piece, const PhoneTag& whole) {
    return piece.start >= whole.start && piece.start + piece.length <= whole.start + whole.length;
  };
  std::vector<PhoneTag> tags;
  bool expression_kept = expression.has_value();
  for (const auto& number : region_numbers) {
    if (std::any_of(others.begin(), others.end(), [&](const PhoneTag& other) { return overlap(number, other); }))
      continue;
    if (expression && expression->length > 0 && overlap(*expression, number)) {
      if (!inside(*expression, number)) continue;
      expression_kept = false;
    }
    tags.push_back(number);
  }
  if (expression_kept) tags.push_back(*expression);
  std::stable_sort(tags.begin(), tags.end(), [](const PhoneTag& a, const PhoneTag& b) { return a.start < b.start; });
  return tags;
}

}  // namespace dovetrace::smarttag
