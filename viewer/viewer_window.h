#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/object.h"
#include "platform/forms/scriptable.h"
#include "records/collections.h"
#include "viewer/viewer_search.h"
#include "viewer/viewer_types.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolBar;
class QToolButton;

namespace dovetrace::glimmet {
class UserControl1;
}

namespace dovetrace::viewer {

class HoverButton;
class MapPanel;
class ResultsTree;
struct NodeDetails;
class WebPane;

// The viewer's one window, frmViewer: the results tree with the detail frame and advertisement
// pane beside it, or the search form beside a disabled tree. One instance per process, loaded on
// first use and unloaded when it closes (after show_modal returns).
class ViewerWindow : public QDialog, public forms::Scriptable {
 public:
  // The loaded window, or nullptr.
  [[nodiscard]] static ViewerWindow* loaded();
  // Loads the window when it is not loaded (running its start-up) and returns it. Needs a
  // QApplication.
  static ViewerWindow& load();
  // Destroys the loaded window, if any.
  static void unload();

  ~ViewerWindow() override;

  // The lists the tree shows, held by reference, never copied.
  void set_contacts_list(std::shared_ptr<records::Contacts> contacts);
  void set_companies_list(std::shared_ptr<records::Companies> companies);
  [[nodiscard]] std::shared_ptr<records::Contacts> contacts_list() const;
  [[nodiscard]] std::shared_ptr<records::Companies> companies_list() const;

  // What the entry points set before showing the window.
  std::int32_t LookupType = 0;
  bool bSearchUI = false;
  std::int32_t enSearchUI = 0;
  std::string sSearchName;
  std::string sSearchState;
  // Which form the search layout shows: the names (true) or the company (false).
  bool bResidentialSearch = false;

  [[nodiscard]] ResultsTree& tree() const { return *trvContacts_; }

  // Shows the window modally and returns when it has closed.
  int show_modal();

  // The activation handler: builds the tree when it is empty, opens the options window once when
  // the viewer was asked to, and opens the pre-filled search form when asked to.
  void form_activate();
  // The toolbar's dispatcher, also used by the pop-up menus and the activation.
  void toolbar_command(std::string_view key);
  // Commands that other parts of the viewer plug into the dispatcher ("kInsert", "kGetMap", ...).
  void set_command(std::string key, std::function<void()> command);

  void open_search_layout();
  void return_to_results_layout();
  [[nodiscard]] bool search_layout_shown() const;

  // The Search button: enables the Search menu's entries for the filled fields and opens it.
  void search_button_clicked();
  // Runs the search of a Search menu entry (Name, Phone, Address, Neighbourhood).
  void run_search(SearchKind kind);
  // "&Cancel Search": also ends a search that is waiting for its answer.
  void cancel_search();
  [[nodiscard]] bool searching() const { return searching_; }
  [[nodiscard]] SearchFields search_fields() const;

  // Empties the nine address fields.
  void clear_fields();
  // The window's default button (Enter in the search form).
  void default_pressed();
  void open_state_list();
  void state_picked(int row);

  // The form's controls by name, plus ContactsList, CompaniesList, LookupType, bSearchUI,
  // enSearchUI, sSearchName, sSearchState, bResidentialSearch, Searching and Form_Activate.
  automation::ObjectPtr automation_object() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ViewerWindow();
  void fit_font();
  void build_controls();
  void build_toolbar();
  void build_menus();
  void start_up();
  void place_layout(bool search);
  void node_clicked(const NodeDetails& details);
  void navigate_advertisements(std::string_view advertisement_default);
  void hover_reset(std::string_view over);
  void set_progress(double value);
  void raise_progress(double by);
  [[nodiscard]] HoverButton* hover_button(std::string_view name) const;

  // A search's answer text from the directory client, fetched on a worker thread while the window
  // keeps handling its events; "" when the call failed or the search was cancelled.
  std::string ask_directory(const ServiceRequest& request);

  ResultsTree* trvContacts_ = nullptr;
  QWidget* cbTop_ = nullptr;
  QToolBar* Toolbar1_ = nullptr;
  QProgressBar* prbWait_ = nullptr;
  QGroupBox* fraRolvane_ = nullptr;
  QLineEdit *txtFirstName_ = nullptr, *txtLastName_ = nullptr, *txtCompany_ = nullptr, *txtStreet_ = nullptr,
            *txtCity_ = nullptr, *txtState_ = nullptr, *txtPostal_ = nullptr, *txtPhone_ = nullptr,
            *txtCountry_ = nullptr;
  QLabel *lblFirstName_ = nullptr, *lblLastName_ = nullptr, *lblComany_ = nullptr, *lblStreet_ = nullptr,
         *lblCity_ = nullptr, *lblState_ = nullptr, *lblPostalZip_ = nullptr, *lblPhone_ = nullptr;
  QToolButton* picDropDown_ = nullptr;
  QLabel *imgNormal_ = nullptr, *imgOver_ = nullptr, *imgPress_ = nullptr;
  QListWidget* lstStates_ = nullptr;
  HoverButton *cmdAction_ = nullptr, *cmdSearch_ = nullptr, *cmdClear_ = nullptr, *cmdBack_ = nullptr,
              *cmdMoreInfo_ = nullptr;
  QPushButton* cmdDefault_ = nullptr;
  WebPane *WebBrowser1_ = nullptr, *WebBrowser2_ = nullptr;
  glimmet::UserControl1* ucGlimmet_ = nullptr;
  QLabel* imgMap_ = nullptr;
  std::unique_ptr<MapPanel> map_panel_;
  QMenu *mnuRightClick_ = nullptr, *mnuSearchMenu_ = nullptr;
  std::array<QAction*, kSearchKinds> mnuSearch_{};

  std::map<std::string, std::function<void()>, std::less<>> commands_;
  // Forwarding of the caption labels and arrow images to the hover button under them.
  std::map<QObject*, HoverButton*> overlays_;
  // Which control a mouse move reports for (a tree's viewport counts as the tree).
  std::map<QObject*, std::string> hover_sources_;
  double progress_ = 0;
  bool searching_ = false;
  bool cancel_requested_ = false;
  bool activating_ = false;
  bool filling_states_ = false;
  automation::ObjectPtr automation_;
};

}  // namespace dovetrace::viewer
