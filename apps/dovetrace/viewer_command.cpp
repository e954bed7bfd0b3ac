// dovetrace viewer and dovetrace about: the results viewer's search window and its About box, in a
// window of their own.
#include <QApplication>
#include <memory>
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
#include "records/collections.h"
#include "service/directory_client/search_settings.h"
#include "service/results/listings.h"
#include "service/results/status.h"
#include "service/settings/settings.h"
#include "viewer/viewer.h"
#include "viewer/viewer_types.h"
#include "viewer/web_engine_view.h"

namespace dovetrace::cli {
namespace {

// Printed on standard output for --help, and on the error stream after each usage error.
constexpr std::string_view kViewerUsage = R"usage(Usage: dovetrace viewer [--business] [--name NAME] [--state ST] [--caption TEXT]
                        [--document FILE] [--demo]
       dovetrace viewer --results FILE [--lookup N] [--single] [--caption TEXT]
                        [--document FILE] [--demo]

Opens the results viewer on its search form, as the word processor's menu does, and returns when
the window is closed. Searches go to the directory web service of your settings (WSDL_URL,
DirectoryServer); the tree shows what they find.

  --business    the business search form (company name) instead of the residential one
  --name NAME   pre-fills the form: "First Last" for a person, the company for a business
  --state ST    pre-fills the state or province field
  --caption TEXT
                the window's caption is "Dovetrace - TEXT"
  --results FILE
                shows the listings of FILE (a directory answer document, as a smart tag's look-up
                hands them over) with check boxes to choose several, instead of the search form
  --lookup N    the kind of look-up that found them: 1 residential, 2 business, 3 phone,
                4 address, 5 neighbours (default 1)
  --single      one listing is chosen (the highlighted one) instead of the ticked ones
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
Exit status: 0 the window was closed; 2 bad usage; 3 no window could be opened, the results file
could not be read or the sample directory could not be started.
)usage";

constexpr std::string_view kAboutUsage = R"usage(Usage: dovetrace about

Shows the About box of the results viewer and returns when it is closed.
Exit status: 0 closed; 2 bad usage; 3 no window could be opened.
)usage";

// A Qt application with the desktop's message boxes, a clock whose waits keep the windows painting,
// and the viewer's classes registered.
class WindowSession {
 public:
  // The comma operator calls prepare_web_engine before the QApplication is built, then passes
  // argc_. argc_ and argv_ are declared before app_, so they are set first and outlive it, as
  // QApplication requires.
  WindowSession() : app_((viewer::prepare_web_engine(), argc_), argv_) {
    viewer::install_web_engine_views();
    // The process-wide message boxes and clock are pointed at members here, and the destructor
    // clears both.
    ui::install(&ui_);
    time::install(&clock_);
    viewer::register_viewer_classes();
    install_address_book();
  }
  // The body runs before the members are destroyed, so the installed pointers are cleared while
  // ui_ and clock_ still exist.
  ~WindowSession() {
    time::install(nullptr);
    ui::install(nullptr);
  }
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

 private:
  int argc_ = 1;
  // Nine letters plus the terminating null fill the ten characters.
  char name_[10] = "dovetrace";
  // The one program name is followed by a null pointer, matching argc_ of 1.
  char* argv_[2] = {name_, nullptr};
  // Declared after the argument members and before ui_ and clock_, so it is built after the former
  // and destroyed after the latter.
  QApplication app_;
  ui::QtUi ui_;
  time::QtClock clock_;
};

// Both collections start empty and non-null and are handed to ShowMultiView as shared pointers.
struct Results {
  std::shared_ptr<records::Contacts> contacts = std::make_shared<records::Contacts>();
  std::shared_ptr<records::Companies> companies = std::make_shared<records::Companies>();
};

// A file the reader refuses becomes a runtime_error carrying the refusal text, which
// viewer_command prints and turns into status 3.
Results read_results(const std::string& path) {
  const auto reading = results::ReadAnswerFile(path);
  if (!reading.document) throw std::runtime_error(reading.refusal);
  Results results;
  results::ReadListings(*reading.document, *results.contacts, *results.companies);
  return results;
}

struct ViewerRequest {
  bool business = false;
  std::string name, state, caption, document, results;
  // Kept as the integer the window call takes; viewer_command replaces it only when --lookup is
  // given.
  std::int32_t lookup = static_cast<std::int32_t>(viewer::LookupType::ResidentialLookup);
  bool single = false;
  bool demo = false;
};

// Writes into the directory client's section of the application's settings; only the demo uses it.
void save(std::string_view key, const std::string& value) {
  settings::SaveSetting(settings::kApplication, directory_client::kSection, key, value);
}

int run_viewer(const ViewerRequest& request, std::ostream& out) {
  // Read before any window opens: a file that is not listings is said at once.
  std::optional<Results> results;
  // Reading first means a bad results file fails with 3 before the demo starts or any window
  // opens.
  if (!request.results.empty()) results = read_results(request.results);
  std::optional<ThrowawayFolder> folder;
  std::optional<EndOnSignal> end_on_signal;
  std::optional<DirectoryProcess> directory;
  if (request.demo) {
    // The folder comes first: the signal guard is bound to it, and settings are moved into it
    // before anything is saved.
    folder.emplace();
    end_on_signal.emplace(*folder);
    folder->use_for_settings();
    out << "Starting the sample directory...\n" << std::flush;
    // The sample directory keeps its listings database inside the throwaway folder.
    directory.emplace(sample_directory_program(), folder->path() / "listings.sqlite");
    // Each service URL is built from the sample directory's base url, so searches, ads and maps go
    // to it; the picture server gets that url without its last character.
    save("WSDL_URL", directory->url() + "WebServices/DirectoryAssistance.asmx?wsdl");
    save("AdvertisementURL", directory->url() + "Medium_RectAd.htm");
    save("BannerURL", directory->url() + "BannerAd.htm");
    save("MapServiceURL", directory->url() + "bluemarrow");
    save("MapPictureServerURL", directory->url().substr(0, directory->url().size() - 1));
    out << "Sample directory: " << directory->url() << "\nSettings in a throwaway folder: " << folder->path().string()
        << '\n' << std::flush;
  }
  // The text document is set up before any window exists.
  if (!request.document.empty()) {
    install_text_document(request.document);
    out << "Insert types into " << request.document << '\n' << std::flush;
  }
  // Opened only once the results, demo and document are ready. Locals are destroyed in reverse
  // order, so the window and session end before the directory process, the signal guard and the
  // folder.
  WindowSession session;
  // Told to stop from outside, the demo closes its windows, as the user would.
  const auto closer = end_on_signal ? end_on_signal->close_with([] {
    // Queued on the application's event loop, so the windows close there rather than inside the
    // signal callback.
    QMetaObject::invokeMethod(qApp, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
  })
                                    : EndOnSignal::Closer();
  // The viewer object comes from the class registry that the session filled.
  const auto window = automation::ClassRegistry::instance().create(viewer::kViewerProgId);
  if (results) {
    const auto selection = request.single ? viewer::SelectionType::SingleSelection
                                          : viewer::SelectionType::MultipleSelection;
    // Arguments in order: selection kind, look-up kind, contacts, companies, caption.
    window->call("ShowMultiView", {static_cast<std::int32_t>(selection), request.lookup, results->contacts,
                                   results->companies, request.caption});
    return kExitOk;
  }
  // Without results, the search form opens, pre-filled with the name and state.
  const auto type = request.business ? viewer::SearchType::SearchBusiness : viewer::SearchType::SearchResidential;
  window->call("ShowSearch", {static_cast<std::int32_t>(type), request.name, request.state, request.caption});
  return kExitOk;
}

}  // namespace

int viewer_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    // Entries marked true take a value; the others are flags.
    Arguments args(words, {{"business"},
                           {"name", true},
                           {"state", true},
                           {"caption", true},
                           {"document", true},
                           {"results", true},
                           {"lookup", true},
                           {"single"},
                           {"demo"},
                           {"help"}});
    if (args.flag("help")) {
      out << kViewerUsage;
      return kExitOk;
    }
    args.expect_positional(0, "no other words");
    // lookup is left out here and keeps the residential default unless --lookup is parsed below.
    ViewerRequest request{.business = args.flag("business"),
                          .name = args.value("name").value_or(""),
                          .state = args.value("state").value_or(""),
                          .caption = args.value("caption").value_or(""),
                          .document = args.value("document").value_or(""),
                          .results = args.value("results").value_or(""),
                          .single = args.flag("single"),
                          .demo = args.flag("demo")};
    if (request.results.empty()) {
      // --lookup or --single without --results is bad usage, as are --business, --name or --state
      // with it.
      if (args.flag("lookup") || request.single) throw UsageError("--lookup and --single go with --results");
    } else if (request.business || args.flag("name") || args.flag("state")) {
      throw UsageError("--results shows listings: --business, --name and --state are for the search form");
    }
    if (const auto lookup = args.value("lookup")) {
      // Exactly one character from 1 to 5 is accepted: 0 and 6 fail the range and 12 fails the
      // length, while '4' - '0' gives 4.
      if (lookup->size() != 1 || (*lookup)[0] < '1' || (*lookup)[0] > '5')
        throw UsageError("--lookup takes a number from 1 to 5");
      request.lookup = (*lookup)[0] - '0';
    }
    return run_viewer(request, out);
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
    // The About box needs the same Qt session and registered classes as the viewer.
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
