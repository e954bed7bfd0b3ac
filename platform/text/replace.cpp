/*
 * Builds the result in one left-to-right pass, copying the text between matches and resuming the
 * search after each match, so inserted text is never searched again.
 */
#include "platform/text/replace.h"

namespace dovetrace::text {

std::string replace_all(std::string_view text, std::string_view find, std::string_view with) {
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(find); at != std::string_view::npos; at = text.find(find, from)) {
    out.append(text.substr(from, at - from)).append(with);
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace dovetrace::text
