#pragma once

#include <string>
#include <string_view>

namespace dovetrace::text {

// Text from outside (service answers, downloaded documents) made safe to print on a terminal: a
// value cannot start a line of its own or send the terminal a command. Control characters (C0 but
// tab, DEL, C1) are written as escapes ("\r", "\n", "\x1b", "\u0085"), and a byte that is not part
// of valid UTF-8 as "\xHH"; everything else, backslashes included, stays as it is.
[[nodiscard]] std::string printable(std::string_view text);

// Text from outside made fit for a document that carries text only (XML cannot hold control
// characters, and a reader of UTF-8 stops at the first malformed byte): each malformed sequence
// (a stray byte, or the start of a sequence cut short, taken whole) becomes U+FFFD, and control
// characters (C0, DEL, C1, U+FFFE, U+FFFF) are dropped, but for tab and, when `keep_line_breaks`, CR
// and LF. Returns whether anything changed; a text that is fit already is left as it is.
bool repair_text(std::string& text, bool keep_line_breaks);

}  // namespace dovetrace::text
