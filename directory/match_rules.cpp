/*
 * Reduces names, postal codes and phone numbers to comparable keys with ASCII-only folding, and
 * matches checks each non-empty filter field against one listing, returning false at the first
 * that fails. The phone rules pair phone_query, which reads what a caller typed into an E.164 form
 * and a suffix, with phone_e164, which reads how a listing wrote its own number.
 */
#include "directory/match_rules.h"

namespace dovetrace::directory::rules {
namespace {

// Only A to Z change, whatever the locale; bytes of other scripts stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_small(char c) { return c >= 'a' && c <= 'z'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool ignored_in_business(char c) { return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.'; }

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool starts_folded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_folded(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string business_key(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (!ignored_in_business(c)) out += lower(c);
  return out;
}

// "ACME-Parts (East)" gives ACME, Parts and East. A cut needs a small letter before the capital,
// so "ACMEParts" stays one word.
std::vector<std::string> business_words(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (ignored_in_business(c) || c == '+' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    if (is_capital(c) && !word.empty() && is_small(word.back())) {
      words.push_back(std::move(word));
      word.clear();
    }
    word += c;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_digit(c)) out += c;
  return out;
}

std::string zip_key(std::string_view zip) {
  std::string out;
  for (char c : zip)
    if (c != ' ') out += lower(c);
  return out;
}

// "(555) 123-4567" gives e164 "15551234567" and suffix "5551234567"; seven digits give only a
// suffix. Eleven digits not starting with 1, and other counts of 8 to 15 digits not starting with
// 0, are read as foreign, with an empty suffix.
std::optional<PhoneQuery> phone_query(std::string_view text) {
  const std::string digits = digits_of(text);
  if (digits.size() == 10 || digits.size() == 7) return PhoneQuery{digits.size() == 10 ? "1" + digits : "", digits};
  if (digits.size() == 11 && digits[0] == '1') return PhoneQuery{digits, digits.substr(1)};
  if (digits.size() >= 8 && digits.size() <= 15 && digits[0] != '0') return PhoneQuery{digits, ""};
  return std::nullopt;
}

std::string phone_e164(std::string_view written) {
  // A blank text has no form. A leading "+" takes the digits as written; a leading "00" drops
  // those two zeros, so "0044 20 7946 0958" gives "442079460958"; otherwise only North American
  // lengths count.
  const auto first = written.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::string digits = digits_of(written);
  if (written[first] == '+') return digits;
  if (written.substr(first).starts_with("00") && digits.size() > 2) return digits.substr(2);
  if (digits.size() == 10) return "1" + digits;
  if (digits.size() == 11 && digits[0] == '1') return digits;
  return {};
}

bool phone_matches(const PhoneQuery& query, std::string_view written) {
  // The E.164 test comes first. An empty own form never matches, so a number without one falls to
  // the suffix test, which compares digits only.
  if (!query.e164.empty()) {
    const std::string own = phone_e164(written);
    if (!own.empty() && own == query.e164) return true;
  }
  return !query.suffix.empty() && digits_of(written).ends_with(query.suffix);
}

// Each field is skipped when empty. A listing without a business name never passes a business
// filter, and the house number compares exactly, case included.
bool matches(const ListingFilter& f, const Listing& l) {
  if (!f.first_prefix.empty() && !starts_folded(l.first, f.first_prefix)) return false;
  if (!f.first_equal.empty() && !equal_folded(l.first, f.first_equal)) return false;
  if (!f.last_equal.empty() && !equal_folded(l.last, f.last_equal)) return false;
  if (!f.last_prefix.empty() && !starts_folded(l.last, f.last_prefix)) return false;
  if (!f.business_contains.empty()) {
    const std::string wanted = business_key(f.business_contains);
    if (l.business.empty() || business_key(l.business).find(wanted) == std::string::npos) return false;
  }
  if (!f.house_equal.empty() && l.number != f.house_equal) return false;
  if (!f.street_prefix.empty() && !starts_folded(l.street, f.street_prefix)) return false;
  if (!f.city_equal.empty() && !equal_folded(l.city, f.city_equal)) return false;
  // Both sides go through zip_key, so "sw1a 1aa" matches "SW1A1AA".
  if (!f.zip_equal.empty() && zip_key(l.zip) != zip_key(f.zip_equal)) return false;
  if (!f.state_equal.empty() && !equal_folded(l.state, f.state_equal)) return false;
  if (f.phone && !phone_matches(*f.phone, l.phone)) return false;
  return true;
}

}  // namespace dovetrace::directory::rules
