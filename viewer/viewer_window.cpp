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
#include "viewer/web_pane.h"

namespace dovetrace::viewer {
namespace {

using automation::CallKind;
using automation::run_step;
using automation::Variant;
using forms::pixels_of_twips;
using forms::to_pixels;
using forms::TwipsRect;

constexpr std::string_view kFormName = "frmViewer";
constexpr std::string_view kDesignCaption = "Quorvel's Dovetrace";
constexpr std::string_view kSearchTag = "Search";

QString to_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string from_qt(const QString& text) { return text.toStdString(); }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct ToolbarButton {
  std::string_view key;
  std::string_view tooltip;
  QChar glyph;
  QColor colour;
  bool separator_before = false;
};

const ToolbarButton kToolbarButtons[] = {
    {"kInsert", "Insert in Word Document", u'W', QColor(0x2b, 0x57, 0x9a)},
    {"kAddContact", "Add to Outlook Contacts", u'+', QColor(0x1e, 0x7b, 0x3c)},
    {"kGetMap", "Display map for contact", u'M', QColor(0x3a, 0x8d, 0x9e)},
    {"kSearch", "Perform Residential Search", u'R', QColor(0x8a, 0x4b, 0x08), true},
    {"kSearchBus", "Perform Business Search", u'B', QColor(0x6b, 0x3f, 0x9e)},
    {"kOptions", "View Dovetrace Options", u'O', QColor(0x55, 0x55, 0x55), true},
    {"kEmail", "Create an E-Mail", u'@', QColor(0xb0, 0x3a, 0x2e), true},
    {"kLetter", "Create a Letter", u'L', QColor(0xb0, 0x3a, 0x2e)},
    {"kMemo", "Create a Memo", u'm', QColor(0xb0, 0x3a, 0x2e)},
    {"kFax", "Create a Fax", u'F', QColor(0xb0, 0x3a, 0x2e)},
    {"kEnvelope", "Create a Envelope", u'E', QColor(0xb0, 0x3a, 0x2e)},
    {"kLabel", "Create a Label", u'b', QColor(0xb0, 0x3a, 0x2e)},
    {"kHelp", "View Help File", u'?', QColor(0x2b, 0x57, 0x9a), true},
};

// The toolbar's image list: a rounded tile with a glyph for each button.
QPixmap toolbar_image(QChar glyph, const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont font = p.font();
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(glyph));
  return pixmap;
}

// A small downward arrow: the menus' buttons show one, the state picker one on each of its looks.
QPixmap arrow_image(const QColor& background, const QColor& arrow = Qt::black, QSize size = {16, 19}) {
  QPixmap pixmap(size);
  pixmap.fill(background);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(arrow);
  p.setPen(Qt::NoPen);
  const double cx = size.width() / 2.0, cy = size.height() / 2.0;
  const QPointF points[] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3}};
  p.drawPolygon(points, 3);
  return pixmap;
}

// Mouse buttons and modifiers as the hover buttons take them: 1 left, 2 right, 4 middle; 1 shift,
// 2 control, 4 alt.
std::int16_t button_code(Qt::MouseButtons buttons) {
  std::int16_t code = 0;
  if (buttons & Qt::LeftButton) code |= 1;
  if (buttons & Qt::RightButton) code |= 2;
  if (buttons & Qt::MiddleButton) code |= 4;
  return code;
}
std::int16_t shift_code(Qt::KeyboardModifiers modifiers) {
  std::int16_t code = 0;
  if (modifiers & Qt::ShiftModifier) code |= 1;
  if (modifiers & Qt::ControlModifier) code |= 2;
  if (modifiers & Qt::AltModifier) code |= 4;
  return code;
}

// Toolbar1: its buttons are actions named by their keys, reached by scripts as Buttons(key) or
// Buttons(index), 1-based.
class ViewerToolbar : public QToolBar, public forms::Scriptable {
 public:
  explicit ViewerToolbar(QWidget* parent) : QToolBar(parent) {}

  [[nodiscard]] std::vector<QAction*> buttons() const {
    std::vector<QAction*> out;
    for (QAction* a : actions())
      if (!a->isSeparator()) out.push_back(a);
    return out;
  }
  [[nodiscard]] QAction* button(std::string_view key) const {
    for (QAction* a : buttons())
      if (same_name(from_qt(a->objectName()), key)) return a;
    return nullptr;
  }

  automation::ObjectPtr automation_object() override {
    class Object : public forms::ControlObject {
     public:
      explicit Object(ViewerToolbar* toolbar) : ControlObject(toolbar) {}
      Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
        if (!same_name(member, "Buttons")) return ControlObject::invoke(member, kind, args);
        auto& toolbar = static_cast<ViewerToolbar&>(*widget());
        const auto all = toolbar.buttons();
        if (args.empty()) return static_cast<std::int32_t>(all.size());
        QAction* found = nullptr;
        if (args[0].type() == Variant::Type::String) {
          found = toolbar.button(args[0].to_string());
        } else {
          const auto index = args[0].to_int32();
          if (index >= 1 && index <= static_cast<std::int32_t>(all.size())) found = all[static_cast<std::size_t>(index - 1)];
        }
        if (!found)
          throw automation::AutomationError(35601, "Toolbar1", "Element not found");
        return forms::object_for(found);
      }
    };
    return std::make_shared<Object>(this);
  }
};

// Calls that outlived their search (the user cancelled or closed the window while the directory
// was still answering). They end within the service's time limits; the process waits for them at
// exit so that none is cut off while it still uses the settings or the class registry.
class AbandonedCalls {
 public:
  static AbandonedCalls& instance() {
    static AbandonedCalls calls;
    return calls;
  }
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

QPointer<ViewerWindow>& loaded_window() {
  static QPointer<ViewerWindow> window;
  return window;
}

std::string advertisement_setting(std::string_view key, std::string_view path) {
  return settings::GetSetting(settings::kApplication, directory_client::kSection, key,
                              std::string(settings::kLocalWebServer) + std::string(path));
}

}  // namespace

ViewerWindow* ViewerWindow::loaded() { return loaded_window().data(); }

ViewerWindow& ViewerWindow::load() {
  if (auto* window = loaded()) return *window;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw automation::AutomationError(automation::errors::kFail, "Crestpane", "The viewer needs a window system");
  auto* window = new ViewerWindow();
  loaded_window() = window;
  window->start_up();
  return *window;
}

void ViewerWindow::unload() {
  if (auto* window = loaded()) {
    loaded_window() = nullptr;
    delete window;
  }
}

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
  forms::FormRegistry::instance().add(std::string(kFormName), this);
}

ViewerWindow::~ViewerWindow() {
  cancel_requested_ = true;
  forms::FormRegistry::instance().remove(kFormName);
  if (loaded_window() == this) loaded_window() = nullptr;
}

// The designed positions leave each caption a fixed width; a desktop font wider than the one they
// were designed for would cut captions short, so the window's font steps down until they all fit.
void ViewerWindow::fit_font() {
  const char* rows[] = {"Street:", "City:", "State/Prov:", "Postal/Zip:", "Phone:"};
  std::vector<std::pair<QString, int>> captions = {
      {"First Name:", layout::kFirstNameBox.left - layout::kFirstNameLabel.left},
      {"Last Name:", layout::kLastNameBox.left - layout::kLastNameLabel.left},
      {"Company:", layout::kCompanyBox.left - layout::kCompanyLabel.left},
      {"Country:", layout::kCountryBox.left - layout::kCountryLabel.left}};
  for (const auto* l : {&layout::kResultsLayout, &layout::kSearchLayout})
    for (std::size_t i = 0; i < l->fields.size(); ++i)
      captions.emplace_back(rows[i], l->fields[i].box_left - l->fields[i].label_left);
  QFont f = font();
  const auto fits = [&] {
    const QFontMetrics metrics(f);
    return std::all_of(captions.begin(), captions.end(), [&](const auto& c) {
      return metrics.horizontalAdvance(c.first) + 2 <= pixels_of_twips(c.second);
    });
  };
  while (!fits()) {
    if (f.pointSizeF() > 6)
      f.setPointSizeF(f.pointSizeF() - 0.5);
    else if (f.pixelSize() > 8)
      f.setPixelSize(f.pixelSize() - 1);
    else
      break;
  }
  setFont(f);
}

void ViewerWindow::build_controls() {
  const auto track = [this](QWidget* w, std::string name) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
    hover_sources_[w] = std::move(name);
  };

  cbTop_ = new QWidget(this);
  cbTop_->setObjectName("cbTop");
  cbTop_->setGeometry(to_pixels(layout::kCoolBar));
  cbTop_->setAutoFillBackground(true);
  track(cbTop_, "cbTop");

  prbWait_ = new QProgressBar(this);
  prbWait_->setObjectName("prbWait");
  prbWait_->setGeometry(to_pixels(layout::kProgressBar));
  prbWait_->setRange(0, 100);
  prbWait_->setTextVisible(false);
  prbWait_->hide();

  trvContacts_ = new ResultsTree(this);
  trvContacts_->setObjectName("trvContacts");
  trvContacts_->setGeometry(to_pixels({0, layout::kPaneTop, layout::kTreeWidth, layout::kTreeHeight}));
  trvContacts_->set_node_click_handler([this](const NodeDetails& details) { node_clicked(details); });
  track(trvContacts_, "trvContacts");
  track(trvContacts_->viewport(), "trvContacts");

  fraRolvane_ = new QGroupBox(this);
  fraRolvane_->setObjectName("fraRolvane");
  fraRolvane_->setGeometry(to_pixels({0, layout::kPaneTop, layout::kFrameWidth, layout::kFrameHeight}));
  track(fraRolvane_, "fraRolvane");

  const auto label = [&](const char* name, const char* caption, const TwipsRect& rect) {
    auto* l = new QLabel(caption, fraRolvane_);
    l->setObjectName(name);
    l->setGeometry(to_pixels(rect));
    return l;
  };
  const auto box = [&](const char* name, const TwipsRect& rect) {
    auto* e = new QLineEdit(fraRolvane_);
    e->setObjectName(name);
    e->setGeometry(to_pixels(rect));
    return e;
  };
  lblFirstName_ = label("lblFirstName", "First Name:", layout::kFirstNameLabel);
  txtFirstName_ = box("txtFirstName", layout::kFirstNameBox);
  txtFirstName_->installEventFilter(this);
  lblLastName_ = label("lblLastName", "Last Name:", layout::kLastNameLabel);
  txtLastName_ = box("txtLastName", layout::kLastNameBox);
  lblComany_ = label("lblComany", "Company:", layout::kCompanyLabel);
  txtCompany_ = box("txtCompany", layout::kCompanyBox);
  lblStreet_ = label("lblStreet", "Street:", {});
  txtStreet_ = box("txtStreet", {});
  lblCity_ = label("lblCity", "City:", {});
  txtCity_ = box("txtCity", {});
  lblState_ = label("lblState", "State/Prov:", {});
  txtState_ = box("txtState", {});
  lblPostalZip_ = label("lblPostalZip", "Postal/Zip:", {});
  txtPostal_ = box("txtPostal", {});
  lblPhone_ = label("lblPhone", "Phone:", {});
  txtPhone_ = box("txtPhone", {});
  label("lblCountry", "Country:", layout::kCountryLabel);
  txtCountry_ = box("txtCountry", layout::kCountryBox);
  for (auto* w : std::initializer_list<QWidget*>{txtCountry_, txtPhone_, txtPostal_, lblPostalZip_, txtState_, lblState_})
    track(w, from_qt(w->objectName()));

  // The state picker: an arrow beside the state field that takes its look from three hidden images.
  const auto image = [&](const char* name, const QPixmap& pixmap) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setPixmap(pixmap);
    l->hide();
    return l;
  };
  imgNormal_ = image("imgNormal", arrow_image(palette().color(QPalette::Button)));
  imgOver_ = image("imgOver", arrow_image(palette().color(QPalette::Light), QColor(0x2b, 0x57, 0x9a)));
  imgPress_ = image("imgPress", arrow_image(palette().color(QPalette::Mid), Qt::white));
  picDropDown_ = new QToolButton(fraRolvane_);
  picDropDown_->setObjectName("picDropDown");
  picDropDown_->setAutoRaise(true);
  picDropDown_->setIcon(imgNormal_->pixmap());
  picDropDown_->setIconSize(imgNormal_->pixmap().size());
  picDropDown_->setFocusPolicy(Qt::NoFocus);
  picDropDown_->setMouseTracking(true);
  picDropDown_->installEventFilter(this);
  connect(picDropDown_, &QToolButton::clicked, this, [this] { open_state_list(); });

  lstStates_ = new QListWidget(this);
  lstStates_->setObjectName("lstStates");
  lstStates_->hide();
  lstStates_->installEventFilter(this);
  track(lstStates_, "lstStates");
  track(lstStates_->viewport(), "lstStates");
  connect(lstStates_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { state_picked(lstStates_->row(item)); });
  // Enter or a double click on an entry picks it too. (Not every change of the current entry: the
  // list makes its first entry current as soon as it takes the focus.)
  connect(lstStates_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { state_picked(lstStates_->row(item)); });

  // Hover buttons with their caption labels (and arrows) laid over them.
  const auto hover = [&](const char* name, const TwipsRect& rect, QWidget* parent, const char* tooltip) {
    auto* b = new HoverButton(parent);
    b->setObjectName(name);
    b->setGeometry(to_pixels(rect));
    if (tooltip) b->setToolTip(tooltip);
    track(b, name);
    return b;
  };
  const auto overlay_label = [&](HoverButton* button, const char* name, const char* caption, int left) {
    auto* l = new QLabel(caption, button);
    l->setObjectName(name);
    l->setBuddy(button);
    l->setGeometry(left, 0, button->width() - left - 18, button->height());
    l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    l->setMouseTracking(true);
    l->installEventFilter(this);
    overlays_[l] = button;
  };
  const auto overlay_arrow = [&](HoverButton* button, const char* name) {
    auto* l = new QLabel(button);
    l->setObjectName(name);
    l->setPixmap(arrow_image(Qt::transparent));
    l->setGeometry(button->width() - 18, (button->height() - 19) / 2, 16, 19);
    l->setMouseTracking(true);
    l->installEventFilter(this);
    overlays_[l] = button;
  };
  cmdAction_ = hover("cmdAction", layout::kActionButton, cbTop_, nullptr);
  overlay_label(cmdAction_, "lblAction", "&Action", 8);
  overlay_arrow(cmdAction_, "imgDown");
  connect(cmdAction_, &QAbstractButton::clicked, this, [this] {
    mnuRightClick_->popup(mapToGlobal(cmdAction_->mapTo(this, QPoint(0, cmdAction_->height()))));
  });

  cmdSearch_ = hover("cmdSearch", layout::kSearchButton, this, "Search actions");
  overlay_label(cmdSearch_, "lblSearch", "&Search", 26);
  overlay_arrow(cmdSearch_, "imgSearchDown");
  connect(cmdSearch_, &QAbstractButton::clicked, this, [this] { search_button_clicked(); });
  cmdClear_ = hover("cmdClear", layout::kClearButton, this, "Clear all search fields");
  overlay_label(cmdClear_, "lblClear", "&Clear", 26);
  connect(cmdClear_, &QAbstractButton::clicked, this, [this] { clear_fields(); });
  cmdBack_ = hover("cmdBack", layout::kBackButton, this, "Back to the search results");
  overlay_label(cmdBack_, "lblGoBack", "&Back", 26);
  connect(cmdBack_, &QAbstractButton::clicked, this, [this] { return_to_results_layout(); });
  cmdMoreInfo_ = hover("cmdMoreInfo", layout::kMoreInfoButton, this, "View more info for this contact");
  overlay_label(cmdMoreInfo_, "lblMoreInfo", "&More Info", 8);
  connect(cmdMoreInfo_, &QAbstractButton::clicked, this, [this] {
    if (const auto it = commands_.find("MoreInfo"); it != commands_.end() && it->second) it->second();
  });

  // The default button sits outside the visible area: it only gives the Enter key its meaning.
  cmdDefault_ = new QPushButton("Default", this);
  cmdDefault_->setObjectName("cmdDefault");
  cmdDefault_->setGeometry(-200, -200, 75, 25);
  cmdDefault_->setDefault(true);
  cmdDefault_->setProperty("Tag", QString());
  cmdDefault_->setFocusPolicy(Qt::NoFocus);
  connect(cmdDefault_, &QPushButton::clicked, this, [this] { default_pressed(); });

  WebBrowser1_ = new WebPane(this);
  WebBrowser1_->setObjectName("WebBrowser1");
  WebBrowser2_ = new WebPane(this);
  WebBrowser2_->setObjectName("WebBrowser2");
  for (WebPane* pane : {WebBrowser1_, WebBrowser2_}) pane->set_quiet_failures(true);
  WebBrowser2_->setGeometry(to_pixels(layout::kBanner));
  // The map shares the advertisement pane's column; it starts small and hidden.
  ucGlimmet_ = new glimmet::UserControl1(this);
  ucGlimmet_->setObjectName("ucGlimmet");
  ucGlimmet_->setGeometry(to_pixels({MapPanel::kResultsLayoutLeft, MapPanel::kSmallTop, MapPanel::kSmallWidth,
                                     MapPanel::kSmallHeight}));
  ucGlimmet_->hide();
  imgMap_ = new QLabel(this);
  imgMap_->setObjectName("imgMap");
  imgMap_->setToolTip("Click here to display map.");
  imgMap_->hide();
  lstStates_->raise();
}

void ViewerWindow::build_toolbar() {
  Toolbar1_ = new ViewerToolbar(cbTop_);
  Toolbar1_->setObjectName("Toolbar1");
  Toolbar1_->setGeometry(to_pixels(layout::kToolbar));
  Toolbar1_->setIconSize(QSize(16, 16));
  Toolbar1_->setMouseTracking(true);
  Toolbar1_->installEventFilter(this);
  hover_sources_[Toolbar1_] = "Toolbar1";
  for (const auto& b : kToolbarButtons) {
    if (b.separator_before) Toolbar1_->addSeparator();
    auto* action = Toolbar1_->addAction(QIcon(toolbar_image(b.glyph, b.colour)), QString());
    action->setObjectName(to_qt(b.key));
    action->setToolTip(to_qt(b.tooltip));
    action->setProperty("Tag", to_qt(b.key));
    connect(action, &QAction::triggered, this, [this, key = std::string(b.key)] { toolbar_command(key); });
    if (auto* w = Toolbar1_->widgetForAction(action)) {
      w->setMouseTracking(true);
      w->installEventFilter(this);
      hover_sources_[w] = "Toolbar1";
    }
  }
}

void ViewerWindow::build_menus() {
  const auto entry = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> run) {
    auto* action = menu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, std::move(run));
    return action;
  };
  const auto dispatch = [this](const char* key) { return [this, key] { toolbar_command(key); }; };
  const auto command = [this](const char* key) {
    return [this, key] {
      if (const auto it = commands_.find(key); it != commands_.end() && it->second) it->second();
    };
  };

  mnuRightClick_ = new QMenu(this);
  mnuRightClick_->setObjectName("mnuRightClick");
  entry(mnuRightClick_, "mnuInsert", "&Insert in Word", command("kInsert"));
  entry(mnuRightClick_, "mnuAddOutlook", "&Add to Outlook Contacts", command("kAddContact"));
  entry(mnuRightClick_, "mnuDisplayMap", "&Display Map", dispatch("kGetMap"));
  mnuRightClick_->addSeparator();
  entry(mnuRightClick_, "mnuResidentialSearch", "Perform &Residential Search", dispatch("kSearch"));
  entry(mnuRightClick_, "mnuBusinessSearch", "Perform &Business Search", dispatch("kSearchBus"));
  entry(mnuRightClick_, "mnuOptions", "&Options", dispatch("kOptions"));
  mnuRightClick_->addSeparator();
  auto* create = mnuRightClick_->addMenu("&Create");
  create->setObjectName("mnuCreate");
  create->menuAction()->setObjectName("mnuCreateEntry");
  entry(create, "mnuEmail", "&E-Mail", dispatch("kEmail"));
  entry(create, "mnuLetter", "&Letter", dispatch("kLetter"));
  entry(create, "mnuFax", "&Fax", dispatch("kFax"));
  entry(create, "mnuMemo", "&Memo", dispatch("kMemo"));
  entry(create, "mnuEnvelope", "En&velope", dispatch("kEnvelope"));
  entry(create, "mnuLabel", "La&bel", dispatch("kLabel"));

  mnuSearchMenu_ = new QMenu(this);
  mnuSearchMenu_->setObjectName("mnuSearchMenu");
  const char* captions[kSearchKinds] = {"&Search By Name", "Search By &Phone Number", "Search By &Address",
                                         "&Neighbourhood Lookup"};
  for (int i = 0; i < kSearchKinds; ++i) {
    const std::string name = "mnuSearch(" + std::to_string(i) + ")";
    mnuSearch_[static_cast<std::size_t>(i)] = entry(mnuSearchMenu_, name.c_str(), captions[i],
                                                    [this, i] { run_search(static_cast<SearchKind>(i)); });
  }
  mnuSearchMenu_->addSeparator();
  entry(mnuSearchMenu_, "mnuCancelSearch", "&Cancel Search", [this] { cancel_search(); });
}

// Start-up: the advertisement panes, the state list, the results layout. Each step may fail alone.
void ViewerWindow::start_up() {
  automation::resume_next(
      [&] {
        ucGlimmet_->hide();
        WebBrowser1_->show();
      },
      [&] { WebBrowser1_->Navigate(advertisement_setting("AdvertisementURL", "/Medium_RectAd.htm")); },
      [&] { WebBrowser2_->Navigate(advertisement_setting("BannerURL", "/BannerAd.htm")); },
      [&] {
        filling_states_ = true;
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

int ViewerWindow::show_modal() {
  setWindowModality(Qt::ApplicationModal);
  // Hiding a modal window ends its loop. A command that sets the window aside for a while (the
  // companion's install offer) shows it again: a window still up when the loop ends was not closed.
  QPointer<ViewerWindow> self(this);
  int result = exec();
  while (self && isVisible()) result = exec();
  return result;
}

void ViewerWindow::set_command(std::string key, std::function<void()> command) {
  commands_[std::move(key)] = std::move(command);
}

// ----- activation ---------------------------------------------------------------------------

bool ViewerWindow::event(QEvent* e) {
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
  if (activating_ || !isVisible()) return;
  activating_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{activating_};

  if (!trvContacts_->build_if_empty()) return;
  if (gSelectionType == static_cast<std::int32_t>(SelectionType::ShowOptions) && !gOptionsShown)
    toolbar_command("kOptions");
  if (!bSearchUI) return;
  if (enSearchUI == static_cast<std::int32_t>(SearchType::SearchResidential)) {
    std::string first, last;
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
    toolbar_command("kSearchBus");
    txtCompany_->setText(to_qt(sSearchName));
  }
  txtState_->setText(to_qt(sSearchState));
  bSearchUI = false;
}

// ----- toolbar and layouts --------------------------------------------------------------------

void ViewerWindow::toolbar_command(std::string_view key) {
  if (key == "kSearch" || key == "kSearchBus") {
    const bool residential = key == "kSearch";
    run_step([&] {
      if (auto* button = static_cast<ViewerToolbar*>(Toolbar1_)->button(key))
        cmdSearch_->set_picture(button->icon().pixmap(16, 16));
    });
    bResidentialSearch = residential;
    open_search_layout();
  } else if (key == "kOptions") {
    gOptionsShown = true;
    run_step([] { OptionsDialog::show_modal(); });
  } else if (key == "kHelp") {
    ui::current().message_box("Help not available in Pre-Release.", kMessageTitle, ui::Icon::Information,
                              ui::Buttons::Ok);
  } else if (const auto it = commands_.find(key); it != commands_.end() && it->second) {
    it->second();
  }
}

void ViewerWindow::place_layout(bool search) {
  const layout::Layout& l = search ? layout::kSearchLayout : layout::kResultsLayout;
  const auto move_left = [](QWidget* w, int left) { w->move(pixels_of_twips(left), w->y()); };
  move_left(trvContacts_, l.tree_left);
  fraRolvane_->move(pixels_of_twips(l.panes_left), fraRolvane_->y());
  const QRect advert = to_pixels({l.panes_left, layout::kAdvertTop, layout::kFrameWidth, layout::kAdvertHeight});
  for (QWidget* pane : std::initializer_list<QWidget*>{WebBrowser1_, imgMap_}) pane->setGeometry(advert);
  // The map keeps its size and top (small or zoomed): only its column moves.
  move_left(ucGlimmet_, l.panes_left);
  const std::array<std::pair<QLabel*, QLineEdit*>, 5> rows{
      {{lblStreet_, txtStreet_}, {lblCity_, txtCity_}, {lblState_, txtState_}, {lblPostalZip_, txtPostal_},
       {lblPhone_, txtPhone_}}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& f = l.fields[i];
    rows[i].first->setGeometry(to_pixels({f.label_left, f.label_top, f.box_left - f.label_left, layout::kLabelHeight}));
    rows[i].second->setGeometry(to_pixels({f.box_left, f.box_top, f.box_width, layout::kBoxHeight}));
  }
  // The arrow sits at the state field's right end (only the search form shows it).
  picDropDown_->setGeometry(txtState_->geometry().right() + 1, txtState_->y(), pixels_of_twips(layout::kDropDownWidth),
                            txtState_->height());
}

void ViewerWindow::open_search_layout() {
  automation::resume_next(
      [&] { cmdDefault_->setProperty("Tag", to_qt(kSearchTag)); }, [&] { fraRolvane_->setTitle(QString()); },
      [&] {
        lblComany_->setVisible(!bResidentialSearch);
        txtCompany_->setVisible(!bResidentialSearch);
        for (QWidget* w : {static_cast<QWidget*>(lblFirstName_), static_cast<QWidget*>(txtFirstName_),
                           static_cast<QWidget*>(lblLastName_), static_cast<QWidget*>(txtLastName_)})
          w->setVisible(bResidentialSearch);
      },
      [&] {
        cmdBack_->show();
        picDropDown_->show();
        cmdMoreInfo_->hide();
        trvContacts_->setEnabled(false);
      },
      [&] { place_layout(true); },
      [&] {
        cmdSearch_->show();
        cmdClear_->show();
      },
      [&] {
        if (!txtFirstName_->isHidden()) txtFirstName_->setFocus();
        if (!txtCompany_->isHidden()) txtCompany_->setFocus();
        update();
      });
}

void ViewerWindow::return_to_results_layout() {
  automation::resume_next(
      [&] { cmdDefault_->setProperty("Tag", QString()); },
      [&] {
        cmdMoreInfo_->show();
        for (QWidget* w : std::initializer_list<QWidget*>{picDropDown_, cmdBack_, cmdSearch_, cmdClear_, lblFirstName_,
                                                         txtFirstName_, lblLastName_, txtLastName_, lblComany_,
                                                         txtCompany_})
          w->hide();
        lstStates_->hide();
      },
      [&] { place_layout(false); },
      [&] {
        trvContacts_->setEnabled(true);
        trvContacts_->NodeClick(trvContacts_->selected_node());
        update();
      });
}

bool ViewerWindow::search_layout_shown() const { return cmdDefault_->property("Tag").toString() == to_qt(kSearchTag); }

void ViewerWindow::node_clicked(const NodeDetails& d) {
  automation::resume_next(
      [&] { fraRolvane_->setTitle(to_qt(d.caption)); },
      [&] {
        const std::pair<QLineEdit*, const std::optional<std::string>*> fields[] = {
            {txtFirstName_, &d.first_name}, {txtLastName_, &d.last_name}, {txtCompany_, &d.company},
            {txtStreet_, &d.street},        {txtCity_, &d.city},           {txtState_, &d.state},
            {txtPostal_, &d.postal},        {txtPhone_, &d.phone},         {txtCountry_, &d.country}};
        for (const auto& [box, value] : fields)
          if (*value) box->setText(to_qt(**value));
      },
      [&] { navigate_advertisements("/TestAd.htm"); });
}

void ViewerWindow::navigate_advertisements(std::string_view advertisement_default) {
  automation::resume_next([&] { ucGlimmet_->hide(); },
                          [&] { WebBrowser1_->Navigate(advertisement_setting("AdvertisementURL", advertisement_default)); },
                          [&] { WebBrowser2_->Navigate(advertisement_setting("BannerURL", "/BannerAd.htm")); },
                          [&] { WebBrowser1_->show(); });
}

// ----- small handlers -------------------------------------------------------------------------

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
  if (watched == txtFirstName_ && type == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(e)->text();
    if (text == "." || text == ",") return true;
  }
  if (watched == lstStates_ && type == QEvent::FocusOut) lstStates_->hide();

  if (const auto it = overlays_.find(watched); it != overlays_.end()) {
    HoverButton* button = it->second;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove) {
      const auto* m = static_cast<QMouseEvent*>(e);
      const QPointF at = m->position() * forms::kTwipsPerPixel;
      const auto buttons = type == QEvent::MouseButtonPress ? button_code(m->button()) : button_code(m->buttons());
      if (type == QEvent::MouseButtonPress)
        button->mouse_down(buttons, shift_code(m->modifiers()), at.x(), at.y());
      else
        button->mouse_move(buttons, shift_code(m->modifiers()), at.x(), at.y());
      return true;
    }
    if (type == QEvent::MouseButtonRelease) {
      const auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(m->position().toPoint()))
        button->press();
      return true;
    }
    return false;
  }

  if (watched == picDropDown_) {
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return false;
    const auto* m = static_cast<QMouseEvent*>(e);
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) picDropDown_->setIcon(imgPress_->pixmap());
    if (type == QEvent::MouseMove && !(m->buttons() & Qt::LeftButton)) picDropDown_->setIcon(imgOver_->pixmap());
    return false;
  }

  if (type == QEvent::MouseMove) {
    const auto it = hover_sources_.find(watched);
    auto* over = qobject_cast<QWidget*>(watched);
    // A move that a child ignored travels on to its parents: it belongs to the child, not to them.
    if (it != hover_sources_.end() && over && !over->childAt(static_cast<QMouseEvent*>(e)->position().toPoint())) {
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

// ----- searching ------------------------------------------------------------------------------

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

  if (const auto message = status_message(kind_of_status, kind, fields)) {
    if (kind_of_status != results::Status::Empty) set_progress(100);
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
  finish();
}

// ----- automation -----------------------------------------------------------------------------

automation::ObjectPtr ViewerWindow::automation_object() {
  class Object : public forms::FormObject {
   public:
    explicit Object(ViewerWindow* window) : FormObject(window) {}
    Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
      auto& w = static_cast<ViewerWindow&>(*widget());
      const bool put = kind == CallKind::PropertyPut && args.size() == 1;
      if (same_name(member, "ContactsList")) {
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
      if (same_name(member, "bResidentialSearch")) return w.bResidentialSearch;
      if (same_name(member, "Searching")) return w.searching();
      if (same_name(member, "Form_Activate")) return w.form_activate(), Variant();
      return FormObject::invoke(member, kind, args);
    }
  };
  return std::make_shared<Object>(this);
}

}  // namespace dovetrace::viewer
