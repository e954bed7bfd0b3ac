// The viewer window's search panel: the search form's small handlers, the state picker, and running a
// search against the directory while the window keeps working.
#include "viewer/viewer_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "picturecontrol/user_control.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/resume_next.h"
#include "platform/forms/control_object.h"
#include "platform/forms/form_registry.h"
#include "platform/forms/qt_twips.h"
#include "platform/net/http_client.h"
#include "platform/time/clock.h"
#include "platform/ui/ui.h"
#include "records/regions.h"
#include "service/directory_client/directory_web_service.h"
#include "service/directory_client/search_settings.h"
#include "service/results/listings.h"
#include "service/results/status.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"
#include "viewer/hover_button.h"
#include "viewer/map_panel.h"
#include "viewer/options_dialog.h"
#include "viewer/results_tree.h"
#include "viewer/viewer.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_layout.h"
#include "viewer/viewer_window_p.h"
#include "viewer/web_pane.h"

namespace dovetrace::viewer {

using namespace window_detail;

namespace {

using automation::run_step;
using forms::pixels_of_twips;

// Calls that outlived their search (the user cancelled or closed the window while the directory
// was still answering). They end within the service's time limits; the process waits for them at
// exit so that none is cut off while it still uses the settings or the class registry. The transfer
// library is set up before this object is, so that its own clean-up at exit comes after that wait.
class AbandonedCalls {
 public:
  static AbandonedCalls& instance() {
    static AbandonedCalls calls;
    return calls;
  }
  AbandonedCalls() { net::initialize(); }
  void add(std::thread thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
  }
  ~AbandonedCalls() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace

void ViewerWindow::clear_fields() {
  for (QLineEdit* box : {txtFirstName_, txtLastName_, txtCompany_, txtStreet_, txtCity_, txtPostal_, txtState_,
                         txtPhone_, txtCountry_})
    box->clear();
}

void ViewerWindow::default_pressed() {
  if (!search_layout_shown()) return;
  cmdSearch_->setFocus();
  cmdSearch_->press();
}

void ViewerWindow::open_state_list() {
  const QPoint below = txtState_->mapTo(this, QPoint(0, txtState_->height()));
  lstStates_->setGeometry(below.x(), below.y(), pixels_of_twips(layout::kStateListWidth),
                          pixels_of_twips(layout::kStateListHeight));
  filling_states_ = true;
  lstStates_->setCurrentRow(-1);
  lstStates_->clearSelection();
  filling_states_ = false;
  lstStates_->raise();
  lstStates_->show();
  lstStates_->setFocus();
}

void ViewerWindow::state_picked(int row) {
  if (row <= 0 || row >= lstStates_->count()) {
    txtState_->clear();
  } else {
    txtState_->setText(lstStates_->item(row)->text().right(2));
  }
  lstStates_->hide();
  txtPostal_->setFocus();
}

SearchFields ViewerWindow::search_fields() const {
  return {from_qt(txtFirstName_->text()), from_qt(txtLastName_->text()), from_qt(txtCompany_->text()),
          from_qt(txtStreet_->text()),    from_qt(txtCity_->text()),     from_qt(txtState_->text()),
          from_qt(txtPostal_->text()),    from_qt(txtPhone_->text()),    !txtLastName_->isHidden()};
}

void ViewerWindow::search_button_clicked() {
  const auto enabled = search_menu_enabled(search_fields());
  for (std::size_t i = 0; i < enabled.size(); ++i) mnuSearch_[i]->setEnabled(enabled[i] && !searching_);
  mnuSearchMenu_->popup(mapToGlobal(cmdSearch_->mapTo(this, QPoint(0, cmdSearch_->height()))));
}

void ViewerWindow::cancel_search() {
  cancel_requested_ = true;
  return_to_results_layout();
}

void ViewerWindow::set_progress(double value) {
  progress_ = value;
  prbWait_->setValue(static_cast<int>(value));
}

void ViewerWindow::raise_progress(double by) { set_progress(progress_ + by); }

std::string ViewerWindow::ask_directory(const ServiceRequest& request) {
  struct Call {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::string answer;
  };
  auto call = std::make_shared<Call>();
  std::thread worker([call, request] {
    std::string answer;
    run_step([&] {
      const auto client =
          automation::ClassRegistry::instance().create(directory_client::kDovetraceWebService.class_id);
      answer = client->call(request.operation, request.arguments).to_string();
    });
    std::lock_guard lock(call->mutex);
    call->answer = std::move(answer);
    call->done = true;
    call->finished.notify_all();
  });
  // The window goes on painting and taking clicks (Cancel Search, the close box) while the call runs.
  for (;;) {
    {
      std::unique_lock lock(call->mutex);
      if (call->finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return call->done; })) break;
    }
    if (cancel_requested_) {
      AbandonedCalls::instance().add(std::move(worker));
      return {};
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  worker.join();
  return std::move(call->answer);
}

void ViewerWindow::run_search(SearchKind kind) {
  if (searching_) return;
  searching_ = true;
  cancel_requested_ = false;
  // Stays valid if the window is destroyed while a nested event loop runs inside the search.
  QPointer<ViewerWindow> alive(this);
  auto& user = ui::current();

  run_step([&] { user.set_mouse_pointer(ui::MousePointer::Hourglass); });
  run_step([&] {
    set_progress(5);
    prbWait_->show();
  });
  const SearchFields fields = search_fields();
  std::optional<std::int16_t> click_through = 0;
  run_step([&] { click_through = directory_client::read_click_through_count(); });
  std::int16_t record_count = 0;
  run_step([&] { record_count = directory_client::read_record_count(); });
  set_progress(10);

  const ServiceRequest request = service_request(kind, fields, click_through.value_or(0), record_count);
  // A stored count past the 16-bit argument cannot be sent: no call, as after a failed one.
  const std::string answer = click_through ? ask_directory(request) : std::string();
  run_step([] { directory_client::reset_click_through_count(); });

  const auto finish = [&] {
    if (alive) {
      prbWait_->hide();
      searching_ = false;
    }
    run_step([&] { user.set_mouse_pointer(ui::MousePointer::Default); });
  };
  if (!alive || cancel_requested_) return finish();
  LookupType = static_cast<std::int32_t>(request.lookup);
  set_progress(15);

  const auto [document, refusal] = results::ReadAnswer(answer);
  if (!document) {
    // An answer that is no answer ends quietly, as a failed call does; one refused is said so.
    if (!refusal.empty() && alive)
      run_step([&] { user.message_box(refusal, kMessageTitle, ui::Icon::Information, ui::Buttons::Ok); });
    return finish();
  }

  // The status is read again until it is there, for at most the time limit on the monotonic clock.
  std::string status;
  bool first_read = true;
  const bool arrived = time::wait_until(
      [&] {
        if (!alive || cancel_requested_) return true;
        if (!first_read && progress_ < 75) raise_progress(0.002);
        first_read = false;
        status = results::ReadStatus(*document);
        return !status.empty();
      },
      results::kStatusWaitLimit);
  if (!alive || cancel_requested_) return finish();
  set_progress(75);
  const results::Status kind_of_status = arrived ? results::classify_status(status) : results::Status::Empty;

  // Sources of the directory that did not answer are named with what the user is told.
  const std::string notice = results::UnansweredNotice(*document);
  if (auto message = status_message(kind_of_status, kind, fields)) {
    if (kind_of_status != results::Status::Empty) set_progress(100);
    if (!notice.empty()) message->text += "\r\n\r\n" + notice;
    run_step([&] { user.message_box(message->text, message->title, ui::Icon::Information, ui::Buttons::Ok); });
    return finish();
  }
  if (kind_of_status != results::Status::Ok || !alive) return finish();

  set_progress(80);
  auto contacts = std::make_shared<records::Contacts>();
  auto companies = std::make_shared<records::Companies>();
  run_step([&] {
    results::ReadListings(*document, *contacts, *companies, [&](std::size_t listings) {
      raise_progress(20.0 / static_cast<double>(listings));
    });
  });
  set_contacts_list(contacts);
  set_companies_list(companies);
  run_step([&] { trvContacts_->clear_nodes(); });
  return_to_results_layout();
  form_activate();
  set_progress(100);
  if (!notice.empty() && alive)
    run_step([&] { user.message_box(notice, kMessageTitle, ui::Icon::Information, ui::Buttons::Ok); });
  finish();
}

}  // namespace dovetrace::viewer
