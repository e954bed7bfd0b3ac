#pragma once

#include <cstdint>
#include <string_view>

#include "platform/automation/object.h"

// The viewer's identity and enumerations, as its callers in other deliverables see them. They reach
// the viewer only through the class registry, so this header is all they include of it.
namespace dovetrace::viewer {

inline constexpr std::string_view kViewerProgId = "Crestpane.Viewer";
inline constexpr std::string_view kViewerClassId = "{BDE47301-4094-11D5-B4D1-000629E9987E}";

inline constexpr automation::DispId kShowMultiViewId = 0x60030000;
inline constexpr automation::DispId kShowSearchId = 0x60030001;
inline constexpr automation::DispId kShowAboutId = 0x60030002;

// 32-bit, as the viewer's interface declares them.
enum class SearchType : std::int32_t { SearchResidential = 1, SearchBusiness = 2 };
enum class LookupType : std::int32_t {
  ResidentialLookup = 1,
  BusinessLookup = 2,
  PhoneLookup = 3,
  AddressLookup = 4,
  NeighborsLookup = 5,
};
enum class SelectionType : std::int32_t { SingleSelection = 1, MultipleSelection = 2, ShowOptions = 3 };

}  // namespace dovetrace::viewer
