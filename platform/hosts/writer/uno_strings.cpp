#include "platform/hosts/writer/uno_strings.h"

#include <rtl/string.hxx>

namespace dovetrace::hosts::writer {

std::string utf8(const rtl::OUString& text) {
  const rtl::OString bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

rtl::OUString ustr(std::string_view text) {
  // Malformed UTF-8 becomes replacement characters rather than an exception: outside text must not
  // bring the office down.
  return rtl::OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8,
                       OSTRING_TO_OUSTRING_CVTFLAGS);
}

}  // namespace dovetrace::hosts::writer
