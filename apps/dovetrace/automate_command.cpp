// dovetrace automate: the script host over every deliverable's classes and the loaded forms.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "addin/add_in_designer.h"
#include "picturecontrol/user_control.h"
#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "apps/dovetrace/desktop_hosts.h"
#include "apps/dovetrace/memory_word_processor.h"
#include "platform/script_host/script_host.h"
#include "records/record_classes.h"
#include "server/contact_server.h"
#include "service/directory_client/directory_web_service.h"
#include "service/settings/registry_class.h"
#include "service/settings/settings.h"
#include "smarttag/search_dialog/qt_search_dialog.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/verb_context.h"
#include "viewer/viewer.h"
#include "viewer/web_engine_view.h"

namespace dovetrace::cli {
namespace {

constexpr const char* kUsage =
    "Usage: dovetrace automate [--document FILE] [SCRIPT|-]\n"
    "\n"
    "Runs a script of JSON lines (a file, or standard input for - or nothing) against the system's\n"
    "classes and the windows they open, and prints one JSON answer line per request, tagged with the\n"
    "request's id. Message boxes are answered from the script (Ok by default) and recorded; windows\n"
    "show on the desktop when there is one, offscreen otherwise. README.md describes the requests.\n"
    "With --document, a plain-text file is the word processor that the viewer's Insert types into.\n"
    "Exit status: 0 when every request succeeded, 3 when one failed, 2 for a bad command line.\n";

// Registers every deliverable's classes so that a script can create them by name. It runs once,
// after the QApplication exists and before the script host reads its first request.
void register_every_class() {
  records::register_record_classes();
  settings::register_settings_classes();
  directory_client::register_directory_client_classes();
  smarttag::register_smarttag_classes();
  server::register_server_classes();
  addin::register_addin_classes();
  register_memory_word_processor();
  viewer::register_viewer_classes();
  glimmet::register_picture_control_classes();
}

// The settings requests: the script host sits below the settings store, so the program adds them.
void add_settings_requests(script::ScriptHost& host) {
  // Requests that leave out "app" reach the program's own settings store, so a script usually
  // gives only "section" and "key".
  const auto app = [](const script::RequestFields& f) { return f.text_or("app", std::string(settings::kApplication)); };
  host.add_request("get_setting", [app](const script::RequestFields& f) {
    return automation::Variant(
        settings::GetSetting(app(f), f.text("section"), f.text("key"), f.text_or("default", "")));
  });
  host.add_request("save_setting", [app](const script::RequestFields& f) {
    settings::SaveSetting(app(f), f.text("section"), f.text("key"), f.text("value"));
    return automation::Variant();
  });
  host.add_request("delete_setting", [app](const script::RequestFields& f) {
    // With "key" only that value is deleted; without it the whole section goes. Either way the
    // answer is what DeleteSetting returns.
    if (f.has("key")) return automation::Variant(settings::DeleteSetting(app(f), f.text("section"), f.text("key")));
    return automation::Variant(settings::DeleteSetting(app(f), f.text("section")));
  });
}

}  // namespace

int automate_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    const Arguments args(words, {{"help"}, {"document", true}});
    if (args.flag("help")) {
      out << kUsage;
      return kExitOk;
    }
    if (args.positional().size() > 1) throw UsageError("give at most one script");
  } catch (const UsageError& e) {
    err << "dovetrace automate: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  }
  // The same words are parsed a second time, outside the try. The first parse succeeded, so this
  // one cannot throw a UsageError past the usage handling.
  const Arguments args(words, {{"help"}, {"document", true}});
  // No script, or "-", means the requests are read from standard input.
  const std::string script = args.positional().empty() ? "-" : args.positional().front();
  int fd = STDIN_FILENO;
  if (script != "-") {
    fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err << "dovetrace automate: cannot open " << script << ": " << std::strerror(errno) << '\n';
      // A script file that cannot be opened ends with status 1, before any window or class is set
      // up.
      return kExitNotFound;
    }
  }

  // Without a desktop to show them on, windows are drawn offscreen so scripts still run.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The web engine is prepared before the QApplication is built, and its views are installed after
  // it; moving either call across the construction changes that order.
  viewer::prepare_web_engine();
  // QApplication keeps references to argc and argv for as long as it lives, so both are static. Qt
  // sees only the program's name, never the subcommand's words.
  static int argc = 1;
  static char name[] = "dovetrace";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  viewer::install_web_engine_views();
  // Windows a script closes must not end the program: the script decides when it is done.
  QApplication::setQuitOnLastWindowClosed(false);

  register_every_class();
  install_address_book();
  if (const auto document = args.value("document")) {
    try {
      // A document that cannot be installed ends the run with status 1 before any request is read.
      install_text_document(*document);
    } catch (const std::exception& e) {
      err << "dovetrace automate: " << e.what() << '\n';
      return kExitNotFound;
    }
  }
  smarttag::QtSearchDialog search_dialog;
  // The dialog stays installed for the rest of this function and is released when it returns, on
  // every path after this line.
  const smarttag::ScopedSearchDialog installed(search_dialog);

  // Each answer line is flushed at once, so a process reading piped output sees every answer as
  // its request completes.
  script::ScriptHost host([&out](const std::string& line) { out << line << '\n' << std::flush; });
  add_settings_requests(host);
  host.read_from(fd);
  const bool all_succeeded = host.run();
  // Only a descriptor this function opened is closed; standard input is left open.
  if (fd != STDIN_FILENO) ::close(fd);
  return all_succeeded ? kExitOk : kExitFailure;
}

}  // namespace dovetrace::cli
