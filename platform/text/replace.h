#pragma once

#include <string>
#include <string_view>

namespace dovetrace::text {

// Every occurrence of `find` replaced by `with`, in one left-to-right pass over non-overlapping
// occurrences, as a plain text replace does. An empty `find` changes nothing.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view find, std::string_view with);

}  // namespace dovetrace::text
