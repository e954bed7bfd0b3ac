#include "writer/writer_host.h"

#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XTerminateListener.hpp>
#include <cppuhelper/implbase1.hxx>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

#include "addin/add_in_designer.h"
#include "addin/update_check.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/resume_next.h"
#include "platform/time/clock.h"
#include "platform/ui/ui.h"
#include "service/directory_client/directory_web_service.h"
#include "smarttag/smart_tag_recognizer.h"
#include "viewer/viewer_types.h"
#include "writer/programs.h"
#include "writer/office_thread.h"
#include "writer/search_dialog_process.h"
#include "writer/viewer_process.h"
#include "writer/writer_ui.h"

namespace dovetrace::writer {
namespace {

// The office's quitting is the word processor's Quit event: the add-in takes its menu down then.
class QuitListener : public cppu::WeakImplHelper1<css::frame::XTerminateListener> {
 public:
  explicit QuitListener(std::function<void()> quit) : quit_(std::move(quit)) {}
  void SAL_CALL queryTermination(const css::lang::EventObject&) override {}
  void SAL_CALL notifyTermination(const css::lang::EventObject&) override {
    try {
      quit_();
    } catch (...) {
      // Nothing may keep the office from quitting.
    }
  }
  void SAL_CALL disposing(const css::lang::EventObject&) override {}

 private:
  std::function<void()> quit_;
};

// The undo action of what the viewer's Insert typed when the viewer was opened from the menu.
constexpr std::string_view kViewerInsertTitle = "Insert Contact";

// The office starts the add-ins of a session at its start.
constexpr std::int32_t kConnectModeStartup = 1;

void append_escaped(std::string& line, std::string_view field) {
  for (const char c : field) {
    switch (c) {
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\\': line += "\\\\"; break;
      default: line += c;
    }
  }
}

}  // namespace

struct WriterHost::Parts {
  std::atomic<int> dialogs_waiting = 0;
  std::mutex log_mutex;
  std::ofstream log;
  std::unique_ptr<OfficeThread> office_thread;
  std::unique_ptr<WriterUi> ui;
  std::unique_ptr<SearchDialogProcess> search_dialog;
  std::shared_ptr<addin::AddInDesigner1> add_in;
};

WriterHost& WriterHost::get(const hosts::writer::ContextRef& context) {
  // Never destroyed: the office may still call a component while it unloads libraries at exit.
  static WriterHost* const host = new WriterHost(context);
  return *host;
}

WriterHost::WriterHost(const hosts::writer::ContextRef& context)
    : application_(std::make_shared<hosts::writer::WriterApplication>(context)), parts_(std::make_shared<Parts>()) {
  if (const char* path = std::getenv(kLogVariable); path && *path) parts_->log.open(path, std::ios::app);
  hosts::word::install_global_application(application_);
  parts_->office_thread = std::make_unique<OfficeThread>(context);
  // Every wait of the system (a service's answer, a map, the search dialog) keeps the office painting.
  time::install(parts_->office_thread.get());
  parts_->ui = std::make_unique<WriterUi>(context, *this);
  ui::install(parts_->ui.get());
  parts_->search_dialog = std::make_unique<SearchDialogProcess>(
      program_path("dovetrace-search-dialog", "DOVETRACE_WRITER_SEARCH_DIALOG"),
      [this](const std::string& what, const std::string& detail) { log({"search dialog", what, detail}); },
      [this](bool enabled) {
        dialog_waits(!enabled);
        automation::run_step([&] { application_->SetInputEnabled(enabled); });
      },
      // The dialog belongs to the document's window, and stays in front of it.
      [this] {
        std::string window;
        automation::run_step([&] { window = application_->FrameWindowHandle(); });
        return window;
      });
  smarttag::install_search_dialog(parts_->search_dialog.get());
  smarttag::register_smarttag_classes();
  directory_client::register_directory_client_classes();
  addin::register_addin_classes();
  automation::ClassRegistry::instance().add(
      {std::string(viewer::kViewerProgId), std::string(viewer::kViewerClassId), [this] {
         const auto started = [this](const std::vector<std::string>& command) {
           std::vector<std::string_view> fields = {"start"};
           fields.insert(fields.end(), command.begin(), command.end());
           log(fields);
         };
         // What the window's Insert typed goes where the user is in Writer by then, as one undo
         // action; opened from a tag's action, after that tag, as the action's own insert would.
         const auto* from_tag = hosts::writer::ScopedInsert::current();
         hosts::writer::TagInsert insert =
             from_tag ? *from_tag : hosts::writer::TagInsert{{}, {}, std::string(kViewerInsertTitle)};
         const auto typed = [this, insert](const std::string& text) {
           log({"typed by the viewer", text});
           const hosts::writer::ScopedInsert scoped(insert);
           automation::run_step([&] {
             if (const auto selection = application_->Selection()) selection->TypeText(text);
           });
         };
         std::string host;
         automation::run_step([&] { host = application_->Name(); });
         return std::make_shared<ViewerProcess>(program_path("dovetrace", "DOVETRACE_WRITER_PROGRAM"), host, started,
                                                typed,
                                                [this](std::function<void()> work) {
                                                  parts_->office_thread->post(std::move(work));
                                                });
       }});
  try {
    css::frame::Desktop::create(context)->addTerminateListener(new QuitListener([this] {
      parts_->office_thread->stop();
      addin::check_for_updates_in_background({});
      log({"quit"});
      application_->quit();
    }));
  } catch (const css::uno::Exception&) {
    // Without the desktop there is no quitting to hear of.
  }
  // The office is loading its first document now: the maker's site is asked meanwhile, and the
  // question waits until the answer is there.
  addin::check_for_updates_in_background([this](std::function<void()> work) {
    parts_->office_thread->post([this, work = std::move(work)] {
      log({"update check", "answered"});
      work();
    });
  });
  automation::run_step([&] {
    parts_->add_in = std::make_shared<addin::AddInDesigner1>();
    parts_->add_in->OnConnection(application_, kConnectModeStartup, std::make_shared<addin::AddInInstance>());
  });
}

bool WriterHost::dialog_waiting() const { return parts_->dialogs_waiting > 0; }

void WriterHost::dialog_waits(bool waits) { parts_->dialogs_waiting += waits ? 1 : -1; }

void WriterHost::log(std::initializer_list<std::string_view> fields) { log(std::vector<std::string_view>(fields)); }

void WriterHost::log(const std::vector<std::string_view>& fields) {
  std::lock_guard lock(parts_->log_mutex);
  if (!parts_->log.is_open()) return;
  std::string line;
  for (const auto field : fields) {
    if (!line.empty()) line += '\t';
    append_escaped(line, field);
  }
  parts_->log << line << '\n' << std::flush;
}

}  // namespace dovetrace::writer
