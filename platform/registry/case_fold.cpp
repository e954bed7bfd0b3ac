#include "platform/registry/case_fold.h"

namespace dovetrace::registry {

void fold_case_in_place(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // Without a branch on the letter: settings are looked up by these names on every read.
      text[i] = static_cast<char>(c | (static_cast<unsigned>(c - 'A') < 26u ? 0x20 : 0));
    } else if (c == 0xC3 && i + 1 < text.size()) {
      // U+00C0..U+00DE are encoded C3 80..C3 9E; U+00D7 (the multiplication sign) is no letter.
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) text[i + 1] = static_cast<char>(next + 32);
      ++i;
    }
  }
}

std::string fold_case(std::string_view text) {
  std::string out(text);
  fold_case_in_place(out);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && fold_case(a) == fold_case(b);
}

}  // namespace dovetrace::registry
