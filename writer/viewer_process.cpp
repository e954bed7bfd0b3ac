/*
 * Starts the results viewer and the About box as separate programs, so that Writer's own process
 * never waits on them. ShowSearch and ShowMultiView build a command line and call open_window.
 * open_window creates an empty temporary document file, passes it as --document, and waits on a
 * detached thread for the window to close. It then reads whatever the window's Insert wrote to
 * that file and deletes the file, along with any results file. The text, or a refusal when it is
 * too large, goes to the typed callback, which runs through post when one is given.
 */
#include "writer/viewer_process.h"

#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/automation/error.h"
#include "platform/launcher/launcher.h"
#include "platform/ui/ui.h"
#include "records/collections.h"
#include "service/results/results_document.h"
#include "smarttag/verb_execution.h"
#include "viewer/viewer_types.h"

namespace dovetrace::writer {
namespace {

using automation::Variant;

// More address blocks than Writer takes in one go (about 800,000 of them): the user is told, and the
// blocks stay chosen in the viewer's file for nobody; typing part of them would lose the rest unseen.
constexpr std::uintmax_t kMostTyped = std::uintmax_t{64} << 20;

constexpr std::string_view kTooMuchTyped =
    "The results viewer inserted {} MB of text, more than Writer takes in one go, so nothing was typed. "
    "Choose fewer listings and insert them again.";

// Returns an empty string both when the argument is past the end of args and when the Variant is
// empty, so callers can treat an omitted optional argument like a blank one.
std::string text_argument(std::span<Variant> args, std::size_t i) {
  return i < args.size() && !args[i].is_empty() ? args[i].to_string() : std::string();
}

std::string temporary_file(const char* pattern) {
  std::string file = (std::filesystem::temp_directory_path() / pattern).string();
  // mkstemp replaces the trailing XXXXXX in place and creates the file. Only the path is kept, so
  // the file already exists when its name is passed to the window or saved to.
  const int made = ::mkstemp(file.data());
  if (made < 0) throw automation::AutomationError(automation::errors::kFail, "Crestpane", "No temporary file");
  ::close(made);
  return file;
}

// The caption the window puts after "Dovetrace - ": the window's own when it is blank.
void add_caption(std::vector<std::string>& command, const std::string& caption) {
  // An empty or all-space caption adds no --caption flag.
  if (caption.find_first_not_of(' ') != std::string::npos) command.insert(command.end(), {"--caption", caption});
}

// What the window's Insert typed: the whole file, or why it is not typed.
struct HandBack {
  std::string text;
  std::string refusal;
};

HandBack read_hand_back(const std::string& file) {
  HandBack back;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // A missing file or an empty one leaves both text and refusal empty, which the caller takes to
  // mean nothing was inserted.
  if (error || size == 0) return back;
  if (size > kMostTyped) {
    // The size is rounded up to whole MB. For example, 70,000,000 bytes gives (70,000,000 +
    // 1,048,575) >> 20 = 67.
    back.refusal = fmt::format(fmt::runtime(kTooMuchTyped), (size + (1u << 20) - 1) >> 20);
    return back;
  }
  std::ifstream in(file, std::ios::binary);
  back.text.resize(static_cast<std::size_t>(size));
  in.read(back.text.data(), static_cast<std::streamsize>(back.text.size()));
  // This shrinks the text to the bytes actually read, in case the file came up shorter than
  // file_size reported.
  back.text.resize(static_cast<std::size_t>(in.gcount()));
  return back;
}

}  // namespace

Variant ViewerProcess::invoke(std::string_view member, automation::CallKind, std::span<Variant> args) {
  if (member == "ShowSearch") {
    // args[0] is read just below, so an empty args list is handed to expect_args first.
    if (args.empty()) automation::expect_args(args, 1, member);
    std::vector<std::string> command = {"viewer"};
    // Any search type other than SearchBusiness opens the search without --business.
    if (args[0].to_int32() == static_cast<std::int32_t>(viewer::SearchType::SearchBusiness))
      command.push_back("--business");
    if (const auto name = text_argument(args, 1); !name.empty()) command.insert(command.end(), {"--name", name});
    if (const auto state = text_argument(args, 2); !state.empty()) command.insert(command.end(), {"--state", state});
    add_caption(command, text_argument(args, 3));
    open_window(std::move(command));
  } else if (member == "ShowAbout") {
    start({"about"});
  } else if (member == "ShowMultiView") {
    if (args.size() < 2) automation::expect_args(args, 2, member);
    const auto contacts = args.size() > 2 ? args[2].as<records::Contacts>() : nullptr;
    const auto companies = args.size() > 3 ? args[3].as<records::Companies>() : nullptr;
    const std::string results = temporary_file("dovetrace-results-XXXXXX");
    try {
      const records::Contacts no_contacts;
      const records::Companies no_companies;
      // Missing contact or company collections are saved as empty ones. If saving throws, the
      // temporary results file is removed before the exception is rethrown.
      results::results_document(contacts ? *contacts : no_contacts, companies ? *companies : no_companies).save(results);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(results, ignored);
      throw;
    }
    std::vector<std::string> command = {"viewer", "--results", results, "--lookup",
                                        std::to_string(args[1].to_int32())};
    // Every selection type except MultipleSelection limits the viewer to a single choice.
    if (args[0].to_int32() != static_cast<std::int32_t>(viewer::SelectionType::MultipleSelection))
      command.push_back("--single");
    add_caption(command, text_argument(args, 4));
    // The results path goes to open_window, whose waiting thread deletes it once the window
    // closes.
    open_window(std::move(command), results);
  } else {
    throw automation::AutomationError(automation::errors::kUnknownName, "Crestpane",
                                      "No member " + std::string(member));
  }
  return {};
}

Variant ViewerProcess::invoke(automation::DispId id, automation::CallKind kind, std::span<Variant> args) {
  // Each dispatch id is forwarded to the matching name, so both entry points share one
  // implementation.
  if (id == viewer::kShowSearchId) return invoke("ShowSearch", kind, args);
  if (id == viewer::kShowAboutId) return invoke("ShowAbout", kind, args);
  if (id == viewer::kShowMultiViewId) return invoke("ShowMultiView", kind, args);
  throw automation::AutomationError(automation::errors::kUnknownName, "Crestpane", "No such member");
}

// Starts the program without waiting and without a document file. This is used only for the About
// box, whose output is never read.
void ViewerProcess::start(std::vector<std::string> args) {
  if (observer_) {
    std::vector<std::string> command = {program_};
    command.insert(command.end(), args.begin(), args.end());
    observer_(command);
  }
  launcher::current().start(program_, args);
}

void ViewerProcess::open_window(std::vector<std::string> args, std::string results) {
  // The document file is created before the window starts so that the window has a path to write
  // its Insert into.
  std::string file = temporary_file("dovetrace-viewer-XXXXXX");
  args.insert(args.end(), {"--document", file});
  if (!host_.empty()) args.insert(args.end(), {"--host", host_});
  if (observer_) {
    std::vector<std::string> command = {program_};
    command.insert(command.end(), args.begin(), args.end());
    observer_(command);
  }
  // The window stays open beside Writer: a thread of its own waits for it to close.
  std::thread([program = program_, args = std::move(args), file = std::move(file), results = std::move(results),
               typed = typed_, post = post_] {
    // The lambda captures no this pointer: program, the callbacks and the paths are copied, so the
    // thread never reads the object after it is detached. If the launch throws, the document file
    // is still read and removed below; it is normally empty.
    try {
      (void)launcher::run_for_output(program, args, 0);
    } catch (const std::exception&) {
      // No window: nothing was typed.
    }
    // The result is held through a shared_ptr so that the work lambda stays copyable for
    // std::function.
    auto back = std::make_shared<HandBack>(read_hand_back(file));
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!results.empty()) std::filesystem::remove(results, ignored);
    // Nothing to type and nothing to report: no work is posted at all.
    if (back->text.empty() && back->refusal.empty()) return;
    auto work = [back, typed] {
      if (!back->refusal.empty()) {
        ui::current().message_box(back->refusal, smarttag::kVerbMessageTitle, ui::Icon::Exclamation,
                                  ui::Buttons::Ok);
      } else if (typed) {
        typed(back->text);
      }
    };
    // With post set, the message box or the typing runs on the thread post hands it to. Without
    // post, it runs here on the waiting thread.
    if (post) {
      post(std::move(work));
    } else {
      work();
    }
  }).detach();
}

}  // namespace dovetrace::writer
