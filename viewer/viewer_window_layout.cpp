// The viewer window's controls and its two layouts: the results beside the detail frame, and the
// search form beside the disabled tree.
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

using forms::pixels_of_twips;
using forms::to_pixels;
using forms::TwipsRect;

// A small downward arrow: the menus' buttons show one, the state picker one on each of its looks.
QPixmap arrow_image(const QColor& background, const QColor& arrow = Qt::black, QSize size = {16, 19}) {
  // The pixmap is filled first, so the background shows around the triangle. A transparent fill
  // gives a bare arrow for the overlays.
  QPixmap pixmap(size);
  pixmap.fill(background);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(arrow);
  // Without a pen only the brush draws, so the triangle has no outline.
  p.setPen(Qt::NoPen);
  // The triangle is 8 wide and 5 tall around the centre. For the default 16×19 pixmap, cx is 8 and
  // cy is 9.5, giving points (4, 7.5), (12, 7.5) and (8, 12.5).
  const double cx = size.width() / 2.0, cy = size.height() / 2.0;
  const QPointF points[] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3}};
  p.drawPolygon(points, 3);
  return pixmap;
}

}  // namespace


// The designed positions leave each caption a fixed width; a desktop font wider than the one they
// were designed for would cut captions short, so the window's font steps down until they all fit.
void ViewerWindow::fit_font() {
  // The five row captions are indexed by field position, in the same order that place_layout
  // assigns the rows.
  const char* rows[] = {"Street:", "City:", "State/Prov:", "Postal/Zip:", "Phone:"};
  // Each caption's allowed width is the twips gap from its label's left edge to its box's left
  // edge.
  std::vector<std::pair<QString, int>> captions = {
      {"First Name:", layout::kFirstNameBox.left - layout::kFirstNameLabel.left},
      {"Last Name:", layout::kLastNameBox.left - layout::kLastNameLabel.left},
      {"Company:", layout::kCompanyBox.left - layout::kCompanyLabel.left},
      {"Country:", layout::kCountryBox.left - layout::kCountryLabel.left}};
  // Both layouts add their row gaps, because the rows sit differently in each; the narrowest gap
  // decides.
  for (const auto* l : {&layout::kResultsLayout, &layout::kSearchLayout})
    for (std::size_t i = 0; i < l->fields.size(); ++i)
      captions.emplace_back(rows[i], l->fields[i].box_left - l->fields[i].label_left);
  QFont f = font();
  const auto fits = [&] {
    const QFontMetrics metrics(f);
    return std::all_of(captions.begin(), captions.end(), [&](const auto& c) {
      // Each caption keeps 2 pixels of slack: a gap of 60 pixels allows an advance of at most 58.
      return metrics.horizontalAdvance(c.first) + 2 <= pixels_of_twips(c.second);
    });
  };
  // A point-sized font steps down half a point while it is above 6 points. A pixel-sized font has
  // pointSizeF of -1 and steps down one pixel while it is above 8. At either floor the loop stops,
  // even if some captions still do not fit.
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
  // Registers a hover source: mouse tracking delivers moves with no button held, and eventFilter
  // reports them under the given name.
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
  // The viewport receives the moves over the items, so it is tracked under the tree's name too.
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
  // Lets eventFilter drop "." and "," keystrokes in this field.
  txtFirstName_->installEventFilter(this);
  lblLastName_ = label("lblLastName", "Last Name:", layout::kLastNameLabel);
  txtLastName_ = box("txtLastName", layout::kLastNameBox);
  lblComany_ = label("lblComany", "Company:", layout::kCompanyLabel);
  txtCompany_ = box("txtCompany", layout::kCompanyBox);
  // The five row fields get empty rects here; place_layout positions them for the current layout.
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
  // Only these frame fields are tracked, each under its object name, which is the key hover_reset
  // looks up.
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
  // The picker's three looks are kept as hidden labels; eventFilter and hover_reset copy their
  // pixmaps into the button's icon.
  imgNormal_ = image("imgNormal", arrow_image(palette().color(QPalette::Button)));
  imgOver_ = image("imgOver", arrow_image(palette().color(QPalette::Light), QColor(0x2b, 0x57, 0x9a)));
  imgPress_ = image("imgPress", arrow_image(palette().color(QPalette::Mid), Qt::white));
  picDropDown_ = new QToolButton(fraRolvane_);
  picDropDown_->setObjectName("picDropDown");
  picDropDown_->setAutoRaise(true);
  picDropDown_->setIcon(imgNormal_->pixmap());
  picDropDown_->setIconSize(imgNormal_->pixmap().size());
  // The picker never takes focus away from the fields.
  picDropDown_->setFocusPolicy(Qt::NoFocus);
  picDropDown_->setMouseTracking(true);
  picDropDown_->installEventFilter(this);
  connect(picDropDown_, &QToolButton::clicked, this, [this] { open_state_list(); });

  lstStates_ = new QListWidget(this);
  lstStates_->setObjectName("lstStates");
  lstStates_->hide();
  // The filter hides the list when it loses focus.
  lstStates_->installEventFilter(this);
  track(lstStates_, "lstStates");
  track(lstStates_->viewport(), "lstStates");
  // The row passed on counts "All States" as row 0.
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
  // The label runs from left to 18 pixels short of the button's right edge, leaving room for the
  // arrow. A 100-pixel button with left 26 gets a 56-pixel label. eventFilter forwards the label's
  // events to the button through overlays_.
  const auto overlay_label = [&](HoverButton* button, const char* name, const char* caption, int left) {
    auto* l = new QLabel(caption, button);
    l->setObjectName(name);
    // The buddy makes the label's & shortcut focus the button.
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
    // The 16×19 arrow sits 2 pixels in from the right edge, vertically centred: a 25-pixel-high
    // button puts it at y = (25 − 19) / 2 = 3.
    l->setGeometry(button->width() - 18, (button->height() - 19) / 2, 16, 19);
    l->setMouseTracking(true);
    l->installEventFilter(this);
    overlays_[l] = button;
  };
  cmdAction_ = hover("cmdAction", layout::kActionButton, cbTop_, nullptr);
  overlay_label(cmdAction_, "lblAction", "&Action", 8);
  overlay_arrow(cmdAction_, "imgDown");
  // The menu pops up at the button's bottom-left corner. mapTo converts from the cool bar child to
  // window coordinates before mapToGlobal.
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
    // The click does something only when another part has plugged a command in under "MoreInfo";
    // otherwise it does nothing.
    if (const auto it = commands_.find("MoreInfo"); it != commands_.end() && it->second) it->second();
  });

  // The default button sits outside the visible area: it only gives the Enter key its meaning.
  cmdDefault_ = new QPushButton("Default", this);
  cmdDefault_->setObjectName("cmdDefault");
  // The off-screen geometry keeps the button unseen while it stays the default button.
  cmdDefault_->setGeometry(-200, -200, 75, 25);
  cmdDefault_->setDefault(true);
  // Tag is the layout marker that search_layout_shown reads; empty means the results layout.
  cmdDefault_->setProperty("Tag", QString());
  cmdDefault_->setFocusPolicy(Qt::NoFocus);
  connect(cmdDefault_, &QPushButton::clicked, this, [this] { default_pressed(); });

  WebBrowser1_ = new WebPane(this);
  WebBrowser1_->setObjectName("WebBrowser1");
  WebBrowser2_ = new WebPane(this);
  WebBrowser2_->setObjectName("WebBrowser2");
  for (WebPane* pane : {WebBrowser1_, WebBrowser2_}) pane->set_quiet_failures(true);
  // Only the banner gets its geometry here; place_layout sets WebBrowser1_ with the advertisement
  // column.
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
  // Raised last, so the state list draws above sibling controls created after it.
  lstStates_->raise();
}

// Only the horizontal positions of the tree, frame and map move. Their tops and sizes stay as
// build_controls set them, while the advertisement rect and the five rows are set in full.
void ViewerWindow::place_layout(bool search) {
  const layout::Layout& l = search ? layout::kSearchLayout : layout::kResultsLayout;
  const auto move_left = [](QWidget* w, int left) { w->move(pixels_of_twips(left), w->y()); };
  move_left(trvContacts_, l.tree_left);
  fraRolvane_->move(pixels_of_twips(l.panes_left), fraRolvane_->y());
  const QRect advert = to_pixels({l.panes_left, layout::kAdvertTop, layout::kFrameWidth, layout::kAdvertHeight});
  // The advertisement pane and the map image share one rect.
  for (QWidget* pane : std::initializer_list<QWidget*>{WebBrowser1_, imgMap_}) pane->setGeometry(advert);
  // The map keeps its size and top (small or zoomed): only its column moves.
  move_left(ucGlimmet_, l.panes_left);
  const std::array<std::pair<QLabel*, QLineEdit*>, 5> rows{
      {{lblStreet_, txtStreet_}, {lblCity_, txtCity_}, {lblState_, txtState_}, {lblPostalZip_, txtPostal_},
       {lblPhone_, txtPhone_}}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& f = l.fields[i];
    // The label width is the gap up to its box, the same gap fit_font measured.
    rows[i].first->setGeometry(to_pixels({f.label_left, f.label_top, f.box_left - f.label_left, layout::kLabelHeight}));
    rows[i].second->setGeometry(to_pixels({f.box_left, f.box_top, f.box_width, layout::kBoxHeight}));
  }
  // The arrow sits at the state field's right end (only the search form shows it).
  picDropDown_->setGeometry(txtState_->geometry().right() + 1, txtState_->y(), pixels_of_twips(layout::kDropDownWidth),
                            txtState_->height());
}

void ViewerWindow::open_search_layout() {
  // Each step runs even when an earlier one throws. The Tag is set first, so search_layout_shown
  // reports the search layout even if later steps fail.
  automation::resume_next(
      [&] { cmdDefault_->setProperty("Tag", to_qt(kSearchTag)); }, [&] { fraRolvane_->setTitle(QString()); },
      [&] {
        // bResidentialSearch shows either the name fields or the company field, and hides the
        // other set.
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
        // The disabled tree cannot deliver node clicks that would overwrite the search fields.
        trvContacts_->setEnabled(false);
      },
      [&] { place_layout(true); },
      [&] {
        cmdSearch_->show();
        cmdClear_->show();
      },
      [&] {
        // Only one of the two is shown, so at most one setFocus applies.
        if (!txtFirstName_->isHidden()) txtFirstName_->setFocus();
        if (!txtCompany_->isHidden()) txtCompany_->setFocus();
        update();
      });
}

void ViewerWindow::return_to_results_layout() {
  // Undoes open_search_layout and also hides the state list, which may still be open.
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
        // Replays a click on the selected node, so the frame shows that node's details again in
        // place of the typed search text.
        trvContacts_->NodeClick(trvContacts_->selected_node());
        update();
      });
}

// Matches the Tag set by open_search_layout; start_up and return_to_results_layout clear it.
bool ViewerWindow::search_layout_shown() const { return cmdDefault_->property("Tag").toString() == to_qt(kSearchTag); }


}  // namespace dovetrace::viewer
