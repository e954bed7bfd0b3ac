// dovetrace viewer and dovetrace about: the results viewer's search window and its About box, in a
// window of their own.
#include <QApplication>
#include <ostream>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "apps/dovetrace/desktop_hosts.h"
#include "apps/dovetrace/directory_process.h"
#include "platform/automation/class_registry.h"
#include "platform/time/clock.h"
#include "platform/time/qt/qt_clock.h"
#include "platform/ui/qt/qt_ui.h"
#include "platform/ui/ui.h"
#include "service/directory_client/search_settings.h"
#include "service/settings/settings.h"
#include "viewer/viewer.h"
#include "viewer/web_engine_view.h"

namespace dovetrace::cli {
namespace {

constexpr std::string_view kViewerUsage = R"usage(Usage: dovetrace viewer [--business] [--name NAME] [--state ST] [--document FILE] [--demo]

Opens the results viewer on its search form, as the word processor's menu does, and returns when
the window is closed. Searches go to the directory web service of your settings (WSDL_URL,
DirectoryServer); the tree shows what they find.

  --business    the business search form (company name) instead of the residential one
  --name NAME   pre-fills the form: "First Last" for a person, the company for a business
  --state ST    pre-fills the state or province field
  --document FILE
                a plain-text file that stands in for the word processor: the viewer's Insert
                command types the chosen address blocks at its end (the file is made if missing)
  --demo        starts the local sample directory (dovetrace-directory, beside this program) on a
                free loopback port, with settings and listings in a throwaway folder, and searches
                there; try the last name Smith in WA. Display Map shows the sample directory's
                street plans

Add to Address Book writes vCard files into AddressBookDir (default ~/.local/share/contacts, in a
"default" collection folder), which desktop address books and khard read.

Needs a display (QT_QPA_PLATFORM=offscreen runs it without one).
Exit status: 0 the window was closed; 2 bad usage; 3 no window could be opened or the sample
directory could not be started.
)usage";

constexpr std::string_view kAboutUsage = R"usage(Usage: dovetrace about

Shows the About box of the results viewer and returns when it is closed.
Exit status: 0 closed; 2 bad usage; 3 no window could be opened.
)usage";

// A Qt application with the desktop's message boxes, a clock whose waits keep the windows painting,
// and the viewer's classes registered.
class WindowSession {
 public:
  WindowSession() : app_((viewer::prepare_web_engine(), argc_), argv_) {
    viewer::install_web_engine_views();
    ui::install(&ui_);
    time::install(&clock_);
    viewer::register_viewer_classes();
    install_address_book();
  }
  ~WindowSession() {
    time::install(nullptr);
    ui::install(nullptr);
  }
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

 private:
  int argc_ = 1;
  char name_[10] = "dovetrace";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
  ui::QtUi ui_;
  time::QtClock clock_;
};

void save(std::string_view key, const std::string& value) {
  settings::SaveSetting(settings::kApplication, directory_client::kSection, key, value);
}

int run_viewer(bool business, const std::string& name, const std::string& state, const std::string& document, bool demo,
               std::ostream& out) {
  std::optional<ThrowawayFolder> folder;
  std::optional<DirectoryProcess> directory;
  if (demo) {
    folder.emplace();
    folder->use_for_settings();
    out << "Starting the sample directory...\n" << std::flush;
    directory.emplace(sample_directory_program(), folder->path() / "listings.sqlite");
    save("WSDL_URL", directory->url() + "WebServices/DirectoryAssistance.asmx?wsdl");
    save("AdvertisementURL", directory->url() + "Medium_RectAd.htm");
    save("BannerURL", directory->url() + "BannerAd.htm");
    save("MapServiceURL", directory->url() + "bluemarrow");
    save("MapPictureServerURL", directory->url().substr(0, directory->url().size() - 1));
    out << "Sample directory: " << directory->url() << "\nSettings in a throwaway folder: " << folder->path().string()
        << '\n' << std::flush;
  }
  if (!document.empty()) {
    install_text_document(document);
    out << "Insert types into " << document << '\n' << std::flush;
  }
  WindowSession session;
  const auto type = business ? viewer::SearchType::SearchBusiness : viewer::SearchType::SearchResidential;
  const auto window = automation::ClassRegistry::instance().create(viewer::kViewerProgId);
  window->call("ShowSearch", {static_cast<std::int32_t>(type), name, state, std::string()});
  return kExitOk;
}

}  // namespace

int viewer_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    Arguments args(words, {{"business"}, {"name", true}, {"state", true}, {"document", true}, {"demo"}, {"help"}});
    if (args.flag("help")) {
      out << kViewerUsage;
      return kExitOk;
    }
    args.expect_positional(0, "no other words");
    return run_viewer(args.flag("business"), args.value("name").value_or(""), args.value("state").value_or(""),
                      args.value("document").value_or(""), args.flag("demo"), out);
  } catch (const UsageError& e) {
    err << "dovetrace viewer: " << e.what() << "\n\n" << kViewerUsage;
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "dovetrace viewer: " << e.what() << '\n';
    return kExitFailure;
  }
}

int about_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    Arguments args(words, {{"help"}});
    if (args.flag("help")) {
      out << kAboutUsage;
      return kExitOk;
    }
    args.expect_positional(0, "no other words");
    WindowSession session;
    automation::ClassRegistry::instance().create(viewer::kViewerProgId)->call("ShowAbout");
    return kExitOk;
  } catch (const UsageError& e) {
    err << "dovetrace about: " << e.what() << "\n\n" << kAboutUsage;
    return kExitUsage;
  } catch (const automation::AutomationError& e) {
    err << "dovetrace about: " << e.description() << '\n';
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "dovetrace about: " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace dovetrace::cli
