// The results tree as scripts see it: the tree, its node list and its nodes.
#include <QPointer>
#include <fmt/format.h>

#include "platform/automation/error.h"
#include "platform/forms/control_object.h"
#include "viewer/results_tree.h"

namespace dovetrace::viewer {
namespace {

using automation::AutomationError;
using automation::CallKind;
using automation::DispatchTable;
using automation::Variant;

// Error number raised when a script names a node by a position that no node holds, as with
// Nodes(99) on a shorter list.
constexpr std::int32_t kIndexOutOfBounds = 35600;

// Source name carried by every error this file raises.
std::string source() { return "trvContacts"; }

// Each object's tree() calls this once its QPointer has gone null, that is once the ResultsTree
// widget was destroyed while a script still held the object.
[[noreturn]] void tree_gone() {
  throw AutomationError(forms::errors::kObjectGone, source(), "Object required: the tree was unloaded");
}

// A node is held by its key and looked up on every use, so a node dropped by Clear raises an error
// instead of reaching freed memory.
class NodeObject : public automation::Object {
 public:
  // Only the tree pointer and the key are kept and no ResultsNode pointer is stored, so the object
  // never holds an item across a Clear.
  NodeObject(QPointer<ResultsTree> tree, std::string key) : tree_(std::move(tree)), key_(std::move(key)) {}

  [[nodiscard]] ResultsTree& tree() const {
    if (!tree_) tree_gone();
    return *tree_;
  }
  // Every property goes through here, and the key is looked up again on each call, so after Clear
  // the same object raises kElementNotFound instead of touching a removed item.
  [[nodiscard]] ResultsNode& node() const {
    auto* node = tree().find_node(key_);
    if (!node) throw AutomationError(errors::kElementNotFound, source(), "Element not found: " + key_);
    return *node;
  }

  // Name dispatch only; unlike the node list, this object has no member reached by id.
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    return table().invoke(*this, member, kind, args);
  }

 private:
  // A null node becomes an empty Variant, which is how Parent, Child and Next tell a script there
  // is no such node; each call makes a new object bound to the same key.
  Variant wrap(ResultsNode* node) const {
    if (!node) return {};
    return std::make_shared<NodeObject>(tree_, node->key());
  }

  // The lambda runs once, on the first call, and C++ makes that static initialisation happen once
  // even across threads. Properties given one lambda are read-only; those given a second lambda
  // also accept a value.
  static const DispatchTable<NodeObject>& table() {
    static const auto table = [] {
      DispatchTable<NodeObject> t;
      t.property("Key", [](NodeObject& o, auto) { return Variant(o.node().key()); });
      // The setter writes column 0.
      t.property(
          "Text", [](NodeObject& o, auto) { return Variant(o.node().text()); },
          [](NodeObject& o, const Variant& v) { o.node().setText(0, QString::fromStdString(v.to_string())); });
      // Checked and Sorted are set through the tree's set_node_checked and set_node_sorted rather
      // than on the item, while Expanded is set on the item itself.
      t.property(
          "Checked", [](NodeObject& o, auto) { return Variant(o.node().checked()); },
          [](NodeObject& o, const Variant& v) { o.tree().set_node_checked(&o.node(), v.to_bool()); });
      t.property(
          "Sorted", [](NodeObject& o, auto) { return Variant(o.node().sorted()); },
          [](NodeObject& o, const Variant& v) { o.tree().set_node_sorted(&o.node(), v.to_bool()); });
      t.property(
          "Expanded", [](NodeObject& o, auto) { return Variant(o.node().isExpanded()); },
          [](NodeObject& o, const Variant& v) { o.node().setExpanded(v.to_bool()); });
      t.property("Image", [](NodeObject& o, auto) { return Variant(o.node().image()); });
      t.property("Parent", [](NodeObject& o, auto) { return o.wrap(o.node().parent_node()); });
      // Child is the child at index 0, passed through wrap so that a missing one reads as empty.
      t.property("Child", [](NodeObject& o, auto) { return o.wrap(o.node().child_node(0)); });
      t.property("Children", [](NodeObject& o, auto) { return Variant(std::int32_t{o.node().childCount()}); });
      // Next is the following sibling: under a parent the child one index further, at the top
      // level the next top-level item; QTreeWidget::topLevelItem gives null past the last item, so
      // the last top-level node's Next is empty.
      t.property("Next", [](NodeObject& o, auto) {
        auto& node = o.node();
        if (auto* parent = node.parent_node()) return o.wrap(parent->child_node(parent->indexOfChild(&node) + 1));
        auto& tree = o.tree();
        return o.wrap(static_cast<ResultsNode*>(tree.topLevelItem(tree.indexOfTopLevelItem(&node) + 1)));
      });
      // Addresses are compared, so this is true only for the very item the tree reports as
      // selected.
      t.property("Selected", [](NodeObject& o, auto) { return Variant(o.tree().selected_node() == &o.node()); });
      return t;
    }();
    return table;
  }

  QPointer<ResultsTree> tree_;
  std::string key_;
};

// A node named by a script: its object, its key, or its 1-based position; empty means none.
ResultsNode* node_of(ResultsTree& tree, const Variant& which) {
  // An empty value or an empty key returns null so that each caller decides whether no node is
  // allowed; a key or position that finds nothing throws instead.
  switch (which.type()) {
    case Variant::Type::Empty:
      return nullptr;
    case Variant::Type::Object:
      // as<NodeObject> fails for any other object type, which is a type mismatch; a node object is
      // resolved through its own key lookup, so one left over from a Clear throws here.
      if (auto node = which.as<NodeObject>()) return &node->node();
      throw AutomationError(automation::errors::kTypeMismatch, source(), "Type mismatch: not a node");
    case Variant::Type::String: {
      auto key = which.to_string();
      if (key.empty()) return nullptr;
      if (auto* node = tree.find_node(key)) return node;
      throw AutomationError(errors::kElementNotFound, source(), "Element not found: " + key);
    }
    default: {
      // Every other type, numbers among them, is converted to an int32 position; node_at does the
      // 1-based lookup, and a miss such as 99 in a 13-node tree raises kIndexOutOfBounds with the
      // number in the message.
      auto position = which.to_int32();
      if (auto* node = tree.node_at(position)) return node;
      throw AutomationError(kIndexOutOfBounds, source(), fmt::format("Index out of bounds: {}", position));
    }
  }
}

// The Nodes collection of a tree: it holds only the QPointer, so a new one can be made on each
// access and stays tied to the widget's lifetime.
class NodesObject : public automation::Object {
 public:
  explicit NodesObject(QPointer<ResultsTree> tree) : tree_(std::move(tree)) {}

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    return table().invoke(*this, member, kind, args);
  }
  // Id dispatch lets TreeObject's Nodes(x) reach Item without naming it.
  Variant invoke(automation::DispId id, CallKind kind, std::span<Variant> args) override {
    return table().invoke(*this, id, kind, args);
  }

 private:
  ResultsTree& tree() const {
    if (!tree_) tree_gone();
    return *tree_;
  }
  Variant wrap(ResultsNode* node) const { return std::make_shared<NodeObject>(tree_, node->key()); }

  static const DispatchTable<NodesObject>& table() {
    static const auto table = [] {
      DispatchTable<NodesObject> t;
      t.property("Count", [](NodesObject& o, auto) { return Variant(o.tree().node_count()); });
      // The final 0 registers Item under DispId 0, the id TreeObject's Nodes property calls, which
      // makes Item the collection's default member.
      t.method(
          "Item",
          [](NodesObject& o, std::span<Variant> args) {
            automation::expect_args(args, 1, "Item");
            // node_of accepts a node, a key or a 1-based position; an empty value gives null,
            // which Item turns into kElementNotFound because it must return a node.
            auto* node = node_of(o.tree(), args[0]);
            if (!node) throw AutomationError(errors::kElementNotFound, source(), "Element not found");
            return o.wrap(node);
          },
          0);
      // Add([relative], [relationship], [key], [text], [image]); a missing relationship means Next.
      t.method("Add", [](NodesObject& o, std::span<Variant> args) {
        // More than five arguments is an error; fewer are padded by arg(), which gives an empty
        // Variant for each missing position.
        if (args.size() > 5)
          throw AutomationError(automation::errors::kBadParamCount, source(), "Add takes at most five arguments");
        auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : Variant(); };
        auto& tree = o.tree();
        // An empty relative passes null to add_node; a non-empty key that matches nothing throws
        // kElementNotFound before anything is added.
        auto* relative = node_of(tree, arg(0));
        // The number is cast straight to Relationship; the tests pass 4 to add a child of the
        // relative.
        auto relationship =
            arg(1).is_empty() ? Relationship::Next : static_cast<Relationship>(arg(1).to_int32());
        // An empty image gives 0.
        auto* node = tree.add_node(relative, relationship, arg(2).to_string(), arg(3).to_string(),
                                   arg(4).is_empty() ? 0 : arg(4).to_int32());
        return o.wrap(node);
      });
      t.method("Clear", [](NodesObject& o, auto) {
        // Node objects already handed out stay alive, but their keys then find nothing, so they
        // throw on next use.
        o.tree().clear_nodes();
        return Variant();
      });
      return t;
    }();
    return table;
  }

  QPointer<ResultsTree> tree_;
};

// The tree control's script object: its own five members are tried first, and every other name
// goes to ControlObject's common control members.
class TreeObject : public forms::ControlObject {
 public:
  explicit TreeObject(ResultsTree* tree) : ControlObject(tree), tree_(tree) {}

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    // Names match regardless of letter case; a member registered in members but missing from names
    // would never be reached and would fall through to ControlObject.
    if (table().has(member)) return table().invoke(*this, member, kind, args);
    return ControlObject::invoke(member, kind, args);
  }
  using ControlObject::invoke;

 private:
  ResultsTree& tree() const {
    if (!tree_) tree_gone();
    return *tree_;
  }

  // names must list every member registered in members, because has() alone decides whether this
  // table or ControlObject handles a call.
  struct Table {
    DispatchTable<TreeObject> members;
    std::vector<std::string> names;
    // Lengths are compared first; each char goes through unsigned char before std::tolower, since
    // tolower on a negative char value is undefined.
    [[nodiscard]] bool has(std::string_view member) const {
      for (auto& name : names)
        if (name.size() == member.size() &&
            std::equal(name.begin(), name.end(), member.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                   std::tolower(static_cast<unsigned char>(b)); }))
          return true;
      return false;
    }
    Variant invoke(TreeObject& self, std::string_view member, CallKind kind, std::span<Variant> args) const {
      return members.invoke(self, member, kind, args);
    }
  };

  static const Table& table() {
    static const auto table = [] {
      Table t;
      t.names = {"Nodes", "SelectedItem", "Checkboxes", "NodeClick", "NodeCheck"};
      auto& m = t.members;
      // Nodes(x) is Nodes.Item(x), the node list's default member.
      m.property("Nodes", [](TreeObject& o, std::span<Variant> args) {
        // Each access builds a new NodesObject over the same tree pointer; with arguments it
        // forwards them to DispId 0, so Nodes("kc:1") and Nodes(3) act as Nodes.Item(...).
        auto nodes = std::make_shared<NodesObject>(o.tree_);
        if (args.empty()) return Variant(nodes);
        return nodes->invoke(automation::DispId{0}, CallKind::Method, args);
      });
      // Reading gives an empty Variant when nothing is selected, otherwise a key-bound node object
      // like those the node list returns; writing accepts whatever node_of does, so an empty value
      // or empty key selects null.
      m.property(
          "SelectedItem",
          [](TreeObject& o, auto) -> Variant {
            auto* node = o.tree().selected_node();
            if (!node) return {};
            return std::make_shared<NodeObject>(o.tree_, node->key());
          },
          [](TreeObject& o, const Variant& v) { o.tree().select_node(node_of(o.tree(), v)); });
      m.property(
          "Checkboxes", [](TreeObject& o, auto) { return Variant(o.tree().checkboxes()); },
          [](TreeObject& o, const Variant& v) { o.tree().set_checkboxes(v.to_bool()); });
      // The user's click: the node is highlighted, then the click handler runs.
      m.method("NodeClick", [](TreeObject& o, std::span<Variant> args) {
        auto& tree = o.tree();
        // With no argument the click goes to null, which the tests show reports empty details and
        // clears the current records.
        auto* node = args.empty() ? nullptr : node_of(tree, args[0]);
        tree.click_node(node);
        return Variant();
      });
      // The user's tick: with a state, the box takes it first (as a click on the box does).
      m.method("NodeCheck", [](TreeObject& o, std::span<Variant> args) {
        // One or two arguments; the node is required, so an empty value fails with
        // kElementNotFound.
        if (args.empty() || args.size() > 2)
          throw AutomationError(automation::errors::kBadParamCount, source(), "NodeCheck takes a node and a state");
        auto& tree = o.tree();
        auto* node = node_of(tree, args[0]);
        if (!node) throw AutomationError(errors::kElementNotFound, source(), "Element not found");
        // Without a second argument the node keeps its current state and only the handler runs.
        if (args.size() == 2) tree.set_node_checked(node, args[1].to_bool());
        tree.NodeCheck(node);
        return Variant();
      });
      return t;
    }();
    return table;
  }

  QPointer<ResultsTree> tree_;
};

}  // namespace

// Each call makes a new TreeObject; they share nothing but the widget.
automation::ObjectPtr ResultsTree::automation_object() { return std::make_shared<TreeObject>(this); }

}  // namespace dovetrace::viewer
