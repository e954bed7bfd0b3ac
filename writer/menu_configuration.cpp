// Writes the office's add-on menu configuration (Addons.xcu) for the "Dovetrace" menu to standard
// output, from the add-in's buttons and the Writer commands that press them. Run at build time.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "writer/menu_commands.h"

namespace {

// Every entry and the top menu carry this Context, so the office shows them in text document
// windows.
constexpr std::string_view kContext = "com.sun.star.text.TextDocument";

// The office marks a menu's access key with "~" where the add-in's captions use "&".
std::string office_title(std::string_view caption) {
  // Besides the access key, "<" and ">" are escaped because the result is placed inside XML
  // values: the caption "R&D <beta>" becomes "R~D &lt;beta&gt;". Other characters pass through
  // unchanged.
  std::string out;
  for (char c : caption) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += '~';
    else out += c;
  }
  return out;
}

// The node name is "m" with the number zero-padded to two digits, so entry 3 is "m03". Names stay
// distinct because the caller's number only rises.
std::string entry(int number, std::string_view url, std::string_view title) {
  return fmt::format(R"(          <node oor:name="m{:02}" oor:op="replace">
            <prop oor:name="URL" oor:type="xs:string"><value>{}</value></prop>
            <prop oor:name="Title" oor:type="xs:string"><value>{}</value></prop>
            <prop oor:name="Target" oor:type="xs:string"><value>_self</value></prop>
            <prop oor:name="Context" oor:type="xs:string"><value>{}</value></prop>
          </node>
)",
                     number, url, title, kContext);
}

}  // namespace

int main() {
  using dovetrace::addin::kMenuButtons;
  using dovetrace::writer::kMenuCommands;
  std::string entries;
  int number = 0;
  for (std::size_t i = 0; i < kMenuButtons.size(); ++i) {
    // A button that begins a group gets a separator before it, except the first button. Separators
    // use a number too: if a group begins at the third button, the entries are m01, m02, m03
    // (separator), m04.
    if (kMenuButtons[i].begin_group && i > 0) entries += entry(++number, "private:separator", "");
    // kMenuCommands is indexed with the same i as kMenuButtons; its size is declared as
    // kMenuButtons.size().
    entries += entry(++number, fmt::format("{}{}", dovetrace::writer::kMenuProtocol, kMenuCommands[i]),
                     office_title(kMenuButtons[i].caption));
  }
  // The popup's title is the add-in's popup caption with "&" prepended, so after office_title its
  // first letter carries the "~" access key.
  fmt::print(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Written at build time from the add-in's menu: the "Dovetrace" menu on Writer's menu bar. -->
<oor:component-data xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
                    oor:name="Addons" oor:package="org.openoffice.Office">
  <node oor:name="AddonUI">
    <node oor:name="OfficeMenuBar">
      <node oor:name="com.quorvel.dovetrace.menu" oor:op="replace">
        <prop oor:name="Title" oor:type="xs:string"><value>{}</value></prop>
        <prop oor:name="Target" oor:type="xs:string"><value>_self</value></prop>
        <prop oor:name="Context" oor:type="xs:string"><value>{}</value></prop>
        <node oor:name="Submenu">
{}        </node>
      </node>
    </node>
  </node>
</oor:component-data>
)",
             office_title(fmt::format("&{}", dovetrace::addin::kPopupCaption)), kContext, entries);
  // If the flush fails, for example on a full disk when output is redirected, the program exits
  // with 1 and the build step fails.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
