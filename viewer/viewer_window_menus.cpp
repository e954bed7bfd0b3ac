// The viewer window's toolbar, its pop-up menus and the dispatcher that both of them (and the
// activation) use.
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

using automation::run_step;
using forms::to_pixels;

// One toolbar button. Its key becomes the action's object name and its "Tag" property, and it is
// what toolbar_command receives when the button is pressed. The glyph and colour draw the icon,
// and separator_before puts a separator ahead of the button.
struct ToolbarButton {
  std::string_view key;
  std::string_view tooltip;
  QChar glyph;
  QColor colour;
  bool separator_before = false;
};

// The order here is the toolbar's order. Separators are not counted among the buttons, so it is
// also the 1-based order scripts use with Buttons(index): kInsert is 1 and kHelp is 13. Four
// entries start a new group, which gives five groups.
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
  // The tile is 16×16, the icon size build_toolbar sets, so it is shown unscaled. The transparent
  // fill keeps the corners outside the rounded rectangle see-through.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  // The half-pixel offset and 15-pixel size keep the antialiased edge of the tile inside the
  // 16-pixel image.
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont font = p.font();
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  // The glyph is centred in the whole tile, in 12-pixel bold white, over the coloured fill.
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(glyph));
  return pixmap;
}

}  // namespace

// The toolbar is a child of cbTop_, placed by the layout's twips geometry converted to pixels. The
// toolbar and each button widget get mouse tracking and this window's event filter, and are
// entered in hover_sources_ under "Toolbar1". Mouse moves over a button reach the button widget,
// not the toolbar.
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
    // The action has no text, so only the icon shows; the tooltip carries the description.
    auto* action = Toolbar1_->addAction(QIcon(toolbar_image(b.glyph, b.colour)), QString());
    action->setObjectName(to_qt(b.key));
    action->setToolTip(to_qt(b.tooltip));
    action->setProperty("Tag", to_qt(b.key));
    // Every button goes through toolbar_command. That function handles search, options and help
    // itself and looks any other key up in commands_.
    connect(action, &QAction::triggered, this, [this, key = std::string(b.key)] { toolbar_command(key); });
    // widgetForAction returns the tool button Qt made for this action. It is the widget that
    // receives mouse moves over the button, so it needs tracking and the filter as well.
    if (auto* w = Toolbar1_->widgetForAction(action)) {
      w->setMouseTracking(true);
      w->installEventFilter(this);
      hover_sources_[w] = "Toolbar1";
    }
  }
}

// Builds two pop-up menus. Right-click entries either run a key through toolbar_command (dispatch)
// or call commands_ directly (command). For kInsert and kAddContact the two routes reach the same
// entry, because toolbar_command only forwards those keys to commands_. Search-menu entries call
// run_search and cancel_search.
void ViewerWindow::build_menus() {
  const auto entry = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> run) {
    auto* action = menu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, std::move(run));
    return action;
  };
  const auto dispatch = [this](const char* key) { return [this, key] { toolbar_command(key); }; };
  // The lookup happens at click time, so a command registered with set_command after the menus are
  // built still runs. A missing or empty command makes the entry do nothing.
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
  // The submenu and its entry in the parent menu get separate object names, "mnuCreate" and
  // "mnuCreateEntry".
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
  // Caption i goes with SearchKind i, the value run_search receives when that entry is chosen.
  const char* captions[kSearchKinds] = {"&Search By Name", "Search By &Phone Number", "Search By &Address",
                                         "&Neighbourhood Lookup"};
  for (int i = 0; i < kSearchKinds; ++i) {
    // Entries are named "mnuSearch(0)", "mnuSearch(1)" and so on, 0-based, and each action is kept
    // in mnuSearch_ at the same index.
    const std::string name = "mnuSearch(" + std::to_string(i) + ")";
    mnuSearch_[static_cast<std::size_t>(i)] = entry(mnuSearchMenu_, name.c_str(), captions[i],
                                                    [this, i] { run_search(static_cast<SearchKind>(i)); });
  }
  mnuSearchMenu_->addSeparator();
  entry(mnuSearchMenu_, "mnuCancelSearch", "&Cancel Search", [this] { cancel_search(); });
}

// Replaces any earlier command under the same key. An empty function leaves the key doing nothing,
// since both lookups check it->second.
void ViewerWindow::set_command(std::string key, std::function<void()> command) {
  commands_[std::move(key)] = std::move(command);
}

// Routes a toolbar or menu key. The two search keys, kOptions and kHelp are handled here, other
// keys go to commands_, and a key with no command is ignored.
void ViewerWindow::toolbar_command(std::string_view key) {
  if (key == "kSearch" || key == "kSearchBus") {
    const bool residential = key == "kSearch";
    // Copies the pressed button's 16-pixel icon onto cmdSearch_. The lookup ignores case; if no
    // button has this key, the picture is left as it was.
    run_step([&] {
      if (auto* button = static_cast<ViewerToolbar*>(Toolbar1_)->button(key))
        cmdSearch_->set_picture(button->icon().pixmap(16, 16));
    });
    // kSearch sets residential; kSearchBus clears it.
    bResidentialSearch = residential;
    open_search_layout();
  } else if (key == "kOptions") {
    // The flag is set before the modal dialog is shown.
    gOptionsShown = true;
    run_step([] { OptionsDialog::show_modal(); });
  } else if (key == "kHelp") {
    ui::current().message_box("Help not available in Pre-Release.", kMessageTitle, ui::Icon::Information,
                              ui::Buttons::Ok);
  } else if (const auto it = commands_.find(key); it != commands_.end() && it->second) {
    // Runs the command registered with set_command for this key.
    it->second();
  }
}

}  // namespace dovetrace::viewer
