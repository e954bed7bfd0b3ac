/*
 * Runs the viewer's single window. A process-wide guarded pointer holds the loaded instance: load
 * builds the window and runs its start-up, and unload or the destructor clear the pointer. The
 * constructor builds the controls, toolbar and menus, plugs the commands in and registers the form
 * by name. show_modal re-enters the dialog loop for as long as the window stays visible.
 * Activation reaches form_activate through zero-delay timers, and form_activate reads the fields
 * that callers set beforehand to open a pre-filled search form. One event filter routes child
 * controls' mouse and key events to the hover buttons and to a name-keyed hover-reset table. The
 * automation object exposes the lists and fields by name.
 */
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

using automation::CallKind;
using automation::run_step;
using automation::Variant;
using forms::pixels_of_twips;
using forms::to_pixels;
using forms::TwipsRect;

constexpr std::string_view kFormName = "frmViewer";
constexpr std::string_view kDesignCaption = "Quorvel's Dovetrace";

// Mouse buttons and modifiers as the hover buttons take them: 1 left, 2 right, 4 middle; 1 shift,
// 2 control, 4 alt.
std::int16_t button_code(Qt::MouseButtons buttons) {
  // Bits combine when several buttons are held: left and right together give 1 | 2 = 3.
  std::int16_t code = 0;
  if (buttons & Qt::LeftButton) code |= 1;
  if (buttons & Qt::RightButton) code |= 2;
  if (buttons & Qt::MiddleButton) code |= 4;
  return code;
}
// Modifiers combine the same way: shift with control gives 1 | 2 = 3.
std::int16_t shift_code(Qt::KeyboardModifiers modifiers) {
  std::int16_t code = 0;
  if (modifiers & Qt::ShiftModifier) code |= 1;
  if (modifiers & Qt::ControlModifier) code |= 2;
  if (modifiers & Qt::AltModifier) code |= 4;
  return code;
}


// A QPointer clears itself when its object is destroyed, so loaded() returns nullptr after any
// deletion of the window, not only after unload.
QPointer<ViewerWindow>& loaded_window() {
  static QPointer<ViewerWindow> window;
  return window;
}

// Reads the URL from the application settings under the directory client's section. When the
// setting is absent, the default is the local web server base with path appended.
std::string advertisement_setting(std::string_view key, std::string_view path) {
  return settings::GetSetting(settings::kApplication, directory_client::kSection, key,
                              std::string(settings::kLocalWebServer) + std::string(path));
}

}  // namespace

ViewerWindow* ViewerWindow::loaded() { return loaded_window().data(); }

// An already loaded window is returned as it is, so start_up runs once per instance. Without a
// QApplication, such as under a plain QCoreApplication, load throws before any widget is created.
ViewerWindow& ViewerWindow::load() {
  if (auto* window = loaded()) return *window;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw automation::AutomationError(automation::errors::kFail, "Crestpane", "The viewer needs a window system");
  auto* window = new ViewerWindow();
  // Set before start_up runs, so loaded() already returns this window during start-up.
  loaded_window() = window;
  window->start_up();
  return *window;
}

void ViewerWindow::unload() {
  if (auto* window = loaded()) {
    // Cleared before the delete, so loaded() returns nullptr while the window is being destroyed.
    loaded_window() = nullptr;
    delete window;
  }
}

// The map panel is made after build_controls because it is handed pointers to controls built
// there. Its progress callbacks read progress_, write it through set_progress and toggle prbWait_.
ViewerWindow::ViewerWindow() : QDialog(nullptr) {
  setObjectName(to_qt(kFormName));
  setWindowTitle(to_qt(kDesignCaption));
  setFixedSize(pixels_of_twips(layout::kClientWidth), pixels_of_twips(layout::kClientHeight));
  setMouseTracking(true);
  fit_font();
  build_controls();
  build_toolbar();
  build_menus();
  install_viewer_commands(*this);
  map_panel_ = std::make_unique<MapPanel>(
      MapPanel::Controls{ucGlimmet_, WebBrowser1_, trvContacts_, fraRolvane_, cmdSearch_},
      MapPanel::Progress{[this] { return progress_; }, [this](double value) { set_progress(value); },
                         [this](bool visible) { prbWait_->setVisible(visible); }});
  set_command("kGetMap", [this] { map_panel_->display_map(); });
  // Registered under the form name; the destructor removes the same entry.
  forms::FormRegistry::instance().add(std::string(kFormName), this);
}

ViewerWindow::~ViewerWindow() {
  // Set first, so a search still waiting for its answer sees the cancellation.
  cancel_requested_ = true;
  forms::FormRegistry::instance().remove(kFormName);
  // Clears the pointer during this destructor already. The QPointer would clear itself only later,
  // once the QObject base is destroyed.
  if (loaded_window() == this) loaded_window() = nullptr;
}

// Start-up: the advertisement panes, the state list, the results layout. Each step may fail alone.
void ViewerWindow::start_up() {
  // Each lambda runs even when an earlier one throws, so a failed navigation still leaves the
  // state list filled.
  automation::resume_next(
      [&] {
        ucGlimmet_->hide();
        WebBrowser1_->show();
      },
      [&] { WebBrowser1_->Navigate(advertisement_setting("AdvertisementURL", "/Medium_RectAd.htm")); },
      [&] { WebBrowser2_->Navigate(advertisement_setting("BannerURL", "/BannerAd.htm")); },
      [&] {
        filling_states_ = true;
        // "All States" takes row 0, so the picker entries start at row 1.
        lstStates_->addItem("All States");
        for (const auto entry : records::state_picker_entries()) lstStates_->addItem(to_qt(entry));
        filling_states_ = false;
      });
  // The window opens in the results layout, with nothing highlighted to show.
  cmdDefault_->setProperty("Tag", QString());
  cmdMoreInfo_->show();
  for (QWidget* w : std::initializer_list<QWidget*>{picDropDown_, cmdBack_, cmdSearch_, cmdClear_, lblFirstName_,
                                                   txtFirstName_, lblLastName_, txtLastName_, lblComany_, txtCompany_})
    w->hide();
  place_layout(false);
}

void ViewerWindow::set_contacts_list(std::shared_ptr<records::Contacts> contacts) {
  trvContacts_->set_contacts_list(std::move(contacts));
}
void ViewerWindow::set_companies_list(std::shared_ptr<records::Companies> companies) {
  trvContacts_->set_companies_list(std::move(companies));
}
std::shared_ptr<records::Contacts> ViewerWindow::contacts_list() const { return trvContacts_->contacts_list(); }
std::shared_ptr<records::Companies> ViewerWindow::companies_list() const { return trvContacts_->companies_list(); }

// Application modality blocks the process's other windows while exec runs.
int ViewerWindow::show_modal() {
  setWindowModality(Qt::ApplicationModal);
  // Hiding a modal window ends its loop. A command that sets the window aside for a while (the
  // companion's install offer) shows it again: a window still up when the loop ends was not closed.
  QPointer<ViewerWindow> self(this);
  int result = exec();
  while (self && isVisible()) result = exec();
  return result;
}

// ----- activation ---------------------------------------------------------------------------

bool ViewerWindow::event(QEvent* e) {
  // Deferred to the next event-loop turn, so form_activate runs after Qt has finished handling the
  // activation.
  if (e->type() == QEvent::WindowActivate) QTimer::singleShot(0, this, [this] { form_activate(); });
  return QDialog::event(e);
}

void ViewerWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Not every window system activates a window it shows (offscreen ones may not): the first
  // activation runs once the window is up whatever the window system does.
  QTimer::singleShot(0, this, [this] { form_activate(); });
}

void ViewerWindow::form_activate() {
  // The flag blocks re-entry. Both the show timer and the activate timer can fire for one
  // appearance, and commands run from here may show windows that re-activate this one.
  if (activating_ || !isVisible()) return;
  activating_ = true;
  // Resets activating_ on every exit, including the early returns below and exceptions.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{activating_};

  // When the tree cannot be built, nothing else runs on this activation.
  if (!trvContacts_->build_if_empty()) return;
  if (gSelectionType == static_cast<std::int32_t>(SelectionType::ShowOptions) && !gOptionsShown)
    toolbar_command("kOptions");
  // bSearchUI is cleared at the end, so each request opens the pre-filled form once.
  if (!bSearchUI) return;
  if (enSearchUI == static_cast<std::int32_t>(SearchType::SearchResidential)) {
    std::string first, last;
    // A blank or all-space name leaves both fields empty. Otherwise the first space splits it: "A
    // B C" gives first "A" and last "B C", "C" alone gives last only, and " C" gives an empty
    // first name.
    if (sSearchName.find_first_not_of(' ') != std::string::npos) {
      const auto space = sSearchName.find(' ');
      if (space == std::string::npos) {
        last = sSearchName;
      } else {
        first = sSearchName.substr(0, space);
        last = sSearchName.substr(space + 1);
      }
    }
    toolbar_command("kSearch");
    txtFirstName_->setText(to_qt(first));
    txtLastName_->setText(to_qt(last));
  } else {
    // Any enSearchUI value other than SearchResidential takes this path, not only SearchBusiness.
    toolbar_command("kSearchBus");
    txtCompany_->setText(to_qt(sSearchName));
  }
  // The state is written in both branches, after the search form has been opened.
  txtState_->setText(to_qt(sSearchState));
  bSearchUI = false;
}

void ViewerWindow::node_clicked(const NodeDetails& d) {
  automation::resume_next(
      [&] { fraRolvane_->setTitle(to_qt(d.caption)); },
      [&] {
        const std::pair<QLineEdit*, const std::optional<std::string>*> fields[] = {
            {txtFirstName_, &d.first_name}, {txtLastName_, &d.last_name}, {txtCompany_, &d.company},
            {txtStreet_, &d.street},        {txtCity_, &d.city},           {txtState_, &d.state},
            {txtPostal_, &d.postal},        {txtPhone_, &d.phone},         {txtCountry_, &d.country}};
        // Only fields the node carries a value for are overwritten; absent ones keep their current
        // text.
        for (const auto& [box, value] : fields)
          if (*value) box->setText(to_qt(**value));
      },
      [&] { navigate_advertisements("/TestAd.htm"); });
}

void ViewerWindow::navigate_advertisements(std::string_view advertisement_default) {
  // The map is hidden before the advertisement pane in the same column is shown again. Each step
  // runs even when an earlier one throws.
  automation::resume_next([&] { ucGlimmet_->hide(); },
                          [&] { WebBrowser1_->Navigate(advertisement_setting("AdvertisementURL", advertisement_default)); },
                          [&] { WebBrowser2_->Navigate(advertisement_setting("BannerURL", "/BannerAd.htm")); },
                          [&] { WebBrowser1_->show(); });
}

void ViewerWindow::keyPressEvent(QKeyEvent* e) {
  // Escape does not close the viewer: it has no Cancel button, and a search form full of typed
  // fields should not vanish on a stray key.
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void ViewerWindow::closeEvent(QCloseEvent* e) {
  // A search that is still waiting ends quietly once control returns to it.
  cancel_requested_ = true;
  QDialog::closeEvent(e);
}

void ViewerWindow::mouseMoveEvent(QMouseEvent* e) {
  // Moves over a control that ignores them travel on to the window; only moves over the
  // background itself count here.
  if (!childAt(e->position().toPoint())) hover_reset("frmViewer");
  QDialog::mouseMoveEvent(e);
}

// Looks through the five hover buttons by object name. Any other name gives nullptr, which
// hover_reset skips.
HoverButton* ViewerWindow::hover_button(std::string_view name) const {
  for (HoverButton* b : {cmdAction_, cmdSearch_, cmdClear_, cmdBack_, cmdMoreInfo_})
    if (from_qt(b->objectName()) == name) return b;
  return nullptr;
}

void ViewerWindow::hover_reset(std::string_view over) {
  struct Reset {
    std::string_view over;
    std::vector<std::string_view> buttons;
    bool picker_normal;
  };
  // For each control the pointer can be over, lists which hover buttons drop their hover look and
  // whether the state picker returns to its normal arrow. A control not in the table changes
  // nothing.
  static const std::vector<Reset> kResets = {
      {"frmViewer", {"cmdAction", "cmdSearch", "cmdClear"}, false},
      {"fraRolvane", {"cmdAction", "cmdSearch", "cmdClear", "cmdMoreInfo", "cmdBack"}, true},
      {"trvContacts", {"cmdAction", "cmdSearch", "cmdClear", "cmdMoreInfo", "cmdBack"}, true},
      {"cbTop", {"cmdAction"}, false},
      {"Toolbar1", {"cmdAction"}, false},
      {"cmdBack", {"cmdClear"}, false},
      {"cmdClear", {"cmdBack"}, false},
      {"txtCountry", {"cmdSearch", "cmdClear"}, false},
      {"txtPhone", {"cmdMoreInfo"}, true},
      {"txtPostal", {"cmdMoreInfo", "cmdBack"}, false},
      {"lblPostalZip", {"cmdMoreInfo", "cmdBack"}, false},
      {"txtState", {}, true},
      {"lblState", {}, true},
      {"lstStates", {}, true},
  };
  for (const auto& r : kResets) {
    if (r.over != over) continue;
    for (const auto name : r.buttons)
      if (auto* b = hover_button(name)) b->reset_hover();
    if (r.picker_normal) picDropDown_->setIcon(imgNormal_->pixmap());
  }
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* e) {
  const auto type = e->type();
  // Swallows "." and "," keystrokes in the first-name field.
  if (watched == txtFirstName_ && type == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(e)->text();
    if (text == "." || text == ",") return true;
  }
  // The state list closes whenever it loses focus, such as on a click elsewhere.
  if (watched == lstStates_ && type == QEvent::FocusOut) lstStates_->hide();

  if (const auto it = overlays_.find(watched); it != overlays_.end()) {
    HoverButton* button = it->second;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove) {
      const auto* m = static_cast<QMouseEvent*>(e);
      // Positions reach the hover button in twips, the unit its mouse handlers take.
      const QPointF at = m->position() * forms::kTwipsPerPixel;
      // A press reports the button that changed; a move reports every button held.
      const auto buttons = type == QEvent::MouseButtonPress ? button_code(m->button()) : button_code(m->buttons());
      if (type == QEvent::MouseButtonPress)
        button->mouse_down(buttons, shift_code(m->modifiers()), at.x(), at.y());
      else
        button->mouse_move(buttons, shift_code(m->modifiers()), at.x(), at.y());
      // Consumed, so the overlay itself never handles the mouse.
      return true;
    }
    if (type == QEvent::MouseButtonRelease) {
      const auto* m = static_cast<QMouseEvent*>(e);
      // A click counts only for a left release that is still inside the overlay, as with an
      // ordinary button.
      if (m->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(m->position().toPoint()))
        button->press();
      return true;
    }
    return false;
  }

  if (watched == picDropDown_) {
    // Returning false lets the tool button still handle the event, including emitting clicked.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return false;
    const auto* m = static_cast<QMouseEvent*>(e);
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) picDropDown_->setIcon(imgPress_->pixmap());
    // The hover look is shown only while left is not held, so the pressed look stays during a
    // drag.
    if (type == QEvent::MouseMove && !(m->buttons() & Qt::LeftButton)) picDropDown_->setIcon(imgOver_->pixmap());
    return false;
  }

  if (type == QEvent::MouseMove) {
    const auto it = hover_sources_.find(watched);
    auto* over = qobject_cast<QWidget*>(watched);
    // A move that a child ignored travels on to its parents: it belongs to the child, not to them.
    if (it != hover_sources_.end() && over && !over->childAt(static_cast<QMouseEvent*>(e)->position().toPoint())) {
      // Over the toolbar, the held-button code picks a tooltip: 1 (left) shows the first toolbar
      // button's tip, 2 (right) the second, and 3 (left and right) the third. No buttons clears
      // the tip, and a code past the button count leaves the tip unchanged.
      if (it->second == "Toolbar1") {
        const auto code = button_code(static_cast<QMouseEvent*>(e)->buttons());
        const auto buttons = static_cast<ViewerToolbar*>(Toolbar1_)->buttons();
        if (code == 0)
          Toolbar1_->setToolTip(QString());
        else if (code <= static_cast<int>(buttons.size()))
          Toolbar1_->setToolTip(buttons[static_cast<std::size_t>(code - 1)]->toolTip());
      }
      hover_reset(it->second);
    }
  }
  return QDialog::eventFilter(watched, e);
}

// ----- automation -----------------------------------------------------------------------------

automation::ObjectPtr ViewerWindow::automation_object() {
  // Members are matched with same_name; unmatched names fall through to FormObject, which serves
  // the form's controls.
  class Object : public forms::FormObject {
   public:
    explicit Object(ViewerWindow* window) : FormObject(window) {}
    Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
      auto& w = static_cast<ViewerWindow&>(*widget());
      // A put needs exactly one argument; with any other count it is handled as a get.
      const bool put = kind == CallKind::PropertyPut && args.size() == 1;
      if (same_name(member, "ContactsList")) {
        // The comma expression runs the setter and then returns an empty Variant.
        if (put) return w.set_contacts_list(args[0].as<records::Contacts>()), Variant();
        return automation::ObjectPtr(w.contacts_list());
      }
      if (same_name(member, "CompaniesList")) {
        if (put) return w.set_companies_list(args[0].as<records::Companies>()), Variant();
        return automation::ObjectPtr(w.companies_list());
      }
      if (same_name(member, "LookupType")) return put ? (w.LookupType = args[0].to_int32(), Variant()) : Variant(w.LookupType);
      if (same_name(member, "bSearchUI")) return put ? (w.bSearchUI = args[0].to_bool(), Variant()) : Variant(w.bSearchUI);
      if (same_name(member, "enSearchUI")) return put ? (w.enSearchUI = args[0].to_int32(), Variant()) : Variant(w.enSearchUI);
      if (same_name(member, "sSearchName")) return put ? (w.sSearchName = args[0].to_string(), Variant()) : Variant(w.sSearchName);
      if (same_name(member, "sSearchState")) return put ? (w.sSearchState = args[0].to_string(), Variant()) : Variant(w.sSearchState);
      // bResidentialSearch and Searching are read-only here: a put returns the current value and
      // changes nothing.
      if (same_name(member, "bResidentialSearch")) return w.bResidentialSearch;
      if (same_name(member, "Searching")) return w.searching();
      // Runs activation directly; it still returns at once when the window is hidden or already
      // activating.
      if (same_name(member, "Form_Activate")) return w.form_activate(), Variant();
      return FormObject::invoke(member, kind, args);
    }
  };
  return std::make_shared<Object>(this);
}

}  // namespace dovetrace::viewer
