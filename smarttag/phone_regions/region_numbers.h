#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Telephone numbers of other countries in running text, as the numbering plans of the regions the
// user lists read them. The plans and the number finding are libphonenumber's; this is the only
// place that sees it.
namespace dovetrace::smarttag {

// One number found in a text: its bytes [begin, end) in the UTF-8 text searched and the number in
// E.164 form ("+442079460958"). For a number in the national form of the region whose plan read it
// (no "+", the region's own country code): the region's own way of writing it ("020 7946 0958",
// Brazil's "(11) 2345-6789"), and the national (trunk) prefix that way begins with ("0" in most of
// Europe and Australia; empty where it leaves the prefix out or the region has none). A number the
// plan has no written form for keeps the region's prefix.
struct RegionNumber {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string e164;
  bool national_form = false;
  std::string national_writing;
  std::string national_prefix;
  friend bool operator==(const RegionNumber&, const RegionNumber&) = default;
};

// Finds numbers for a fixed list of regions (two-letter codes, upper case, each known to the
// library). Immutable once made, so one finder may serve every thread.
class RegionNumberFinder {
 public:
  // Throws std::invalid_argument naming the first code that is no region the library knows.
  explicit RegionNumberFinder(std::vector<std::string> regions);
  ~RegionNumberFinder();
  RegionNumberFinder(RegionNumberFinder&&) noexcept;
  RegionNumberFinder& operator=(RegionNumberFinder&&) noexcept;

  [[nodiscard]] const std::vector<std::string>& regions() const;

  // The numbers that the plan of regions()[region] reads in `text` (valid numbers, written in that
  // region's national form or in any country's international form), in text order. Text that is
  // not well-formed UTF-8 holds none; the rest of a text is given up after 64 readings that were no
  // number, so that hostile text costs a bounded time per search.
  void find(std::string_view text, std::size_t region, std::vector<RegionNumber>& out) const;

  // The fewest digits a number that region's plan reads has when it is written in international
  // form or in national form with the national prefix: the shortest valid national number after
  // that prefix, or the shortest number of any country with its country code, whichever is fewer.
  [[nodiscard]] std::size_t fewest_digits(std::size_t region) const;

 private:
  struct State;
  std::unique_ptr<const State> state_;
};

// Whether the library knows the region ("GB", "DE", ...; upper case).
[[nodiscard]] bool is_phone_region(std::string_view code);

// The library's own example numbers of a region (its fixed line and its mobile number, once each)
// written three ways: national ("020 7946 0018"), international ("+44 20 7946 0018") and E.164
// ("+442079460018"). None when the library has none.
struct ExampleNumber {
  std::string national, international, e164;
};
[[nodiscard]] std::vector<ExampleNumber> example_numbers(std::string_view region);

}  // namespace dovetrace::smarttag
