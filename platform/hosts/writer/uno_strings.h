#pragma once

#include <rtl/ustring.hxx>

#include <string>
#include <string_view>

// The office's strings are UTF-16; ours are UTF-8. Positions need no conversion between the two:
// both sides count UTF-16 code units.
namespace dovetrace::hosts::writer {

[[nodiscard]] std::string utf8(const rtl::OUString& text);
[[nodiscard]] rtl::OUString ustr(std::string_view text);

}  // namespace dovetrace::hosts::writer
