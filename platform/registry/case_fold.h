#pragma once

#include <string>
#include <string_view>

namespace dovetrace::registry {

// Key paths and value names compare without letter case. UTF-8 text is folded for ASCII and the
// Latin-1 letters (À..Þ become à..þ); every other byte is kept, so folding never changes a length.
[[nodiscard]] std::string fold_case(std::string_view text);
void fold_case_in_place(std::string& text);
[[nodiscard]] bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace dovetrace::registry
