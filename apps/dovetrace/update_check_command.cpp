// dovetrace update-check: the add-in's update check from the shell.
#include <iostream>
#include <ostream>
#include <string>

#include "addin/update_check.h"
#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "platform/text/printable.h"
#include "platform/ui/ui.h"

namespace dovetrace::cli {
namespace {

constexpr std::string_view kUsage = R"usage(Usage: dovetrace update-check [--ask]

Prints the installed version ("InstalledVersion" of the machine settings) and the newest version that
the maker's version document publishes ("MakerSite" followed by /dovetrace/DovetraceVersion.xml),
waiting at most "UpdateCheckTimeout" seconds for it, and whether that is an update (any difference
after surrounding spaces are dropped, a lower version included).

  --ask   on an update, asks the add-in's question on the terminal; "y" opens "UpdateURL" in the
          browser, as the add-in does at start

Exit status: 0 checked (an update or not); 1 no version published (none within the time limit, or the
document is not XML, too large or has no NewestVersion; the reason is printed); 2 bad usage.
)usage";

// The add-in's questions on the terminal: the title and text on the error stream, the answer read
// from standard input ("y" or "yes" for Yes; anything else, or no input, is No).
class TerminalUi : public ui::Ui {
 public:
  TerminalUi(std::istream& in, std::ostream& err) : in_(in), err_(err) {}
  // Only YesNo boxes wait for an answer; any other box is printed with a line end and returns Ok
  // without reading standard input.
  ui::Button message_box(std::string_view text, std::string_view title, ui::Icon, ui::Buttons buttons) override {
    err_ << title << ": " << ui::with_lf_line_ends(text);
    if (buttons != ui::Buttons::YesNo) {
      err_ << '\n';
      return ui::Button::Ok;
    }
    // Flushed so the prompt shows before getline waits.
    err_ << " [y/N] " << std::flush;
    std::string answer;
    std::getline(in_, answer);
    // The match is exact: y, Y and yes give Yes, while YES, Yes or an empty answer at end of input
    // give No.
    return answer == "y" || answer == "Y" || answer == "yes" ? ui::Button::Yes : ui::Button::No;
  }
  // The terminal has no pointer or clipboard, so these do nothing and the clipboard reads as
  // empty.
  void set_mouse_pointer(ui::MousePointer) override {}
  std::string clipboard_text() override { return {}; }
  void set_clipboard_text(const std::string&) override {}

 private:
  std::istream& in_;
  std::ostream& err_;
};

}  // namespace

int update_check_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    // Only --help and --ask are accepted, both as flags.
    Arguments args(words, {{"help"}, {"ask"}});
    if (args.flag("help")) {
      out << kUsage;
      return kExitOk;
    }
    args.expect_positional(0, "no words besides --ask");
    const std::string installed = addin::installed_version();
    // Waits up to the configured timeout; when nothing usable arrives, published.version is empty
    // and why_none says why.
    const auto published = addin::published_version(addin::version_document_url(), addin::update_check_timeout());
    // The published version comes from outside: printed so that it cannot add lines or reach the terminal.
    out << "installed: " << text::printable(installed) << '\n';
    if (!published.version) {
      out << "published: none (" << text::printable(addin::version_document_url()) << ": "
          << text::printable(published.why_none) << ")\n";
      // Status 1 means no version was published; the installed version has already been printed.
      return kExitNotFound;
    }
    // Any difference counts as an update, an older published version included, as the usage says.
    const bool update = addin::is_update(installed, *published.version);
    // Flushed before any question, so these lines appear ahead of the prompt on the error stream.
    out << "published: " << text::printable(*published.version) << '\n'
        << "update: " << (update ? "yes" : "no") << '\n'
        << std::flush;
    if (update && args.flag("ask")) {
      TerminalUi terminal(std::cin, err);
      // While scoped lives, terminal answers the add-in's message boxes, so ask_to_update asks on
      // the terminal.
      ui::ScopedUi scoped(terminal);
      if (addin::ask_to_update()) out << "opened: " << addin::update_url() << '\n';
    }
    return kExitOk;
  } catch (const UsageError& e) {
    err << "dovetrace update-check: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  }
}

}  // namespace dovetrace::cli
