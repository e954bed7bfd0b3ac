#pragma once

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/object.h"
#include "platform/forms/scriptable.h"
#include "records/collections.h"

namespace dovetrace::viewer {

// Key prefixes of the results tree. Group keys hold only the group's own value; record keys hold
// the record's 1-based position in its list.
inline constexpr std::string_view kCountryKeyPrefix = "kCountry:";
inline constexpr std::string_view kStateKeyPrefix = "kStateProvince:";
inline constexpr std::string_view kCityKeyPrefix = "kCityTown:";
inline constexpr std::string_view kContactKeyPrefix = "kc:";
inline constexpr std::string_view kCompanyKeyPrefix = "kcomp:";

// Images of the tree's image list `imgViewer`, by 1-based index.
enum class NodeImage : std::int32_t { Country = 1, State = 2, Address = 3, Contact = 4, Company = 5 };

// Where `Nodes.Add` puts a node relative to the `relative` node.
enum class Relationship : std::int32_t { First = 0, Last = 1, Next = 2, Previous = 3, Child = 4 };

namespace errors {
// What a look-up of a node key that the tree does not hold raises ("Element not found").
inline constexpr std::int32_t kElementNotFound = 35601;
// What adding a key that the tree already holds raises ("Key is not unique in collection").
inline constexpr std::int32_t kKeyNotUnique = 35602;
// An index outside 1..Count, or a relationship the tree does not know.
inline constexpr std::int32_t kInvalidArgument = 5;
}  // namespace errors

// "kc:<n>" and "kcomp:<n>". Positions are plain 32-bit integers, so lists of any length key correctly.
[[nodiscard]] std::string contact_key(std::int32_t position);
[[nodiscard]] std::string company_key(std::int32_t position);
// A contact key is one whose first three characters are "kc:", a company key one that starts with
// "kco"; comparisons are case-sensitive, so "kCountry:" and "kCityTown:" are group keys.
[[nodiscard]] bool is_contact_key(std::string_view key);
[[nodiscard]] bool is_company_key(std::string_view key);
// The record's position in its list; nullopt for group keys and keys whose number does not read.
[[nodiscard]] std::optional<std::int32_t> record_position(std::string_view key);

// How record nodes are labelled ("DisplayBy", "ShowAddress" of section "Dovetrace").
struct DisplayOptions {
  bool last_name_first = true;  // "DisplayBy" exactly "LNFN"
  bool show_address = true;     // "ShowAddress" exactly "True"

  [[nodiscard]] static DisplayOptions from_settings();
};

// "Last, First" or the full name, then " @ " and the street when it has more than spaces.
[[nodiscard]] std::string contact_text(const records::Contact& contact, const DisplayOptions& options);
[[nodiscard]] std::string company_text(const records::Company& company, const DisplayOptions& options);

// A business listing's name on one line, its department after it: "Northgate Supply Co. - Receiving,
// Dock 2" for the name path "Northgate Supply Co.", "Receiving", "Dock 2" (one to a line, as the
// directory's sub-listings give it) or for a record whose Department says so. Departments of one
// business differ only here.
[[nodiscard]] std::string company_title(const records::Company& company);

// What the detail frame shows after a node click. A field left nullopt keeps the text box's contents.
struct NodeDetails {
  std::string caption;  // the name with every "&" doubled, so a label shows it once
  std::optional<std::string> first_name, last_name, company, street, city, state, postal, phone, country;

  friend bool operator==(const NodeDetails&, const NodeDetails&) = default;
};

// One node of the results tree.
class ResultsNode : public QTreeWidgetItem {
 public:
  [[nodiscard]] const std::string& key() const { return key_; }
  [[nodiscard]] std::string text() const;
  [[nodiscard]] std::int32_t image() const { return image_; }
  [[nodiscard]] bool checked() const { return checked_; }
  // The children are kept in alphabetical order of their text (letter case ignored, equal texts in
  // the order they were added).
  [[nodiscard]] bool sorted() const { return sorted_; }
  [[nodiscard]] bool is_contact() const { return is_contact_key(key_); }
  [[nodiscard]] bool is_company() const { return is_company_key(key_); }
  [[nodiscard]] ResultsNode* parent_node() const;
  [[nodiscard]] ResultsNode* child_node(int index) const;  // 0-based; nullptr past the end

  // The view reads the text and the icon here; other roles and columns are kept as any item keeps them.
  [[nodiscard]] QVariant data(int column, int role) const override;
  void setData(int column, int role, const QVariant& value) override;

 private:
  friend class ResultsTree;
  ResultsNode(std::string key, const std::string& text, std::int32_t image);

  std::string key_;
  QString text_;
  std::int32_t image_ = 0;
  bool checked_ = false;
  bool sorted_ = false;
  std::vector<QTreeWidgetItem*> pending_children_;  // while the tree is being built
};

// The viewer's results tree `trvContacts`: the records of `ContactsList` and `CompaniesList` grouped
// by country, state and city. Nodes are found by key through a hash table, so building the tree is
// linear in the number of records. Needs a QApplication.
class ResultsTree : public QTreeWidget, public forms::Scriptable {
 public:
  explicit ResultsTree(QWidget* parent = nullptr);
  ~ResultsTree() override;

  // The lists the tree shows: the window's `ContactsList` and `CompaniesList`, held by reference
  // (never copied). Either may be empty (nullptr), which counts as an empty list.
  void set_contacts_list(std::shared_ptr<records::Contacts> contacts);
  void set_companies_list(std::shared_ptr<records::Companies> companies);
  [[nodiscard]] const std::shared_ptr<records::Contacts>& contacts_list() const { return contacts_; }
  [[nodiscard]] const std::shared_ptr<records::Companies>& companies_list() const { return companies_; }

  // The window's activation step: builds the tree from the lists when it has no node (reading
  // "DisplayBy" and "ShowAddress") and expands the first node. A failure while reading a record or
  // adding its node stops the build and shows "Form_Activate: <description>" titled
  // "Crestpane Error: <number>" with the critical icon; then it returns false and the window skips
  // the rest of its activation. Returns true otherwise, also when the tree already had nodes.
  bool build_if_empty();

  // The node-click handler: fills the detail frame through the node-click callback and keeps the
  // current contact or company. `node` may be nullptr (no node). Runs whenever the highlight moves
  // (mouse, keyboard, type-to-find), for a click on the highlighted node, and from the window with
  // `selected_node()` when the results layout returns.
  void NodeClick(ResultsNode* node);
  // The user's click: highlights the node and runs the node-click handler once.
  void click_node(ResultsNode* node);
  // The node-check handler: gives the node's whole branch its new state and recomputes every
  // ancestor (checked exactly when all its children are). Called when the user ticks a box.
  void NodeCheck(ResultsNode* node);

  // The window fills its text boxes, hides the map and navigates the advertisement panes here.
  void set_node_click_handler(std::function<void(const NodeDetails&)> handler);

  // An entry's tool tip: the contact's full name, or the business with its department, and the phone
  // number; "" for a node that is no record.
  [[nodiscard]] std::string tool_tip(const ResultsNode& node) const;

  // The record of the contact (company) node clicked last; nullptr after any other click.
  [[nodiscard]] const std::shared_ptr<records::Contact>& current_contact() const { return current_contact_; }
  [[nodiscard]] const std::shared_ptr<records::Company>& current_company() const { return current_company_; }

  // The collectors: copies of the chosen records in a new collection, or nullptr for "no
  // collection". `selection_type` is the viewer's gSelectionType: 1 (single selection) takes the
  // highlighted node's record, anything else the ticked record nodes in the order they were added
  // (or, with none ticked, the highlighted record node). Failures propagate as AutomationError.
  [[nodiscard]] std::shared_ptr<records::Contacts> collect_contacts(std::int32_t selection_type) const;
  [[nodiscard]] std::shared_ptr<records::Companies> collect_companies(std::int32_t selection_type) const;

  // The node list (`Nodes`). Positions are 1-based in the order the nodes were added.
  [[nodiscard]] std::int32_t node_count() const { return static_cast<std::int32_t>(nodes_.size()); }
  [[nodiscard]] ResultsNode* node_at(std::int32_t position) const;   // nullptr outside 1..Count
  [[nodiscard]] ResultsNode* find_node(std::string_view key) const;  // nullptr when no node has the key
  // `Nodes.Add`: relative == nullptr adds a top-level node at the end. Throws AutomationError
  // kKeyNotUnique for a key already present and kInvalidArgument for an unknown relationship. A
  // node added under (or next to) a node whose parent is sorted takes its alphabetical place.
  ResultsNode* add_node(ResultsNode* relative, Relationship relationship, std::string key, const std::string& text,
                        std::int32_t image);
  // `Nodes.Clear`; also forgets the current contact and company.
  void clear_nodes();

  void set_node_checked(ResultsNode* node, bool checked);  // the `Checked` property: no propagation
  void set_node_sorted(ResultsNode* node, bool sorted);    // the `Sorted` property: sorts the children now

  // `SelectedItem`: the highlighted node, or nullptr.
  [[nodiscard]] ResultsNode* selected_node() const;
  void select_node(ResultsNode* node);

  // `Checkboxes`: whether every node shows a check box the user can tick.
  [[nodiscard]] bool checkboxes() const { return checkboxes_; }
  void set_checkboxes(bool on);

  // The tree as an automation object: Nodes (Count, Item by position or key, Add, Clear), node
  // members (Key, Text, Checked, Sorted, Expanded, Parent, Child, Next, Children, Image), SelectedItem,
  // Checkboxes, and the actions NodeClick([key]) and NodeCheck(key[, checked]) that act as the user's
  // click (highlighting the node) and tick; other members are those of every control.
  [[nodiscard]] automation::ObjectPtr automation_object() override;

 private:
  void insert_node(ResultsNode* node, ResultsNode* relative, Relationship relationship);
  void on_item_changed(QTreeWidgetItem* item);
  void on_highlight_moved();
  void mousePressEvent(QMouseEvent* event) override;
  void finish_build();
  // The group node "<prefix><value>", added under `parent` (found by `parent_key` when nullptr)
  // when the tree has none.
  ResultsNode* group_node(std::string_view prefix, const std::string& value, ResultsNode* parent,
                          std::string_view parent_prefix, const std::string& parent_value, NodeImage image);

  std::shared_ptr<records::Contacts> contacts_;
  std::shared_ptr<records::Companies> companies_;
  std::shared_ptr<records::Contact> current_contact_;
  std::shared_ptr<records::Company> current_company_;
  std::function<void(const NodeDetails&)> on_node_click_;

  std::vector<ResultsNode*> nodes_;  // adding order; the items are owned by the QTreeWidget
  // Record nodes by position: "kc:<n>" and "kcomp:<n>" written as the build writes them, with n
  // not far past the number of nodes (so a script's "kc:2000000000" cannot claim memory).
  std::vector<ResultsNode*> contact_positions_;
  std::vector<ResultsNode*> company_positions_;
  ResultsNode** record_slot(std::string_view key, bool grow);
  // Every other key, as views of the nodes' own keys.
  std::unordered_map<std::string_view, ResultsNode*> other_keys_;
  std::string key_buffer_;  // group keys are put together here, so a look-up allocates nothing
  bool checkboxes_ = false;
  bool propagating_ = false;
  bool clearing_ = false;
  // The node a mouse press highlighted (its handler ran then), so the click that follows the press
  // does not run it twice.
  QTreeWidgetItem* moved_by_press_ = nullptr;
  ResultsNode* highlight_handled_ = nullptr;  // the highlighted node whose handler ran last
  std::uint64_t clicks_ = 0;  // node-click handler runs, so a scripted click runs it exactly once
  // While a build runs, nodes are put together outside the widget: children collected, each
  // parent's sorted once and joined at the end, and the finished countries handed over in one go.
  bool building_ = false;
  QList<QTreeWidgetItem*> built_top_level_;
};

}  // namespace dovetrace::viewer
