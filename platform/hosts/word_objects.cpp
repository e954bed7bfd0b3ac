/*
 * Exposes the word processor's port interfaces as late-bound automation objects. Each port type
 * gets one PortObject wrapper that holds the port pointer. Calls by name or by DispId go to a
 * member table, which that type's table() specialization builds once, on first use, in a
 * function-local static. Members that return host objects pass their result through wrap, so a
 * script walks from the application to documents, selections, smart tags and command bars one
 * wrapper at a time. unwrap turns an argument back into its port pointer when a member needs one.
 * The four functions at the end are how other components get in and out.
 */
#include "platform/hosts/word_objects.h"

#include <optional>
#include <utility>

#include "platform/automation/enumerator.h"

namespace dovetrace::hosts::word {
namespace {

using automation::CallKind;
using automation::DispatchTable;
using automation::expect_args;
using automation::ObjectPtr;
using automation::Variant;
using Args = std::span<Variant>;

// DispId 0 is the default member's id. It is given to Item of every collection, to Range's Text
// and to Application's Name.
constexpr automation::DispId kDefaultMember = 0;

// Accepts from least to most arguments, inclusive. Outside that range it passes expect_args the
// bound that was crossed, so the mismatch is reported against that bound; e.g. six arguments to
// Controls.Add (0 to 5) are reported against 5.
void expect_between(Args args, std::size_t least, std::size_t most, std::string_view member) {
  if (args.size() < least || args.size() > most) expect_args(args, args.size() < least ? least : most, member);
}

// An index past the end and an argument passed as Empty both count as left out. E.g. for Add(1,
// Empty), indexes 1 and 3 both give nullopt.
std::optional<std::int32_t> optional_int(Args args, std::size_t i) {
  if (i >= args.size() || args[i].is_empty()) return std::nullopt;
  return args[i].to_int32();
}

// One wrapper class per port type: it holds the port object and forwards members through a table.
template <class Port>
class PortObject : public automation::Object {
 public:
  explicit PortObject(std::shared_ptr<Port> port) : port_(std::move(port)) {}
  [[nodiscard]] const std::shared_ptr<Port>& port() const { return port_; }

  // Name and DispId lookups use the same per-type table, so a member reached either way behaves
  // the same.
  Variant invoke(std::string_view member, CallKind kind, Args args) override {
    return table().invoke(*this, member, kind, args);
  }
  Variant invoke(automation::DispId id, CallKind kind, Args args) override {
    return table().invoke(*this, id, kind, args);
  }

 private:
  // Defined only by the explicit specializations below, one per port type. Wrapping any other port
  // type has no table to link against.
  static const DispatchTable<PortObject>& table();
  std::shared_ptr<Port> port_;
};

// A null port becomes a variant built from a null ObjectPtr, not a default Variant. A lookup that
// finds nothing, such as FindControl with no match, therefore still returns an object-typed
// result.
template <class Port>
Variant wrap(std::shared_ptr<Port> port) {
  if (!port) return Variant(ObjectPtr());
  return Variant(std::make_shared<PortObject<Port>>(std::move(port)));
}

// Returns the port only when the variant holds a PortObject of exactly this Port. A non-object, a
// null object or a wrapper of another port type gives null, so a Selection passed where
// SmartTags.Add wants a Range is rejected.
template <class Port>
std::shared_ptr<Port> unwrap(const Variant& value) {
  if (value.type() != Variant::Type::Object) return nullptr;
  const auto object = value.as<PortObject<Port>>();
  return object ? object->port() : nullptr;
}

template <class Port>
using Table = DispatchTable<PortObject<Port>>;

// Count, Item (the default member) and _NewEnum of a 1-based collection.
template <class Port, class ItemOf>
void collection_members(Table<Port>& t, ItemOf item_of) {
  t.property("Count", [](PortObject<Port>& o, Args a) {
    expect_args(a, 0, "Count");
    return Variant(o.port()->Count());
  });
  // Item hands the raw index variant to item_of, and item_of decides how to read it; CommandBars
  // also accepts a name.
  t.method(
      "Item",
      [item_of](PortObject<Port>& o, Args a) {
        expect_args(a, 1, "Item");
        return item_of(o.port(), a[0]);
      },
      kDefaultMember);
  // _NewEnum reads Count once and wraps items 1..Count into an Enumerator up front. A For Each
  // therefore visits exactly the Count items present when it began, and yields nothing when Count
  // is 0.
  t.property(
      std::string(automation::kNewEnumName),
      [item_of](PortObject<Port>& o, Args a) {
        expect_args(a, 0, automation::kNewEnumName);
        std::vector<Variant> items;
        const std::int32_t count = o.port()->Count();
        for (std::int32_t i = 1; i <= count; ++i) items.push_back(item_of(o.port(), Variant(i)));
        return Variant(std::make_shared<automation::Enumerator>(std::move(items)));
      },
      {}, automation::kDispIdNewEnum);
}

// Binds a string property to a port getter and setter through member pointers. An assigned variant
// is converted with to_string.
template <class Port, class Get>
void text_property(Table<Port>& t, std::string name, Get get, void (Port::*set)(const std::string&)) {
  t.property(
      name, [get](PortObject<Port>& o, Args) { return Variant((*o.port().*get)()); },
      [set](PortObject<Port>& o, const Variant& v) { (*o.port().*set)(v.to_string()); });
}

// Works like text_property for booleans. An assigned variant is converted with to_bool.
template <class Port>
void bool_property(Table<Port>& t, std::string name, bool (Port::*get)(), void (Port::*set)(bool)) {
  t.property(
      name, [get](PortObject<Port>& o, Args) { return Variant((*o.port().*get)()); },
      [set](PortObject<Port>& o, const Variant& v) { (*o.port().*set)(v.to_bool()); });
}

template <>
const Table<Template>& PortObject<Template>::table() {
  // Save takes no arguments and returns Empty.
  static const auto members = Table<Template>().method("Save", [](PortObject<Template>& o, Args a) {
    expect_args(a, 0, "Save");
    o.port()->Save();
    return Variant();
  });
  return members;
}

template <>
const Table<Range>& PortObject<Range>::table() {
  static const auto members = [] {
    Table<Range> t;
    // Text is Range's default member. Start and End reach scripts as doubles, while SetRange reads
    // both of its arguments with to_int32.
    t.property("Text", [](PortObject<Range>& o, Args) { return Variant(o.port()->Text()); }, {}, kDefaultMember);
    t.property("Start", [](PortObject<Range>& o, Args) { return Variant(static_cast<double>(o.port()->Start())); });
    t.property("End", [](PortObject<Range>& o, Args) { return Variant(static_cast<double>(o.port()->End())); });
    t.method("SetRange", [](PortObject<Range>& o, Args a) {
      expect_args(a, 2, "SetRange");
      o.port()->SetRange(a[0].to_int32(), a[1].to_int32());
      return Variant();
    });
    t.property("SmartTags", [](PortObject<Range>& o, Args) { return wrap(o.port()->SmartTags()); });
    return t;
  }();
  return members;
}

template <>
const Table<SmartTag>& PortObject<SmartTag>::table() {
  static const auto members = [] {
    Table<SmartTag> t;
    t.property("Name", [](PortObject<SmartTag>& o, Args) { return Variant(o.port()->Name()); });
    // Each read of Range builds a new wrapper around whatever range the port returns.
    t.property("Range", [](PortObject<SmartTag>& o, Args) { return wrap(o.port()->Range()); });
    t.method("Delete", [](PortObject<SmartTag>& o, Args) {
      o.port()->Delete();
      return Variant();
    });
    return t;
  }();
  return members;
}

template <>
const Table<SmartTags>& PortObject<SmartTags>::table() {
  static const auto members = [] {
    Table<SmartTags> t;
    collection_members(t, [](const std::shared_ptr<SmartTags>& tags, const Variant& index) {
      // The index is read with to_int32 and passed through unchanged as the port's 1-based
      // position.
      return wrap(tags->Item(index.to_int32()));
    });
    t.method("Add", [](PortObject<SmartTags>& o, Args a) {
      expect_between(a, 2, 3, "Add");  // the properties may be passed; they are not kept
      // The second argument must be a wrapped Range, such as Selection.Range or a SmartTag's
      // Range. Anything else, Empty included, raises kTypeMismatch before the port is called.
      const auto range = unwrap<Range>(a[1]);
      if (!range)
        throw automation::AutomationError(automation::errors::kTypeMismatch, "Word", "Add needs a range");
      return wrap(o.port()->Add(a[0].to_string(), range));
    });
    t.method("SmartTagsByType", [](PortObject<SmartTags>& o, Args a) {
      expect_args(a, 1, "SmartTagsByType");
      // The urn is passed as a string. If the port returns null, the script gets a null object.
      return wrap(o.port()->SmartTagsByType(a[0].to_string()));
    });
    return t;
  }();
  return members;
}

template <>
const Table<Document>& PortObject<Document>::table() {
  static const auto members = Table<Document>().property(
      "SmartTags", [](PortObject<Document>& o, Args) { return wrap(o.port()->SmartTags()); });
  return members;
}

template <>
const Table<Selection>& PortObject<Selection>::table() {
  static const auto members = [] {
    Table<Selection> t;
    // Each read wraps a fresh port range over the selection, so moving it with SetRange leaves the
    // selection in place.
    t.property("Range", [](PortObject<Selection>& o, Args) { return wrap(o.port()->Range()); });
    // Selection has no Text of its own on the port, so Text is read through a new range over the
    // selection on every call.
    t.property("Text", [](PortObject<Selection>& o, Args) { return Variant(o.port()->Range()->Text()); });
    t.method("TypeText", [](PortObject<Selection>& o, Args a) {
      expect_args(a, 1, "TypeText");
      o.port()->TypeText(a[0].to_string());
      return Variant();
    });
    t.method("TypeParagraph", [](PortObject<Selection>& o, Args a) {
      expect_args(a, 0, "TypeParagraph");
      o.port()->TypeParagraph();
      return Variant();
    });
    return t;
  }();
  return members;
}

// Declared ahead of its definition because the Controls property below wraps a CommandBarControls.
// An explicit specialization must be declared before any use that would otherwise instantiate the
// generic table().
template <>
const Table<CommandBarControls>& PortObject<CommandBarControls>::table();

template <>
const Table<CommandBarControl>& PortObject<CommandBarControl>::table() {
  using Control = CommandBarControl;
  static const auto members = [] {
    Table<Control> t;
    // Type reaches scripts as the enum's integer: 1 for a button, 10 for a pop-up.
    t.property("Type", [](PortObject<Control>& o, Args) { return Variant(static_cast<std::int32_t>(o.port()->Type())); });
    t.property("Index", [](PortObject<Control>& o, Args) { return Variant(o.port()->Index()); });
    text_property(t, "Caption", &Control::Caption, &Control::SetCaption);
    text_property(t, "Tag", &Control::Tag, &Control::SetTag);
    text_property(t, "OnAction", &Control::OnAction, &Control::SetOnAction);
    bool_property(t, "Visible", &Control::Visible, &Control::SetVisible);
    bool_property(t, "BeginGroup", &Control::BeginGroup, &Control::SetBeginGroup);
    // Style is an integer in both directions, e.g. 3 (msoButtonIconAndCaption) to show both icon
    // and caption.
    t.property(
        "Style", [](PortObject<Control>& o, Args) { return Variant(o.port()->Style()); },
        [](PortObject<Control>& o, const Variant& v) { o.port()->SetStyle(v.to_int32()); });
    t.property("Controls", [](PortObject<Control>& o, Args) { return wrap(o.port()->Controls()); });
    // Move(Bar, Before) as the host declares it; only moves within the same bar are supported.
    t.method("Move", [](PortObject<Control>& o, Args a) {
      // With two arguments the first is Bar and must be Empty; with one argument, that argument is
      // Before. Before is always the last argument, so Move(Empty, 3) calls the port's Move(3).
      // When Before is left Empty, the control's current Index is passed instead.
      expect_between(a, 1, 2, "Move");
      if (a.size() == 2 && !a[0].is_empty())
        throw automation::AutomationError(automation::errors::kInvalidArgument, "Office",
                                          "Move to another bar is not supported");
      const auto before = optional_int(a, a.size() - 1);
      o.port()->Move(before.value_or(o.port()->Index()));
      return Variant();
    });
    t.method("Delete", [](PortObject<Control>& o, Args) {
      o.port()->Delete();
      return Variant();
    });
    // Click is what scripts and forms call clicking; the host's own name is Execute.
    for (const char* name : {"Execute", "Click"}) {
      // The lambda keeps the literal's pointer for expect_args' message, so a wrong call is
      // reported under the name it was made by. Both names run the port's Execute.
      t.method(name, [name](PortObject<Control>& o, Args a) {
        expect_args(a, 0, name);
        o.port()->Execute();
        return Variant();
      });
    }
    return t;
  }();
  return members;
}

template <>
const Table<CommandBarControls>& PortObject<CommandBarControls>::table() {
  static const auto members = [] {
    Table<CommandBarControls> t;
    collection_members(t, [](const std::shared_ptr<CommandBarControls>& controls, const Variant& index) {
      // The index is read with to_int32 and passed on as the 1-based position.
      return wrap(controls->Item(index.to_int32()));
    });
    // Add(Type, Id, Parameter, Before, Temporary), every argument optional.
    t.method("Add", [](PortObject<CommandBarControls>& o, Args a) {
      // Type defaults to a button when it is absent or Empty. Parameter is passed only when given
      // a non-Empty value. Temporary is true only when present, non-Empty and truthy. E.g. Add(10)
      // adds a permanent pop-up at the end, and Add(1, Empty, Empty, 2, True) adds a temporary
      // button before position 2.
      expect_between(a, 0, 5, "Add");
      const auto type = optional_int(a, 0).value_or(static_cast<std::int32_t>(MsoControlType::msoControlButton));
      std::optional<std::string> parameter;
      if (a.size() > 2 && !a[2].is_empty()) parameter = a[2].to_string();
      const bool temporary = a.size() > 4 && !a[4].is_empty() && a[4].to_bool();
      return wrap(o.port()->Add(static_cast<MsoControlType>(type), optional_int(a, 1), parameter, optional_int(a, 3),
                                temporary));
    });
    return t;
  }();
  return members;
}

template <>
const Table<CommandBar>& PortObject<CommandBar>::table() {
  static const auto members = [] {
    Table<CommandBar> t;
    t.property("Name", [](PortObject<CommandBar>& o, Args) { return Variant(o.port()->Name()); });
    t.property("Controls", [](PortObject<CommandBar>& o, Args) { return wrap(o.port()->Controls()); });
    // FindControl(Type, Id, Tag, ...): only the tag is looked at; FindControl(Tag) is accepted too.
    t.method("FindControl", [](PortObject<CommandBar>& o, Args a) {
      // With one argument, that argument is the tag; with two to five, the tag is the third, as in
      // FindControl(Empty, Empty, "x"). FindControl(1, 5) has no third argument, so it raises
      // kInvalidArgument just as an Empty tag does. A tag the bar does not hold comes back as a
      // null object.
      expect_between(a, 1, 5, "FindControl");
      const std::size_t tag_at = a.size() == 1 ? 0 : 2;
      if (tag_at >= a.size() || a[tag_at].is_empty())
        throw automation::AutomationError(automation::errors::kInvalidArgument, "Office", "FindControl needs a tag");
      return wrap(o.port()->FindControl(a[tag_at].to_string()));
    });
    return t;
  }();
  return members;
}

template <>
const Table<CommandBars>& PortObject<CommandBars>::table() {
  static const auto members = [] {
    Table<CommandBars> t;
    collection_members(t, [](const std::shared_ptr<CommandBars>& bars, const Variant& index) {
      // A string index looks the bar up by name, and the port raises kSubscriptOutOfRange for an
      // unknown name. Any other index is read with to_int32 as a 1-based position. _NewEnum passes
      // integers, so it walks by position.
      return index.type() == Variant::Type::String ? wrap(bars->Item(index.to_string()))
                                                   : wrap(bars->Item(index.to_int32()));
    });
    t.method("Add", [](PortObject<CommandBars>& o, Args a) {
      // Only the name is required. Position defaults to msoBarTop (1), and MenuBar and Temporary
      // stay false unless given a non-Empty true value. Add("X") therefore makes a permanent
      // toolbar at the top.
      expect_between(a, 1, 4, "Add");
      const auto position = optional_int(a, 1).value_or(static_cast<std::int32_t>(MsoBarPosition::msoBarTop));
      const bool menu_bar = a.size() > 2 && !a[2].is_empty() && a[2].to_bool();
      const bool temporary = a.size() > 3 && !a[3].is_empty() && a[3].to_bool();
      return wrap(o.port()->Add(a[0].to_string(), static_cast<MsoBarPosition>(position), menu_bar, temporary));
    });
    t.property("ActiveMenuBar", [](PortObject<CommandBars>& o, Args) { return wrap(o.port()->ActiveMenuBar()); });
    return t;
  }();
  return members;
}

template <>
const Table<Application>& PortObject<Application>::table() {
  static const auto members = [] {
    Table<Application> t;
    // Name is the application's default member.
    t.property("Name", [](PortObject<Application>& o, Args) { return Variant(o.port()->Name()); }, {}, kDefaultMember);
    t.property("Version", [](PortObject<Application>& o, Args) { return Variant(o.port()->Version()); });
    bool_property(t, "Visible", &Application::Visible, &Application::SetVisible);
    t.property("ActiveDocument", [](PortObject<Application>& o, Args) { return wrap(o.port()->ActiveDocument()); });
    t.property("Selection", [](PortObject<Application>& o, Args) { return wrap(o.port()->Selection()); });
    t.property("CommandBars", [](PortObject<Application>& o, Args) { return wrap(o.port()->CommandBars()); });
    t.property("NormalTemplate", [](PortObject<Application>& o, Args) { return wrap(o.port()->NormalTemplate()); });
    return t;
  }();
  return members;
}

}  // namespace

// The ...object functions wrap a port for automation. The ..._of functions recover the port only
// from wrappers made here for that same port type.
automation::ObjectPtr application_object(ApplicationPtr application) { return wrap(std::move(application)).to_object(); }
automation::ObjectPtr control_object(CommandBarControlPtr control) { return wrap(std::move(control)).to_object(); }
ApplicationPtr application_of(const automation::Variant& value) { return unwrap<Application>(value); }
CommandBarControlPtr control_of(const automation::Variant& value) { return unwrap<CommandBarControl>(value); }

}  // namespace dovetrace::hosts::word
