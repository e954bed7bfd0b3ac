#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "smarttag/phone_regions/region_numbers.h"

// The phone numbers of other countries that the recognizer tags beside the North American ones
// when the user lists regions in "PhoneRegions".
namespace dovetrace::smarttag {

inline constexpr std::string_view kPhoneRegionsSection = "Dovetrace\\Bluemarrow";
inline constexpr std::string_view kPhoneRegionsKey = "PhoneRegions";
// The property of a Phone tag that holds its number in E.164 form ("+442079460958"); only numbers
// read by a region's plan have it.
inline constexpr std::string_view kPhoneE164Property = "E164";

// "GB, de;FR" gives GB, DE, FR: two-letter codes separated by commas, semicolons or blanks, in any
// letter case, each kept once in the order given. A code that is no telephone region throws
// std::invalid_argument naming it, or, given `unknown`, is left out and added there.
[[nodiscard]] std::vector<std::string> parse_phone_regions(std::string_view list,
                                                           std::vector<std::string>* unknown = nullptr);

// A number the regions' plans read, as a tag would cover it: bytes [begin, end) of the text.
struct PhoneNumberFound {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string e164;
  friend bool operator==(const PhoneNumberFound&, const PhoneNumberFound&) = default;
};

class PhoneRegions {
 public:
  // Where the plans are run: only around the stretches of digits that can hold a number (the
  // recognizer's way), or over the whole text (the reference the first is checked against).
  enum class Scan { AroundDigits, WholeText };

  explicit PhoneRegions(std::vector<std::string> regions);  // throws as parse_phone_regions

  [[nodiscard]] const std::vector<std::string>& regions() const { return finder_.regions(); }

  // Every number of the text in text order, none overlapping another: where plans disagree, the
  // number found first in text order wins, the longer one at the same place, and the first region
  // listed among readings of the same characters. Numbers that only the plans take for one are
  // left out: fewer than six digits, a national form without the national prefix that the region
  // writes, or, where it writes none, grouped otherwise than the region groups it; decimal fractions,
  // dates, ZIP+4 codes, addresses of machines, one-digit leading groups (ISBNs), and digits inside a
  // web address, a file name or a time. The text must be well-formed UTF-8.
  void find(std::string_view text, std::vector<PhoneNumberFound>& out, Scan scan = Scan::AroundDigits) const;

 private:
  // Fewer digits than this in a stretch of text can hold no number of the region that is kept.
  [[nodiscard]] std::size_t fewest_digits(std::size_t region) const;

  RegionNumberFinder finder_;
  std::size_t fewest_digits_;  // of any listed region
};

// A Phone tag as committed: 1-based start and length in UTF-16 units, and the E.164 form of a
// number that a region's plan read (empty for the North American expression's number).
struct PhoneTag {
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::string e164;
  friend bool operator==(const PhoneTag&, const PhoneTag&) = default;
};

// The phone tags of one text: the expression's number (when it found one) and the regions'
// numbers. A region's number replaces the expression's number that lies inside it (the whole
// number wins over the piece the expression saw) and gives way where it overlaps the expression's
// number otherwise, or any tag in `others` (1-based start and length, UTF-16 units). In text order.
[[nodiscard]] std::vector<PhoneTag> merge_phone_tags(const std::optional<PhoneTag>& expression,
                                                     const std::vector<PhoneTag>& region_numbers,
                                                     std::span<const PhoneTag> others);

}  // namespace dovetrace::smarttag
