#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dovetrace::records {

// The region entries of the state pickers, "<name> - <code>", United States (with the District of
// Columbia) first, then Canada. The pickers put their own first entries ahead of these.
[[nodiscard]] const std::array<std::string_view, 63>& state_picker_entries();

// Turns a state or province name, or its code, into the two-letter code the directory expects;
// letter case is ignored, blanks are not trimmed; unknown text gives "".
//
// Known gaps that callers depend on: New Mexico (name or "NM") is not known although the pickers
// offer it; Northwest Territories is known although no picker offers it; Newfoundland is "NF";
// Yukon is known only as "YUKON TERRITORY"; "DISTICT OF COLUMBIA" is accepted as written.
[[nodiscard]] std::string StateCode(std::string_view name);

// The results parser's set of Canadian codes, compared exactly ("NL", not the picker's "NF").
[[nodiscard]] bool is_canadian_province_code(std::string_view code);

// "Canada" for a Canadian code, "United States" for anything else, the empty code included.
[[nodiscard]] std::string country_for_state_code(std::string_view code);

}  // namespace dovetrace::records
