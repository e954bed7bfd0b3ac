#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::directory {

// One entry of the directory: a person (first and last name) or a business (name), with
// its address and phone digits. A business may hold departments, branches and so on, to any depth.
struct Listing {
  std::string first;
  std::string last;
  std::string business;  // empty for a person
  std::string number;    // house number
  std::string street;
  std::string city;
  std::string state;
  std::string zip;
  std::string phone;  // as the source writes it; digits only in the sample listings
  std::vector<Listing> children;
  std::string source;  // the name of the source it came from (a top-level listing's; "" in departments)
  std::string origin;  // where the source keeps it (a card's file), for messages; not answered

  [[nodiscard]] bool is_business() const { return !business.empty(); }
  friend bool operator==(const Listing&, const Listing&) = default;
};

// A street line as address books and directories write it ("1420 Harbor View Rd"), as the house
// number and the street; a line that does not start with a number is all street.
inline void set_street_line(Listing& listing, std::string_view line) {
  const auto space = line.find(' ');
  if (!line.empty() && line[0] >= '0' && line[0] <= '9' && space != std::string_view::npos) {
    listing.number = std::string(line.substr(0, space));
    const auto street = line.find_first_not_of(' ', space);
    listing.street = street == std::string_view::npos ? std::string() : std::string(line.substr(street));
  } else {
    listing.street = std::string(line);
  }
}

}  // namespace dovetrace::directory
