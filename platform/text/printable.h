#pragma once

#include <string>
#include <string_view>

namespace dovetrace::text {

// Text from outside (service answers, downloaded documents) made safe to print on a terminal: a
// value cannot start a line of its own or send the terminal a command. Control characters (C0 but
// tab, DEL, C1) are written as escapes ("\r", "\n", "\x1b", "\u0085"), and a byte that is not part
// of valid UTF-8 as "\xHH"; everything else, backslashes included, stays as it is.
[[nodiscard]] std::string printable(std::string_view text);

}  // namespace dovetrace::text
