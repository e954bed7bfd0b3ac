#pragma once

#include <cstdint>
#include <string_view>

// What the smart tag actions know of the results viewer: it lives in another deliverable and is
// reached only through the class registry by its class id and its dispatch interface. When no
// viewer class is registered, the actions show nothing in its place.
namespace dovetrace::smarttag::viewer {

inline constexpr std::string_view kViewerClassId = "{BDE47301-4094-11D5-B4D1-000629E9987E}";

// The viewer's enumerations, 32-bit as its interface declares them.
enum class SearchType : std::int32_t { SearchResidential = 1, SearchBusiness = 2 };
enum class LookupType : std::int32_t {
  ResidentialLookup = 1,
  BusinessLookup = 2,
  PhoneLookup = 3,
  AddressLookup = 4,
  NeighborsLookup = 5,
};
enum class SelectionType : std::int32_t { SingleSelection = 1, MultipleSelection = 2, ShowOptions = 3 };

}  // namespace dovetrace::smarttag::viewer
