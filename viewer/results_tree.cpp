#include "viewer/results_tree.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>
#include <fmt/format.h>

#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/ui/ui.h"
#include "service/settings/settings.h"

namespace dovetrace::viewer {
namespace {

using automation::AutomationError;
using automation::CallKind;
using automation::Variant;

constexpr std::string_view kSection = "Dovetrace";
constexpr std::string_view kSource = "trvContacts";

QString to_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool has_more_than_spaces(std::string_view text) { return text.find_first_not_of(' ') != std::string_view::npos; }

std::string with_street(std::string text, const std::string& street, const DisplayOptions& options) {
  if (options.show_address && has_more_than_spaces(street)) {
    text += " @ ";
    text += street;
  }
  return text;
}

// A label shows "&&" as one ampersand.
std::string double_ampersands(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

[[noreturn]] void element_not_found(std::string_view what) {
  throw AutomationError(errors::kElementNotFound, std::string(kSource), fmt::format("Element not found: {}", what));
}

// One icon per image of `imgViewer`, from the desktop style so the tree looks at home.
const QIcon& image_icon(std::int32_t image) {
  static const std::array<QIcon, 6> icons = [] {
    auto* style = QApplication::style();
    return std::array<QIcon, 6>{QIcon(),
                                style->standardIcon(QStyle::SP_DriveNetIcon),
                                style->standardIcon(QStyle::SP_DirIcon),
                                style->standardIcon(QStyle::SP_DirOpenIcon),
                                style->standardIcon(QStyle::SP_FileIcon),
                                style->standardIcon(QStyle::SP_ComputerIcon)};
  }();
  static const QIcon none;
  return image >= 1 && image <= 5 ? icons[static_cast<std::size_t>(image)] : none;
}

// Alphabetical without regard to letter case, as comparing the case-folded texts does; folding unit by
// unit as it goes (ASCII by table), so sorting a big city's children allocates nothing.
bool text_before(const QString& a, const QString& b) {
  const qsizetype common = std::min(a.size(), b.size());
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  const auto fold = [](char16_t c) -> char32_t {
    if (c < 128) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return QChar::toCaseFolded(static_cast<char32_t>(c));
  };
  qsizetype i = 0;
  // Texts under one city often share a long beginning ("Smith, John @ "): skip it four units at a time.
  for (std::uint64_t wa = 0, wb = 0; i + 4 <= common; i += 4) {
    std::memcpy(&wa, x + i, sizeof wa);
    std::memcpy(&wb, y + i, sizeof wb);
    if (wa != wb) break;
  }
  for (; i < common; ++i) {
    const char16_t p = x[i].unicode();
    const char16_t q = y[i].unicode();
    if (p == q) continue;
    // A character outside the first plane folds as a pair of units: the library's comparison knows how.
    if (QChar::isSurrogate(p) || QChar::isSurrogate(q)) return a.compare(b, Qt::CaseInsensitive) < 0;
    const char32_t fp = fold(p);
    const char32_t fq = fold(q);
    if (fp != fq) return fp < fq;
  }
  return a.size() < b.size();
}
bool text_before(const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return text_before(a->text(0), b->text(0)); }

void copy_into(records::Contacts& list, const records::Contact& c) {
  list.Add("", c.FullName, c.FirstName, c.LastName, c.Title, c.Company, c.Street, c.City, c.State, c.Country,
           c.PostalCode, c.Phone, c.Fax, c.Email, c.Extra, c.SearchID, c.ListingIndex, "");
}
void copy_into(records::Companies& list, const records::Company& c) {
  list.Add("", c.Company, c.Division, c.Department, c.Street, c.City, c.State, c.Country, c.PostalCode, c.Phone,
           c.Fax, c.Email, c.Extra, c.SearchID, c.ListingIndex, "");
}

// Both collectors: `Record` picks the list, the key test and the current record.
template <class List, class Record>
std::shared_ptr<List> collect(const ResultsTree& tree, std::int32_t selection_type, bool (*is_record_key)(std::string_view),
                              const std::shared_ptr<Record>& current, const std::shared_ptr<List>& source) {
  auto* selected = tree.selected_node();
  if (selection_type == 1) {
    // The copy of a missing current record fails: no collection.
    if (!selected || !current) return nullptr;
    auto out = std::make_shared<List>();
    copy_into(*out, *current);
    return out;
  }
  auto out = std::make_shared<List>();
  for (std::int32_t i = 1; i <= tree.node_count(); ++i) {
    auto* node = tree.node_at(i);
    if (!node->checked() || !is_record_key(node->key())) continue;
    auto position = record_position(node->key());
    if (!position || !source) element_not_found(node->key());
    copy_into(*out, *source->Item(*position));
  }
  if (out->Count() == 0 && selected && is_record_key(selected->key())) {
    if (!current) return nullptr;
    copy_into(*out, *current);
  }
  return out;
}

}  // namespace

// ---- keys and texts ----

std::string contact_key(std::int32_t position) { return fmt::format("{}{}", kContactKeyPrefix, position); }
std::string company_key(std::int32_t position) { return fmt::format("{}{}", kCompanyKeyPrefix, position); }

bool is_contact_key(std::string_view key) { return key.substr(0, 3) == "kc:"; }
bool is_company_key(std::string_view key) { return key.substr(0, 3) == "kco"; }

std::optional<std::int32_t> record_position(std::string_view key) {
  std::string_view digits;
  if (is_contact_key(key))
    digits = key.substr(kContactKeyPrefix.size());
  else if (is_company_key(key) && key.size() >= kCompanyKeyPrefix.size())
    digits = key.substr(kCompanyKeyPrefix.size());
  else
    return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

DisplayOptions DisplayOptions::from_settings() {
  return {
      .last_name_first = settings::GetSetting(settings::kApplication, kSection, "DisplayBy", "LNFN") == "LNFN",
      .show_address = settings::GetSetting(settings::kApplication, kSection, "ShowAddress", "True") == "True",
  };
}

std::string contact_text(const records::Contact& contact, const DisplayOptions& options) {
  std::string text;
  text.reserve(contact.LastName.size() + contact.FirstName.size() + contact.FullName.size() + contact.Street.size() +
               5);
  if (options.last_name_first)
    text.append(contact.LastName).append(", ").append(contact.FirstName);
  else
    text.append(contact.FullName);
  return with_street(std::move(text), contact.Street, options);
}

std::string company_text(const records::Company& company, const DisplayOptions& options) {
  return with_street(company.Company, company.Street, options);
}

std::string company_title(const records::Company& company) {
  std::vector<std::string_view> lines;
  std::string_view rest = company.Company;
  while (!rest.empty()) {
    const auto end = std::min(rest.find_first_of("\r\n"), rest.size());
    if (end > 0) lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
    while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
  }
  if (!company.Department.empty()) lines.push_back(company.Department);
  std::string title = lines.empty() ? std::string() : std::string(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) title.append(i == 1 ? " - " : ", ").append(lines[i]);
  return title;
}

// ---- nodes ----

// The text and icon live in the node itself, set once here: a tree of 100,000 records would
// otherwise build a list of values and two variants per node.
ResultsNode::ResultsNode(std::string key, const std::string& text, std::int32_t image)
    : QTreeWidgetItem(QTreeWidgetItem::UserType), key_(std::move(key)), text_(to_qt(text)), image_(image) {}

std::string ResultsNode::text() const { return text_.toStdString(); }

QVariant ResultsNode::data(int column, int role) const {
  if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) return text_;
  if (column == 0 && role == Qt::DecorationRole) return image_icon(image_);
  // Asked for only when the pointer rests on the entry: the record is looked up then.
  if (column == 0 && role == Qt::ToolTipRole && (is_contact() || is_company()))
    if (const auto* tree = dynamic_cast<const ResultsTree*>(treeWidget())) return to_qt(tree->tool_tip(*this));
  return QTreeWidgetItem::data(column, role);
}

void ResultsNode::setData(int column, int role, const QVariant& value) {
  if (column != 0 || (role != Qt::DisplayRole && role != Qt::EditRole))
    return QTreeWidgetItem::setData(column, role, value);
  QString text = value.toString();
  if (text == text_) return;
  text_ = std::move(text);
  emitDataChanged();
}

ResultsNode* ResultsNode::parent_node() const { return static_cast<ResultsNode*>(QTreeWidgetItem::parent()); }

ResultsNode* ResultsNode::child_node(int index) const {
  return index >= 0 && index < childCount() ? static_cast<ResultsNode*>(child(index)) : nullptr;
}

// ---- the tree ----

ResultsTree::ResultsTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(to_qt(kSource));
  setHeaderHidden(true);
  setColumnCount(1);
  setUniformRowHeights(true);  // keeps scrolling through 100,000 nodes cheap
  // The highlight is the current record however it moves (a click, the arrow keys, typing a name's
  // first letters, a right-button press); a click on the node already highlighted runs it again.
  // The view moves the current item and the selection in either order (a press makes the item current
  // before selecting it): the highlight has moved once both agree on a new node.
  connect(this, &QTreeWidget::currentItemChanged, this, [this] { on_highlight_moved(); });
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { on_highlight_moved(); });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
    if (std::exchange(moved_by_press_, nullptr) == item) return;  // the press that moved the highlight ran it
    NodeClick(static_cast<ResultsNode*>(item));
  });
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { on_item_changed(item); });
}

ResultsTree::~ResultsTree() = default;

void ResultsTree::set_contacts_list(std::shared_ptr<records::Contacts> contacts) { contacts_ = std::move(contacts); }
void ResultsTree::set_companies_list(std::shared_ptr<records::Companies> companies) {
  companies_ = std::move(companies);
}
void ResultsTree::set_node_click_handler(std::function<void(const NodeDetails&)> handler) {
  on_node_click_ = std::move(handler);
}

ResultsNode* ResultsTree::node_at(std::int32_t position) const {
  return position >= 1 && position <= node_count() ? nodes_[static_cast<std::size_t>(position - 1)] : nullptr;
}

ResultsNode** ResultsTree::record_slot(std::string_view key, bool grow) {
  std::vector<ResultsNode*>* table = nullptr;
  std::string_view digits;
  if (key.starts_with(kContactKeyPrefix)) {
    table = &contact_positions_;
    digits = key.substr(kContactKeyPrefix.size());
  } else if (key.starts_with(kCompanyKeyPrefix)) {
    table = &company_positions_;
    digits = key.substr(kCompanyKeyPrefix.size());
  } else {
    return nullptr;
  }
  // Only the decimal form the build writes: "kc:007" and "kc:+7" are other keys.
  if (digits.empty() || digits.size() > 9 || digits.front() == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return nullptr;
  std::size_t position = 0;
  for (char c : digits) position = position * 10 + static_cast<std::size_t>(c - '0');
  if (position >= table->size()) {
    if (!grow || position > 2 * nodes_.size() + 1024) return nullptr;
    table->resize(std::max(position + 1, table->size() * 2), nullptr);
  }
  return &(*table)[position];
}

ResultsNode* ResultsTree::find_node(std::string_view key) const {
  if (auto** slot = const_cast<ResultsTree*>(this)->record_slot(key, false); slot && *slot) return *slot;
  auto it = other_keys_.find(key);
  return it == other_keys_.end() ? nullptr : it->second;
}

void ResultsTree::insert_node(ResultsNode* node, ResultsNode* relative, Relationship relationship) {
  if (building_) {  // only top-level nodes and children at the end, unsorted until the build ends
    if (relative)
      relative->pending_children_.push_back(node);
    else
      built_top_level_.push_back(node);
    return;
  }
  ResultsNode* parent = nullptr;
  int index = 0;
  if (!relative) {
    index = relationship == Relationship::First ? 0 : topLevelItemCount();
  } else if (relationship == Relationship::Child) {
    parent = relative;
    index = parent->childCount();
  } else {
    parent = relative->parent_node();
    int at = parent ? parent->indexOfChild(relative) : indexOfTopLevelItem(relative);
    int count = parent ? parent->childCount() : topLevelItemCount();
    switch (relationship) {
      case Relationship::First: index = 0; break;
      case Relationship::Last: index = count; break;
      case Relationship::Next: index = at + 1; break;
      case Relationship::Previous: index = at; break;
      case Relationship::Child: break;
    }
  }
  if (parent && parent->sorted()) {
    // The children's texts are in order, so the new node's place is found by halving.
    int low = 0, high = parent->childCount();
    while (low < high) {
      int mid = (low + high) / 2;
      if (text_before(node, parent->child(mid)))
        high = mid;
      else
        low = mid + 1;
    }
    index = low;
  }
  if (parent)
    parent->insertChild(index, node);
  else
    insertTopLevelItem(index, node);
}

ResultsNode* ResultsTree::add_node(ResultsNode* relative, Relationship relationship, std::string key,
                                   const std::string& text, std::int32_t image) {
  if (relationship < Relationship::First || relationship > Relationship::Child)
    throw AutomationError(errors::kInvalidArgument, std::string(kSource), "Invalid relationship");
  if (find_node(key))
    throw AutomationError(errors::kKeyNotUnique, std::string(kSource), "Key is not unique in collection");
  auto* node = new ResultsNode(std::move(key), text, image);
  if (checkboxes_) {
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(0, Qt::Unchecked);
  }
  insert_node(node, relative, relationship);
  if (auto** slot = record_slot(node->key(), true))
    *slot = node;
  else
    other_keys_.emplace(node->key(), node);
  nodes_.push_back(node);
  return node;
}

void ResultsTree::clear_nodes() {
  current_contact_.reset();
  current_company_.reset();
  contact_positions_.clear();
  company_positions_.clear();
  other_keys_.clear();
  nodes_.clear();
  const bool was = clearing_;
  clearing_ = true;  // emptying the tree is nobody's click: the frame keeps what it shows
  QTreeWidget::clear();
  clearing_ = was;
  moved_by_press_ = nullptr;
  highlight_handled_ = nullptr;
}

void ResultsTree::on_highlight_moved() {
  if (clearing_ || building_) return;
  // The view makes an item current without selecting it when it takes the focus: not a highlight.
  ResultsNode* highlighted = selected_node();
  if (!highlighted) highlight_handled_ = nullptr;  // highlighting the same node again is a move too
  if (!highlighted || highlighted == highlight_handled_) return;
  highlight_handled_ = highlighted;
  moved_by_press_ = highlighted;
  NodeClick(highlighted);
}

void ResultsTree::mousePressEvent(QMouseEvent* event) {
  moved_by_press_ = nullptr;
  QTreeWidget::mousePressEvent(event);
}

void ResultsTree::click_node(ResultsNode* node) {
  const auto before = clicks_;
  select_node(node);
  if (clicks_ == before) NodeClick(node);
}

void ResultsTree::set_node_checked(ResultsNode* node, bool checked) {
  node->checked_ = checked;
  if (!checkboxes_) return;
  bool was = propagating_;
  propagating_ = true;  // a box set by the program is no user's tick
  node->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  propagating_ = was;
}

void ResultsTree::set_node_sorted(ResultsNode* node, bool sorted) {
  node->sorted_ = sorted;
  if (!sorted || node->childCount() < 2) return;
  QList<QTreeWidgetItem*> ordered = node->takeChildren();
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return text_before(a, b); });
  node->addChildren(ordered);
}

// The view makes its first item current when it takes the focus, without selecting it: only a
// selected current item is one the user (or a script) highlighted.
ResultsNode* ResultsTree::selected_node() const {
  QTreeWidgetItem* item = currentItem();
  return item && item->isSelected() ? static_cast<ResultsNode*>(item) : nullptr;
}

void ResultsTree::select_node(ResultsNode* node) { setCurrentItem(node); }

void ResultsTree::set_checkboxes(bool on) {
  checkboxes_ = on;
  bool was = propagating_;
  propagating_ = true;
  for (auto* node : nodes_) {
    if (on) {
      node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
      node->setCheckState(0, node->checked_ ? Qt::Checked : Qt::Unchecked);
    } else {
      node->setFlags(node->flags() & ~Qt::ItemIsUserCheckable);
      node->setData(0, Qt::CheckStateRole, QVariant());
    }
  }
  propagating_ = was;
}

void ResultsTree::on_item_changed(QTreeWidgetItem* item) {
  if (propagating_ || !checkboxes_) return;
  auto* node = static_cast<ResultsNode*>(item);
  bool checked = node->checkState(0) == Qt::Checked;
  if (checked == node->checked_) return;  // the text or the icon changed, not the box
  node->checked_ = checked;
  NodeCheck(node);
}

ResultsNode* ResultsTree::group_node(std::string_view prefix, const std::string& value, ResultsNode* parent,
                                     std::string_view parent_prefix, const std::string& parent_value,
                                     NodeImage image) {
  key_buffer_.assign(prefix).append(value);
  if (auto* found = find_node(key_buffer_)) return found;
  if (!parent && !parent_prefix.empty()) {
    // The parent's own step failed: look for it as the tree holds it.
    key_buffer_.assign(parent_prefix).append(parent_value);
    parent = find_node(key_buffer_);
    if (!parent) element_not_found(key_buffer_);
  }
  auto* node = add_node(parent, Relationship::Child, std::string(prefix) + value, value, static_cast<std::int32_t>(image));
  set_node_sorted(node, true);
  return node;
}

void ResultsTree::finish_build() {
  for (auto* node : nodes_) {
    auto& pending = node->pending_children_;
    if (pending.empty()) continue;
    if (node->sorted() && pending.size() > 1)
      std::stable_sort(pending.begin(), pending.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return text_before(static_cast<const ResultsNode*>(a)->text_, static_cast<const ResultsNode*>(b)->text_);
      });
    node->addChildren(QList<QTreeWidgetItem*>(pending.begin(), pending.end()));
    std::vector<QTreeWidgetItem*>().swap(pending);
  }
  building_ = false;
  addTopLevelItems(built_top_level_);
  built_top_level_.clear();
}

bool ResultsTree::build_if_empty() {
  if (!nodes_.empty()) return true;
  // Settings are read once per build rather than once per record: nothing can change them while
  // the build runs, and a settings file read per record would cost more than the tree itself.
  std::optional<DisplayOptions> options;
  auto display = [&]() -> const DisplayOptions& {
    if (!options) options = DisplayOptions::from_settings();
    return *options;
  };
  // Group nodes, each step on its own: a failure leaves the record's city missing, which the
  // record step reports.
  // Records in a row often share their country and state: a group's key holds only its own value,
  // so the node found for the same value last time is the node a look-up would find.
  struct Remembered {
    const std::string* value = nullptr;
    ResultsNode* node = nullptr;
  };
  std::array<Remembered, 3> last{};
  const auto remembered = [](Remembered& r, const std::string& value, const auto& find) {
    if (r.node && *r.value == value) return r.node;
    r = {&value, nullptr};
    r.node = find();
    return r.node;
  };
  auto groups = [&](const std::string& country, const std::string& state, const std::string& city) {
    ResultsNode* country_node = nullptr;
    ResultsNode* state_node = nullptr;
    ResultsNode* city_node = nullptr;
    automation::resume_next(
        [&] {
          country_node = remembered(last[0], country, [&] {
            return group_node(kCountryKeyPrefix, country, nullptr, {}, {}, NodeImage::Country);
          });
        },
        [&] {
          state_node = remembered(last[1], state, [&] {
            return group_node(kStateKeyPrefix, state, country_node, kCountryKeyPrefix, country, NodeImage::State);
          });
        },
        [&] {
          city_node = remembered(last[2], city, [&] {
            return group_node(kCityKeyPrefix, city, state_node, kStateKeyPrefix, state, NodeImage::Address);
          });
        });
    return city_node;
  };
  auto add_record = [&](ResultsNode* city_node, const std::string& city, std::string key, const std::string& text,
                        NodeImage image) {
    if (!city_node) element_not_found(std::string(kCityKeyPrefix) + city);
    auto* node = add_node(city_node, Relationship::Child, std::move(key), text, static_cast<std::int32_t>(image));
    set_node_sorted(node, true);
  };

  const auto records = static_cast<std::size_t>((contacts_ ? contacts_->Count() : 0) +
                                                (companies_ ? companies_->Count() : 0));
  nodes_.reserve(records + records / 8);
  contact_positions_.reserve(static_cast<std::size_t>(contacts_ ? contacts_->Count() : 0) + 1);
  company_positions_.reserve(static_cast<std::size_t>(companies_ ? companies_->Count() : 0) + 1);
  setUpdatesEnabled(false);
  // Every record lands under a sorted city: sorting each parent once when all are in costs
  // O(n log n), where keeping each parent in order on every insertion would shift its children;
  // and nodes joined outside the widget cost no model updates.
  building_ = true;
  try {
    if (contacts_) {
      std::int32_t n = 0;
      for (const auto& record : *contacts_) {
        const auto& contact = *record;
        ++n;
        auto* city = groups(contact.Country, contact.State, contact.City);
        add_record(city, contact.City, contact_key(n), contact_text(contact, display()), NodeImage::Contact);
      }
    }
    if (companies_) {
      std::int32_t n = 0;
      for (const auto& record : *companies_) {
        const auto& company = *record;
        ++n;
        auto* city = groups(company.Country, company.State, company.City);
        add_record(city, company.City, company_key(n), company_text(company, display()), NodeImage::Company);
      }
    }
  } catch (const std::exception& e) {
    finish_build();
    setUpdatesEnabled(true);
    auto* automation_error = dynamic_cast<const AutomationError*>(&e);
    std::int32_t number = automation_error ? automation_error->number() : automation::errors::kFail;
    std::string description = automation_error ? automation_error->description() : e.what();
    ui::current().message_box("Form_Activate: " + description, fmt::format("Crestpane Error: {}", number),
                              ui::Icon::Critical, ui::Buttons::Ok);
    return false;
  }
  finish_build();
  if (!nodes_.empty()) nodes_.front()->setExpanded(true);
  setUpdatesEnabled(true);
  return true;
}

void ResultsTree::NodeClick(ResultsNode* node) {
  ++clicks_;
  NodeDetails details;
  auto all_fields = {&NodeDetails::first_name, &NodeDetails::last_name, &NodeDetails::company,
                     &NodeDetails::street,     &NodeDetails::city,      &NodeDetails::state,
                     &NodeDetails::postal,     &NodeDetails::phone,     &NodeDetails::country};
  auto position = node ? record_position(node->key()) : std::nullopt;
  std::shared_ptr<records::Contact> contact;
  std::shared_ptr<records::Company> company;
  // A record that cannot be read leaves the frame as it was and forgets the current records.
  if (node && node->is_contact()) {
    automation::run_step([&] {
      if (!position || !contacts_) element_not_found(node->key());
      contact = contacts_->Item(*position);
    });
  } else if (node && node->is_company()) {
    automation::run_step([&] {
      if (!position || !companies_) element_not_found(node->key());
      company = companies_->Item(*position);
    });
  }
  if (contact) {
    details.caption = double_ampersands(contact->FullName);
    details.street = contact->Street;
    details.city = contact->City;
    details.state = contact->State;
    details.postal = contact->PostalCode;
    details.first_name = contact->FirstName;
    details.phone = contact->Phone;
    details.last_name = contact->LastName;
    details.country = contact->Country;
  } else if (company) {
    details.caption = double_ampersands(company_title(*company));
    details.company = company->Company;
    details.first_name = company->Company;
    details.street = company->Street;
    details.city = company->City;
    details.state = company->State;
    details.postal = company->PostalCode;
    details.phone = company->Phone;
    details.country = company->Country;
  } else if (!node || (!node->is_contact() && !node->is_company())) {
    for (auto field : all_fields) details.*field = std::string();
  }
  current_contact_ = contact;
  current_company_ = company;
  if (on_node_click_) automation::run_step([&] { on_node_click_(details); });
}

std::string ResultsTree::tool_tip(const ResultsNode& node) const {
  const auto position = record_position(node.key());
  if (!position) return {};
  std::string tip;
  std::string phone;
  automation::run_step([&] {
    if (node.is_contact() && contacts_) {
      const auto contact = contacts_->Item(*position);
      tip = contact->FullName;
      phone = contact->Phone;
    } else if (node.is_company() && companies_) {
      const auto company = companies_->Item(*position);
      tip = company_title(*company);
      phone = company->Phone;
    }
  });
  if (!phone.empty()) tip.append("\n").append(phone);
  return tip;
}

void ResultsTree::NodeCheck(ResultsNode* node) {
  if (!node) return;
  bool checked = node->checked();
  std::vector<ResultsNode*> pending;
  for (int i = 0; i < node->childCount(); ++i) pending.push_back(node->child_node(i));
  while (!pending.empty()) {
    auto* descendant = pending.back();
    pending.pop_back();
    set_node_checked(descendant, checked);
    for (int i = 0; i < descendant->childCount(); ++i) pending.push_back(descendant->child_node(i));
  }
  for (auto* ancestor = node->parent_node(); ancestor; ancestor = ancestor->parent_node()) {
    bool all = true;
    for (int i = 0; i < ancestor->childCount() && all; ++i) all = ancestor->child_node(i)->checked();
    set_node_checked(ancestor, all);
  }
}

std::shared_ptr<records::Contacts> ResultsTree::collect_contacts(std::int32_t selection_type) const {
  return collect(*this, selection_type, &is_contact_key, current_contact_, contacts_);
}

std::shared_ptr<records::Companies> ResultsTree::collect_companies(std::int32_t selection_type) const {
  return collect(*this, selection_type, &is_company_key, current_company_, companies_);
}

}  // namespace dovetrace::viewer
