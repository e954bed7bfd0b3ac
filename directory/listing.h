#pragma once

#include <string>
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

  [[nodiscard]] bool is_business() const { return !business.empty(); }
  friend bool operator==(const Listing&, const Listing&) = default;
};

}  // namespace dovetrace::directory
