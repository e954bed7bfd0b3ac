/*
 * Keeps an in-memory set of command bars and menu controls, handing out host-style handle objects
 * over shared state. A Session, shared by every handle, owns the bars and the registered click
 * sinks; each bar and each control owns a Container listing its controls in order, and each
 * control keeps a weak link back to the list it sits in so Index, Move and Delete can find it.
 * Handles are made fresh on every lookup, so two handles for one control see each other's changes,
 * and a deleted control is flagged so old handles fail instead of acting on it. MenuControl
 * layouts seed the menu bar at construction and are rebuilt from live state by menu_bar();
 * end_session() removes temporary bars and controls and drops all click sinks.
 */
#include "platform/hosts/memory/memory_command_bars.h"

#include <algorithm>
#include <utility>

#include "platform/automation/error.h"

namespace dovetrace::hosts::memory {
namespace {

using word::CommandBarControlPtr;
using word::CommandBarControlsPtr;
using word::CommandBarPtr;
using word::MsoControlType;

constexpr std::string_view kSource = "Office";
constexpr std::string_view kMenuBarName = "Menu Bar";

// Bad indexes and names raise subscript out of range; every other refusal raises the general
// failure code, both under kSource.
[[noreturn]] void out_of_range(std::string what) {
  throw automation::AutomationError(word::kSubscriptOutOfRange, std::string(kSource), "Subscript out of range: " + what);
}
[[noreturn]] void failed(std::string what) {
  throw automation::AutomationError(automation::errors::kFail, std::string(kSource), std::move(what));
}

struct ControlState;
using Controls = std::vector<std::shared_ptr<ControlState>>;

// Held by shared pointer so each control can keep a weak link back to the list it sits in without
// owning it.
struct Container {
  Controls controls;
};

// One control's live state; deleted is set by Delete or end_session, and every handle method
// checks it before acting.
struct ControlState {
  MsoControlType type = MsoControlType::msoControlPopup;
  std::string caption, tag, on_action;
  bool visible = true, begin_group = false, temporary = false, deleted = false;
  std::int32_t style = 0;
  std::weak_ptr<Container> container;
  // Every control gets a child list, buttons included; Controls() hands it out only for pop-ups.
  std::shared_ptr<Container> children = std::make_shared<Container>();
};

struct BarState {
  std::string name;
  bool menu_bar = false, temporary = false;
  std::shared_ptr<Container> controls = std::make_shared<Container>();
};

// One-based position found by pointer identity, so the second entry gives 2; a control not in the
// list gives size+1.
std::int32_t position_in(const Container& container, const ControlState* control) {
  const auto at = std::find_if(container.controls.begin(), container.controls.end(),
                               [&](const auto& c) { return c.get() == control; });
  return static_cast<std::int32_t>(at - container.controls.begin()) + 1;
}

// Flags the control and its whole subtree deleted and empties the child lists, so handles still
// held for any of them fail from then on.
void mark_deleted(ControlState& control) {
  control.deleted = true;
  for (const auto& child : control.children->controls) mark_deleted(*child);
  control.children->controls.clear();
}

// Removes temporary controls at this level, flagging their subtrees deleted, then recurses into
// the survivors, so a temporary control inside a kept pop-up goes too.
void drop_temporary(Container& container) {
  std::erase_if(container.controls, [](const auto& c) {
    if (c->temporary) mark_deleted(*c);
    return c->temporary;
  });
  for (const auto& c : container.controls) drop_temporary(*c->children);
}

// Builds live state from a layout recursively; each child's back link is the new state's own child
// list. Style, OnAction and BeginGroup are not copied and start at their defaults.
std::shared_ptr<ControlState> state_of(const MenuControl& layout, const std::shared_ptr<Container>& container) {
  auto state = std::make_shared<ControlState>();
  state->type = layout.type;
  state->caption = layout.caption;
  state->tag = layout.tag;
  state->visible = layout.visible;
  state->temporary = layout.temporary;
  state->container = container;
  for (const auto& child : layout.controls) state->children->controls.push_back(state_of(child, state->children));
  return state;
}

// Reverse of state_of; the brace order caption, visible, tag, type, children, temporary must
// follow MenuControl's member order.
MenuControl layout_of(const ControlState& state) {
  MenuControl layout{state.caption, state.visible, state.tag, state.type, {}, state.temporary};
  for (const auto& child : state.children->controls) layout.controls.push_back(layout_of(*child));
  return layout;
}

}  // namespace

// Shared by the collection and every handle it gives out, so handles stay usable while any of them
// lives.
struct MemoryCommandBars::Session {
  std::vector<std::shared_ptr<BarState>> bars;
  // Both links are weak, so registering keeps neither the sink nor the advised control alive.
  struct ClickSink {
    std::weak_ptr<ControlState> advised;
    std::weak_ptr<word::CommandBarButtonEvents> sink;
  };
  std::vector<ClickSink> click_sinks;

  // The first bar flagged as a menu bar; the constructor's bar comes first, so bars added later
  // with menu_bar set are not returned here.
  std::shared_ptr<BarState> menu_bar() const {
    for (const auto& bar : bars)
      if (bar->menu_bar) return bar;
    failed("There is no menu bar.");
  }
};

namespace {

using Session = MemoryCommandBars::Session;

class MemoryControls;

// A thin handle over one ControlState; several handles for the same control may exist and all read
// and write the same state.
class MemoryControl : public word::CommandBarControl, public std::enable_shared_from_this<MemoryControl> {
 public:
  MemoryControl(std::shared_ptr<Session> session, std::shared_ptr<ControlState> state)
      : session_(std::move(session)), state_(std::move(state)) {}

  // Every property goes through live(), so using a handle to a deleted control raises a failure
  // instead of touching its state.
  MsoControlType Type() override { return live().type; }
  std::int32_t Index() override { return position_in(container(), &live()); }
  std::string Caption() override { return live().caption; }
  void SetCaption(const std::string& caption) override { live().caption = caption; }
  std::string Tag() override { return live().tag; }
  void SetTag(const std::string& tag) override { live().tag = tag; }
  bool Visible() override { return live().visible; }
  void SetVisible(bool visible) override { live().visible = visible; }
  std::int32_t Style() override { return live().style; }
  void SetStyle(std::int32_t style) override { live().style = style; }
  std::string OnAction() override { return live().on_action; }
  void SetOnAction(const std::string& action) override { live().on_action = action; }
  bool BeginGroup() override { return live().begin_group; }
  void SetBeginGroup(bool begin_group) override { live().begin_group = begin_group; }
  CommandBarControlsPtr Controls() override;

  // before is one-based and may be count+1 to move to the end. With A,B,C, moving A before 3 gives
  // to=2: erasing A leaves B,C and inserting at 1 yields B,A,C.
  void Move(std::int32_t before) override {
    auto& controls = container().controls;
    const std::int32_t count = static_cast<std::int32_t>(controls.size());
    if (before < 1 || before > count + 1) failed("Method 'Move' of object 'CommandBarControl' failed");
    const std::int32_t from = position_in(container(), state_.get());
    auto moving = controls[static_cast<std::size_t>(from - 1)];
    // Stand before the control that is at `before` now: once this one is taken out, that control
    // sits one place further up when it came after this one.
    const std::int32_t to = before > from ? before - 1 : before;
    controls.erase(controls.begin() + (from - 1));
    controls.insert(controls.begin() + (to - 1), std::move(moving));
  }

  // container() fails for an already deleted control, so a second Delete through any handle
  // raises.
  void Delete() override {
    auto& controls = container().controls;
    std::erase_if(controls, [&](const auto& c) { return c.get() == state_.get(); });
    mark_deleted(*state_);
  }

  // Only buttons route clicks; a pop-up executes as a no-op, but a deleted control fails first.
  void Execute() override {
    live();
    if (state_->type != MsoControlType::msoControlButton) return;
    // The handlers may change the menus or advise new sinks, so route from a copy.
    std::vector<std::shared_ptr<word::CommandBarButtonEvents>> sinks;
    // Routing matches by tag, so a click reaches sinks advised on any live control with the same
    // tag, not only this one.
    std::erase_if(session_->click_sinks, [](const auto& s) { return s.sink.expired(); });
    for (const auto& s : session_->click_sinks) {
      const auto advised = s.advised.lock();
      // A sink whose own button is gone hears nothing more, as when its variable lets go of it.
      if (advised && !advised->deleted && advised->tag == state_->tag) sinks.push_back(s.sink.lock());
    }
    // One cancel flag is passed to the sinks in turn, so a later sink sees what an earlier one
    // set.
    bool cancel_default = false;
    for (const auto& sink : sinks)
      if (sink) sink->Click(shared_from_this(), cancel_default);
  }

  // The entry stays in the session until its sink expires or end_session clears the list; entries
  // for deleted controls are skipped at Execute.
  void Advise(std::weak_ptr<word::CommandBarButtonEvents> sink) override {
    live();
    session_->click_sinks.push_back({state_, std::move(sink)});
  }

 private:
  ControlState& live() {
    if (state_->deleted) failed("The control has been deleted.");
    return *state_;
  }
  // The list this control sits in; fails for a deleted control or when that list no longer exists.
  Container& container() {
    const auto container = live().container.lock();
    if (!container) failed("The control has been deleted.");
    return *container;
  }

  std::shared_ptr<Session> session_;
  std::shared_ptr<ControlState> state_;
};

class MemoryControls : public word::CommandBarControls {
 public:
  MemoryControls(std::shared_ptr<Session> session, std::shared_ptr<Container> container)
      : session_(std::move(session)), container_(std::move(container)) {}

  std::int32_t Count() override { return static_cast<std::int32_t>(container_->controls.size()); }
  // Valid indexes run from 1 to Count; each call wraps the entry in a new handle.
  CommandBarControlPtr Item(std::int32_t index) override {
    if (index < 1 || index > Count()) out_of_range("control " + std::to_string(index));
    return std::make_shared<MemoryControl>(session_, container_->controls[static_cast<std::size_t>(index - 1)]);
  }
  // The id and parameter arguments are ignored; only buttons and pop-ups can be added.
  CommandBarControlPtr Add(MsoControlType type, std::optional<std::int32_t>, std::optional<std::string>,
                           std::optional<std::int32_t> before, bool temporary) override {
    if (type != MsoControlType::msoControlButton && type != MsoControlType::msoControlPopup)
      failed("Unsupported control type " + std::to_string(static_cast<std::int32_t>(type)));
    // Without before the control goes to the end; with it, the new control takes that place and
    // later ones shift down, so before=1 on A,B gives new,A,B.
    const std::int32_t at = before.value_or(Count() + 1);
    if (at < 1 || at > Count() + 1) failed("Method 'Add' of object 'CommandBarControls' failed");
    auto state = std::make_shared<ControlState>();
    state->type = type;
    state->temporary = temporary;
    state->container = container_;
    container_->controls.insert(container_->controls.begin() + (at - 1), state);
    return std::make_shared<MemoryControl>(session_, std::move(state));
  }

 private:
  std::shared_ptr<Session> session_;
  std::shared_ptr<Container> container_;
};

// A button owns a child list too, but it is refused here.
CommandBarControlsPtr MemoryControl::Controls() {
  if (live().type != MsoControlType::msoControlPopup) failed("Only a pop-up holds controls.");
  return std::make_shared<MemoryControls>(session_, state_->children);
}

class MemoryBar : public word::CommandBar {
 public:
  MemoryBar(std::shared_ptr<Session> session, std::shared_ptr<BarState> state)
      : session_(std::move(session)), state_(std::move(state)) {}

  std::string Name() override { return state_->name; }
  CommandBarControlsPtr Controls() override { return std::make_shared<MemoryControls>(session_, state_->controls); }
  // Searches only the bar's top level and returns the first exact tag match, or nullptr.
  CommandBarControlPtr FindControl(const std::string& tag) override {
    for (const auto& c : state_->controls->controls)
      if (c->tag == tag) return std::make_shared<MemoryControl>(session_, c);
    return nullptr;
  }

 private:
  std::shared_ptr<Session> session_;
  std::shared_ptr<BarState> state_;
};

}  // namespace

MemoryCommandBars::MemoryCommandBars() : MemoryCommandBars(standard_menu_bar()) {}

// Seeds the single menu bar from the given layout; no other bar exists until Add.
MemoryCommandBars::MemoryCommandBars(const std::vector<MenuControl>& menu_bar) : session_(std::make_shared<Session>()) {
  auto bar = std::make_shared<BarState>();
  bar->name = std::string(kMenuBarName);
  bar->menu_bar = true;
  for (const auto& layout : menu_bar) bar->controls->controls.push_back(state_of(layout, bar->controls));
  session_->bars.push_back(std::move(bar));
}

MemoryCommandBars::~MemoryCommandBars() = default;

std::int32_t MemoryCommandBars::Count() { return static_cast<std::int32_t>(session_->bars.size()); }

// One-based index over the bars in creation order.
CommandBarPtr MemoryCommandBars::Item(std::int32_t index) {
  if (index < 1 || index > Count()) out_of_range("command bar " + std::to_string(index));
  return std::make_shared<MemoryBar>(session_, session_->bars[static_cast<std::size_t>(index - 1)]);
}

CommandBarPtr MemoryCommandBars::Item(const std::string& name) {
  // Bar names compare without letter case, as the host's do.
  const auto same = [&](const std::string& other) {
    // The four-iterator std::equal also requires equal lengths, so "Menu" does not match "Menu
    // Bar".
    return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  for (const auto& bar : session_->bars)
    if (same(bar->name)) return std::make_shared<MemoryBar>(session_, bar);
  out_of_range("command bar \"" + name + "\"");
}

// The position argument is ignored, and the duplicate check compares names exactly; a new bar
// starts with no controls.
CommandBarPtr MemoryCommandBars::Add(const std::string& name, word::MsoBarPosition, bool menu_bar, bool temporary) {
  for (const auto& bar : session_->bars)
    if (bar->name == name) failed("A command bar named \"" + name + "\" already exists.");
  auto bar = std::make_shared<BarState>();
  bar->name = name;
  bar->menu_bar = menu_bar;
  bar->temporary = temporary;
  session_->bars.push_back(bar);
  return std::make_shared<MemoryBar>(session_, std::move(bar));
}

CommandBarPtr MemoryCommandBars::ActiveMenuBar() { return std::make_shared<MemoryBar>(session_, session_->menu_bar()); }

// Rebuilt from live state, so it reflects every Add, Move and Delete made through handles.
std::vector<MenuControl> MemoryCommandBars::menu_bar() const {
  std::vector<MenuControl> controls_now;
  for (const auto& c : session_->menu_bar()->controls->controls) controls_now.push_back(layout_of(*c));
  return controls_now;
}

// Breadth first over the menu bar only, so a top-level caption wins over an equal one nested
// deeper; captions compare exactly.
word::CommandBarControlPtr MemoryCommandBars::find_by_caption(const std::string& caption) {
  std::vector<std::shared_ptr<Container>> pending{session_->menu_bar()->controls};
  while (!pending.empty()) {
    const auto container = pending.front();
    pending.erase(pending.begin());
    for (const auto& c : container->controls) {
      if (c->caption == caption) return std::make_shared<MemoryControl>(session_, c);
      pending.push_back(c->children);
    }
  }
  return nullptr;
}

// Temporary bars go first, then temporary controls in the bars that remain; clearing click_sinks
// means no handler hears a later Execute.
void MemoryCommandBars::end_session() {
  std::erase_if(session_->bars, [](const auto& bar) { return bar->temporary; });
  for (const auto& bar : session_->bars) drop_temporary(*bar->controls);
  session_->click_sinks.clear();
}

}  // namespace dovetrace::hosts::memory
