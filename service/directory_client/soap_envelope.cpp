/*
 * Builds SOAP 1.1 envelope text. escape_xml checks UTF-8 one character at a time through
 * next_character and escapes markup characters and whitespace. wrapped_envelope and fault_envelope
 * place the escaped values between a fixed opening and closing. A rejected value throws an
 * invalid-argument error with source "soap" before any text is returned.
 */
#include "service/directory_client/soap_envelope.h"

#include <fmt/format.h>

#include "platform/automation/error.h"

namespace dovetrace::directory_client {
namespace {

// Declares the soap, xsi and xsd prefixes once; every message begins with this and ends with
// kClosing.
constexpr std::string_view kOpening =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
    "<soap:Body>";
constexpr std::string_view kClosing = "</soap:Body></soap:Envelope>";

[[noreturn]] void reject(std::string_view why) {
  throw automation::AutomationError(automation::errors::kInvalidArgument, "soap",
                                    fmt::format("A value cannot be sent: it {}", why));
}

// Decodes one UTF-8 character at `i`, advancing past it; rejects malformed sequences.
char32_t next_character(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: 0xxxxxxx means 1, 110xxxxx means 2, 1110xxxx means 3 and
  // 11110xxx means 4. A stray continuation byte, or a lead byte from 0xF8 up, gives 0.
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) reject("is not UTF-8 text");
  // Masks off the length marker bits: for length 2, 0x7F >> 2 = 0x1F keeps the five payload bits.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) reject("is not UTF-8 text");
    c = (c << 6) | (next & 0x3F);
  }
  // Lists the smallest code point each length may encode. An overlong form such as 0xC0 0x80
  // decodes to 0, which is below 0x80 and refused; surrogates and values past U+10FFFF are refused
  // too.
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) reject("is not UTF-8 text");
  i += length;
  return c;
}

}  // namespace

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_character(text, i);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#xD;"; break;
      case '\n': out += "&#xA;"; break;
      case '\t': out += "&#x9;"; break;
      default:
        // Other C0 controls and U+FFFE and U+FFFF cannot appear in XML 1.0. Accepted characters
        // are copied as their original bytes.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) reject(fmt::format("holds the control character U+{:04X}", +c));
        out.append(text.substr(start, i - start));
    }
  }
  return out;
}

std::string wrapped_envelope(std::string_view wrapper, std::string_view ns, std::span<const EnvelopeValue> values) {
  // A prefix rather than a default namespace, so that unqualified values need no undeclaring.
  const std::string_view prefix = ns.empty() ? "" : "m:";
  std::string out(kOpening);
  out += fmt::format("<{}{}", prefix, wrapper);
  if (!ns.empty()) out += fmt::format(" xmlns:m=\"{}\"", escape_xml(ns));
  out += '>';
  for (const auto& value : values)
    out += fmt::format("<{0}{1}>{2}</{0}{1}>", value.qualified ? prefix : "", value.name, escape_xml(value.text));
  out += fmt::format("</{}{}>", prefix, wrapper);
  out += kClosing;
  return out;
}

std::string fault_envelope(std::string_view fault_code, std::string_view fault_string) {
  return fmt::format("{}<soap:Fault><faultcode>{}</faultcode><faultstring>{}</faultstring><detail /></soap:Fault>{}",
                     kOpening, escape_xml(fault_code), escape_xml(fault_string), kClosing);
}

}  // namespace dovetrace::directory_client
