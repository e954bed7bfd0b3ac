/*
 * Builds and runs the options window, a two-tab dialog. Its controls are filled from the
 * application settings while it is constructed, and the settings are written back only when OK
 * succeeds. load and loaded keep a single instance through the form registry under kFormName;
 * show_modal runs that instance and deletes it afterwards, and the destructor drops the registry
 * entry. The General page edits display and search preferences and the insert template, and its
 * field list feeds the template by double click or by drag. The About page is filled from
 * deployment settings, and scripts reach the tab control through TabControlObject.
 */
#include "viewer/options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/forms/control_object.h"
#include "platform/forms/form_registry.h"
#include "platform/forms/scriptable.h"
#include "platform/registry/root.h"
#include "platform/ui/ui.h"
#include "records/text_rules.h"
#include "service/browser_launcher/browser_launcher.h"
#include "service/settings/catalogue.h"
#include "service/settings/registry_reader.h"
#include "service/settings/settings.h"

namespace dovetrace::viewer {
namespace {

using automation::AutomationError;
using automation::CallKind;
using automation::Variant;

// The settings sections: the main one, and the service subsection that holds the search result
// limit and the partner site.
constexpr std::string_view kSection = "Dovetrace";
constexpr std::string_view kServiceSection = "Dovetrace\\Bluemarrow";
constexpr std::string_view kSearchResultsKey = "NumberOfSearchResultsReturned";

QString to_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string get(std::string_view section, std::string_view key, std::string_view fallback) {
  return settings::GetSetting(settings::kApplication, section, key, fallback);
}
void save(std::string_view section, std::string_view key, std::string_view value) {
  settings::SaveSetting(settings::kApplication, section, key, value);
}
// About-page details are deployment data: settings whose defaults live in the catalogue.
std::string deployment(std::string_view section, std::string_view key) {
  auto catalogued = settings::find_store_setting(section, key);
  // The catalogue's default, or an empty string when the key has no catalogued default. It is both
  // the fallback for the read and the value used when the read fails.
  std::string fallback = catalogued && catalogued->default_value ? *catalogued->default_value : "";
  std::string value;
  if (!automation::run_step([&] { value = get(section, key, fallback); })) value = fallback;
  return value;
}

// The template is kept with CR LF line ends, as the insert command and the verbs expect; the text
// box shows them as plain line breaks.
std::string with_crlf(const QString& text) {
  std::string out;
  // Each line feed gets a carriage return before it, so "a\nb" is stored as "a\r\nb".
  for (char c : text.toStdString()) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
QString without_crlf(std::string_view text) {
  QString out = to_qt(text);
  // Only CR LF pairs are folded; a lone carriage return passes through into the box.
  out.replace("\r\n", "\n");
  return out;
}

// Sets the widget's object name and hands the widget back, so a control can be created, named and
// placed in one expression.
template <class Widget>
Widget* named(Widget* widget, std::string_view name) {
  widget->setObjectName(to_qt(name));
  return widget;
}

// The tab control SSTab1 for scripts: Tab (the page shown, 0-based), Tabs, TabCaption(i) and
// TabVisible(i), besides the members of every control.
class TabControl : public QTabWidget, public forms::Scriptable {
 public:
  using QTabWidget::QTabWidget;
  automation::ObjectPtr automation_object() override;
};

class TabControlObject : public forms::ControlObject {
 public:
  explicit TabControlObject(TabControl* tabs) : ControlObject(tabs) {}

  // Member names match without regard to case, so "tab" and "TAB" reach the same property. Names
  // not handled here, and puts to the read-only ones, fall through to the generic control members.
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    auto is = [&](std::string_view name) {
      return member.size() == name.size() &&
             std::equal(member.begin(), member.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
             });
    };
    auto& tabs = static_cast<QTabWidget&>(*widget());
    // Checks the argument count, then reads the first argument as a tab index that must lie in
    // 0..count-1. Either failure raises a script error before any tab is touched.
    auto index = [&](std::size_t count) {
      if (args.size() != count)
        throw AutomationError(automation::errors::kBadParamCount, "SSTab1", std::string(member) + ": wrong arguments");
      int i = args[0].to_int32();
      if (i < 0 || i >= tabs.count())
        throw AutomationError(forms::errors::kInvalidPropertyValue, "SSTab1", "Invalid property value");
      return i;
    };
    bool put = kind == CallKind::PropertyPut;
    if (is("Tab")) {
      if (!put) return Variant(std::int32_t{tabs.currentIndex()});
      tabs.setCurrentIndex(index(1));
      return {};
    }
    if (is("Tabs") && !put) return Variant(std::int32_t{tabs.count()});
    if (is("TabCaption") && !put) return Variant(tabs.tabText(index(1)).toStdString());
    if (is("TabVisible")) {
      // A read of TabVisible takes one argument and a write takes two. For example, TabVisible(1)
      // = False passes the index and the new state, so the index check expects two arguments
      // there.
      if (!put) return Variant(tabs.isTabVisible(index(1)));
      tabs.setTabVisible(index(2), args[1].to_bool());
      return {};
    }
    return ControlObject::invoke(member, kind, args);
  }
  using ControlObject::invoke;
};

automation::ObjectPtr TabControl::automation_object() { return std::make_shared<TabControlObject>(this); }

// The insert-template field list: its items drag out as text and are copied, never moved.
class FieldList : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  // The drag carries the first dragged item's text as plain text, so the template box receives the
  // field name itself.
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
    auto* mime = QListWidget::mimeData(items);
    if (mime && !items.isEmpty()) mime->setText(items.front()->text());
    return mime;
  }
  // Together with DragOnly on the list, items can only be copied out of it.
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
};

QLabel* label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // The text can be selected and copied but not edited.
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// A logo from a picture file the deployment names, else the name set large.
QLabel* logo(std::string_view name, const std::string& picture_file, QWidget* parent) {
  auto* l = new QLabel(parent);
  QPixmap pixmap;
  // An empty file name, or a file that fails to load, falls back to the text. A loaded picture is
  // scaled to 48 pixels high and keeps its proportions.
  if (!picture_file.empty() && pixmap.load(QString::fromStdString(picture_file))) {
    l->setPixmap(pixmap.scaledToHeight(48, Qt::SmoothTransformation));
  } else {
    QFont font = l->font();
    // The text logo is 1.6 times the label's default size, in bold.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    l->setFont(font);
    l->setText(to_qt(name));
  }
  return l;
}

}  // namespace

OptionsDialog* OptionsDialog::loaded() {
  // Null when no form is registered under the name, or when the registered form is not an
  // OptionsDialog.
  return dynamic_cast<OptionsDialog*>(forms::FormRegistry::instance().find(kFormName));
}

OptionsDialog* OptionsDialog::load() {
  if (auto* dialog = loaded()) return dialog;
  // The constructor registers the new dialog, so later calls return it.
  return new OptionsDialog();
}

void OptionsDialog::show_modal() {
  // A QPointer, so the delete after exec can tell whether the dialog still exists.
  QPointer<OptionsDialog> dialog = load();
  dialog->exec();
  delete dialog.data();  // unloads; nothing when a script already unloaded it
}

OptionsDialog::OptionsDialog() : QDialog(nullptr) {
  setObjectName(to_qt(kFormName));
  setWindowTitle(to_qt(kCaption));
  setMinimumWidth(440);

  tabs_ = named(new TabControl(this), "SSTab1");
  tabs_->addTab(general_page(), "General");
  tabs_->addTab(about_page(), "About");

  auto* ok = named(new QPushButton("&OK", this), "cmdOK");
  auto* cancel = named(new QPushButton("&Cancel", this), "cmdCancel");
  // OK is the default button, so Enter in the dialog triggers it.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addLayout(buttons);

  // Registered before Form_Load, so loaded() already finds the dialog while its settings are being
  // read.
  forms::FormRegistry::instance().add(std::string(kFormName), this);
  Form_Load();
}

OptionsDialog::~OptionsDialog() {
  // The entry is removed only if it still names this dialog, so another instance registered under
  // the name is left alone.
  if (loaded() == this) forms::FormRegistry::instance().remove(kFormName);
}

QWidget* OptionsDialog::general_page() {
  auto* page = new QWidget;

  auto* results_label = named(new QLabel("Max Search Results:", page), "lblSearchResults");
  search_results_ = named(new QComboBox(page), "cboSearchResults");
  // The offered limits; Form_Load may append a stored value that is not among them.
  for (auto item : {"50", "100", "200", "300"}) search_results_->addItem(item);
  auto* results_row = new QHBoxLayout;
  results_row->addWidget(results_label);
  results_row->addWidget(search_results_);
  results_row->addStretch();

  auto* display = named(new QGroupBox("Display By", page), "fraDisplayBy");
  last_name_first_ = named(new QRadioButton("LastName, FirstName", display), "optLNFN");
  first_name_first_ = named(new QRadioButton("FirstName LastName", display), "optFNLN");
  // The designed defaults. Form_Load keeps them when a setting cannot be read or holds the default
  // value.
  last_name_first_->setChecked(true);
  show_address_ = named(new QCheckBox("Show Street Address", display), "chkShowAddress");
  show_address_->setChecked(true);
  auto* display_grid = new QGridLayout(display);
  display_grid->addWidget(last_name_first_, 0, 0);
  display_grid->addWidget(named(new QLabel("ie. Smith, John", display), "lblLNFNHint"), 0, 1);
  display_grid->addWidget(first_name_first_, 1, 0);
  display_grid->addWidget(named(new QLabel("ie. John Smith", display), "lblFNLNHint"), 1, 1);
  display_grid->addWidget(show_address_, 2, 0, 1, 2);

  updates_ = named(new QCheckBox("Automatically Check For Updates", page), "chkUpdates");
  updates_->setChecked(true);

  auto* format = named(new QGroupBox("Word Insert Format", page), "fraInsertFormat");
  fields_ = named(new FieldList(format), "lstFields");
  for (auto field : kFields) fields_->addItem(to_qt(field));
  fields_->setToolTip("Double Click or Drag and Drop desired field.");
  fields_->setDragEnabled(true);
  // With DragOnly and the copy-only FieldList, the list stays intact when an item is dropped into
  // the template.
  fields_->setDragDropMode(QAbstractItemView::DragOnly);
  fields_->setDefaultDropAction(Qt::CopyAction);
  fields_->setMaximumWidth(110);
  connect(fields_, &QListWidget::itemDoubleClicked, this, [this] { paste_selected_field(); });
  insert_format_ = named(new QTextEdit(format), "txtInsertFormat");
  // Plain text only, so drops and pastes bring no formatting into the template.
  insert_format_->setAcceptRichText(false);
  insert_format_->setAcceptDrops(true);
  insert_format_->setToolTip("Arrange Fields to your desired format.");
  auto* format_row = new QHBoxLayout(format);
  format_row->addWidget(fields_);
  format_row->addWidget(insert_format_);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(results_row);
  layout->addWidget(display);
  layout->addWidget(updates_);
  // The insert-format group takes the spare height when the dialog grows.
  layout->addWidget(format, 1);
  return page;
}

QWidget* OptionsDialog::about_page() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);

  auto* logos = new QHBoxLayout;
  // The product logo falls back to the product name, and the partner logo to the PartnerName
  // setting, which may itself be empty.
  logos->addWidget(named(logo("Dovetrace", deployment(kSection, "ProductLogo"), page), "imgProductLogo"));
  logos->addStretch();
  logos->addWidget(
      named(logo(deployment(kSection, "PartnerName"), deployment(kSection, "PartnerLogo"), page), "imgPartnerLogo"));
  layout->addLayout(logos);

  product_version_ = named(new QLabel(page), "lblProductVersion");
  QFont bold = product_version_->font();
  bold.setBold(true);
  product_version_->setFont(bold);
  layout->addWidget(product_version_);

  // One block per company: name and year, telephone, fax, e-mail, then the web link as a button
  // that opens the site in the user's browser. Lines whose value is not set are left out.
  auto company = [&](std::string_view prefix, std::string_view site_section, std::string_view site_key) {
    // Each company's settings share a prefix: "Maker" reads MakerYear, MakerName, MakerPhone and
    // so on from the main section.
    auto setting = [&](std::string_view what) { return deployment(kSection, fmt::format("{}{}", prefix, what)); };
    auto* block = new QVBoxLayout;
    block->setSpacing(1);
    block->addWidget(named(label(to_qt(fmt::format("© {} {}", setting("Year"), setting("Name"))), page),
                           fmt::format("lbl{}Name", prefix)));
    for (auto [what, caption] : {std::pair{"Phone", "Telephone: "}, {"Fax", "Fax: "}, {"Email", "E-mail: "}}) {
      auto value = setting(what);
      if (value.empty()) continue;
      block->addWidget(named(label(to_qt(caption + value), page), fmt::format("lbl{}{}", prefix, what)));
    }
    std::string site = deployment(site_section, site_key);
    // The site setting is both the button's caption and the address it opens. The click handler
    // keeps its own copy of the string, which outlives this lambda.
    auto* link = named(new QPushButton(to_qt(site), page), fmt::format("cmd{}WebSite", prefix));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet("QPushButton { color: palette(link); text-decoration: underline; text-align: left; "
                        "border: none; padding: 0; }");
    // A browser that cannot be started is passed over, as the add-in's launcher does.
    connect(link, &QPushButton::clicked, this,
            [site] { automation::run_step([&] { browser_launcher::ViewerLaunchBrowser(site); }); });
    block->addWidget(link, 0, Qt::AlignLeft);
    block->addWidget(label("All Rights Reserved.", page));
    layout->addLayout(block);
  };
  company("Maker", kSection, "MakerSite");
  // The partner's web address comes from the service section, unlike its other details.
  company("Partner", kServiceSection, "PartnerSiteURL");

  layout->addWidget(named(new QLabel("Web Service 1.2", page), "lblWebService"));
  auto* notice = named(label("Warning: this program is protected by copyright law and international treaties. "
                             "Unauthorized reproduction or distribution of this program, or any portion of it, "
                             "may result in severe civil and criminal penalties.",
                             page),
                       "lblLegal");
  notice->setWordWrap(true);
  layout->addWidget(notice);
  layout->addStretch();
  return page;
}

void OptionsDialog::Form_Load() {
  // Each step reads its setting; one that cannot be read leaves its control as designed.
  automation::resume_next(
      [&] {
        // Any stored value other than "LNFN" selects first name first, not only "FNLN".
        if (get(kSection, "DisplayBy", "LNFN") != "LNFN") first_name_first_->setChecked(true);
      },
      [&] {
        // Only the exact text "True" keeps the box checked; "true" or "1" clears it, and the
        // update check below follows the same rule.
        if (get(kSection, "ShowAddress", "True") != "True") show_address_->setChecked(false);
      },
      [&] {
        if (get(kSection, "AutoUpdate", "True") != "True") updates_->setChecked(false);
      },
      // The template that Insert uses when none is stored: an empty box here would be stored by an
      // OK pressed for any other option, and every later Insert would type only empty lines.
      [&] {
        // Stored CR LF pairs become plain line breaks in the box; OK converts them back.
        insert_format_->setPlainText(without_crlf(get(kSection, "InsertFormat", records::kDefaultInsertFormat)));
      },
      [&] {
        // Where the machine-wide settings name no version, these programs are the build's version.
        std::string version = settings::QuorvelGetSetting(static_cast<std::int32_t>(registry::Root::LocalMachine),
                                                          "Software\\Quorvel\\Dovetrace", "InstalledVersion", "");
        if (version.empty()) version = settings::build_version();
        product_version_->setText(to_qt("Dovetrace " + version));
      },
      [&] {
        // A count stored by hand that the list does not offer is kept as an extra entry, so OK
        // does not change it behind the user's back.
        auto count = to_qt(get(kServiceSection, kSearchResultsKey, "100"));
        // Exact text match: a stored "150" is not offered, so it is appended as a fifth entry and
        // selected.
        int at = search_results_->findText(count);
        if (at < 0) {
          search_results_->addItem(count);
          at = search_results_->count() - 1;
        }
        search_results_->setCurrentIndex(at);
      },
      [&] { setWindowFlag(Qt::WindowStaysOnTopHint, true); });
}

void OptionsDialog::show_about_only() {
  setWindowTitle(to_qt(kAboutCaption));
  // Tab 0 is General and tab 1 is About, in the order the constructor adds them.
  tabs_->setTabVisible(0, false);
  tabs_->setCurrentIndex(1);
}

void OptionsDialog::OK() {
  try {
    // These stored texts are the ones Form_Load compares against, so a saved dialog reloads in the
    // same state.
    save(kSection, "DisplayBy", last_name_first_->isChecked() ? "LNFN" : "FNLN");
    save(kSection, "ShowAddress", show_address_->isChecked() ? "True" : "False");
    save(kSection, "AutoUpdate", updates_->isChecked() ? "True" : "False");
    save(kSection, "InsertFormat", with_crlf(insert_format_->toPlainText()));
    // The combo's current text, so an appended hand-entered count is written back unchanged.
    save(kServiceSection, kSearchResultsKey, search_results_->currentText().toStdString());
  } catch (const std::exception& e) {
    // Closing as if all were saved would lose the user's choices without a word: say so and stay open.
    ui::current().message_box(fmt::format("The options could not be saved: {}", e.what()), "Dovetrace",
                              ui::Icon::Critical, ui::Buttons::Ok);
    // Settings saved before the failing one stay saved.
    return;
  }
  // Closes the dialog, which ends exec in show_modal with Accepted.
  done(QDialog::Accepted);
}

// Calls the base class directly, because calling reject here would recurse: the override routes
// back to Cancel.
void OptionsDialog::Cancel() { QDialog::reject(); }

void OptionsDialog::reject() { Cancel(); }

void OptionsDialog::paste_selected_field() {
  auto* item = fields_->currentItem();
  // Being the current item is not enough; the item must also be selected.
  if (!item || !item->isSelected()) return;
  std::string field = item->text().toStdString();
  auto& ui = ui::current();
  // The clipboard is emptied and then set, so the field text is left on it after the call.
  ui.set_clipboard_text("");
  ui.set_clipboard_text(field);
  insert_format_->setFocus();
  // Pasting what was just put on the clipboard: the text goes in at the cursor over any selection.
  insert_format_->textCursor().insertText(to_qt(field));
}

}  // namespace dovetrace::viewer
