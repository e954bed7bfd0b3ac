#include "smarttag/phone_regions/phone_plans.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

// The numbering plans' module: libphonenumber behind the table the recognizer calls through.
namespace dovetrace::smarttag::phone_plans {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

const PhoneNumberUtil& util() { return *PhoneNumberUtil::GetInstance(); }

// Each reading of a would-be number costs the plans tens of microseconds: a text full of digits that
// read as no number (a table, an attack) is given up after this many.
constexpr int kMostInvalidTries = 64;

// Lengths are all the plans need to say here: a national number of `length` digits is possible for
// a type exactly when that type's plan has numbers that long, whatever the digits.
std::size_t shortest_national_number(std::string_view region) {
  const std::string code(region);
  std::set<PhoneNumberUtil::PhoneNumberType> types;
  util().GetSupportedTypesForRegion(code, &types);
  const int country = util().GetCountryCodeForRegion(code);
  std::size_t shortest = std::numeric_limits<std::size_t>::max();
  for (const auto type : types) {
    std::uint64_t digits = 1;
    for (std::size_t length = 1; length <= 17 && length < shortest; ++length, digits *= 10) {
      PhoneNumber number;
      number.set_country_code(country);
      number.set_national_number(digits);
      if (util().IsPossibleNumberForTypeWithReason(number, type) == PhoneNumberUtil::IS_POSSIBLE) {
        shortest = length;
        break;
      }
    }
  }
  return shortest;
}

// The shortest number of any country written in international form: country code and national number.
std::size_t shortest_international_number() {
  static const std::size_t shortest = [] {
    std::set<std::string> regions;
    util().GetSupportedRegions(&regions);
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (const auto& region : regions)
      fewest = std::min(fewest, std::to_string(util().GetCountryCodeForRegion(region)).size() +
                                    shortest_national_number(region));
    return fewest;
  }();
  return shortest;
}

std::string national_prefix_of(const std::string& region) {
  std::string prefix;
  util().GetNddPrefixForRegion(region, true, &prefix);
  return prefix;
}

bool is_region(std::string_view code) {
  std::set<std::string> regions;
  util().GetSupportedRegions(&regions);
  return regions.count(std::string(code)) > 0;
}

std::size_t fewest_digits(const std::string& region, std::size_t prefix_size) {
  return std::min(shortest_international_number(), shortest_national_number(region) + prefix_size);
}

void find(std::string_view text, const std::string& region, const std::string& prefix, std::vector<RegionNumber>& out) {
  const std::string subject(text);
  PhoneNumberMatcher matcher(util(), subject, region, PhoneNumberMatcher::VALID, kMostInvalidTries);
  PhoneNumberMatch match;
  while (matcher.HasNext() && matcher.Next(&match)) {
    RegionNumber found;
    // The matcher counts in bytes of the UTF-8 text it was given.
    found.begin = static_cast<std::size_t>(match.start());
    found.end = found.begin + match.raw_string().size();
    util().Format(match.number(), PhoneNumberUtil::E164, &found.e164);
    const bool national_form = match.raw_string().find('+') == std::string::npos &&
                               match.number().country_code() == util().GetCountryCodeForRegion(region);
    found.national_form = national_form;
    if (national_form) {
      util().Format(match.number(), PhoneNumberUtil::NATIONAL, &found.national_writing);
      std::string digits = found.national_writing;
      util().NormalizeDigitsOnly(&digits);
      const bool grouped = found.national_writing.size() != digits.size();
      if (!prefix.empty() && (!grouped || digits.starts_with(prefix))) found.national_prefix = prefix;
    }
    if (found.end <= text.size()) out.push_back(std::move(found));
  }
}

std::vector<ExampleNumber> example_numbers(std::string_view region) {
  std::vector<ExampleNumber> examples;
  for (const auto type : {PhoneNumberUtil::FIXED_LINE, PhoneNumberUtil::MOBILE}) {
    PhoneNumber number;
    if (!util().GetExampleNumberForType(std::string(region), type, &number)) continue;
    ExampleNumber written;
    util().Format(number, PhoneNumberUtil::NATIONAL, &written.national);
    util().Format(number, PhoneNumberUtil::INTERNATIONAL, &written.international);
    util().Format(number, PhoneNumberUtil::E164, &written.e164);
    const bool seen = std::any_of(examples.begin(), examples.end(), [&](const auto& e) { return e.e164 == written.e164; });
    if (!seen) examples.push_back(std::move(written));
  }
  return examples;
}

constexpr Table kTable{is_region, national_prefix_of, fewest_digits, find, example_numbers};

}  // namespace
}  // namespace dovetrace::smarttag::phone_plans

// The module's one visible symbol (it is built with hidden visibility).
extern "C" __attribute__((visibility("default"))) const dovetrace::smarttag::phone_plans::Table*
dovetrace_phone_plans_v1() {
  return &dovetrace::smarttag::phone_plans::kTable;
}
