/*
 * Builds and removes the add-in's pop-up on the host's active menu bar and keeps the connection
 * state the commands read. CreateAddInMenu runs as a chain of building steps. It records
 * module_state, removes any earlier menu, and reads the caption and remembered index from the
 * settings. It then reuses a control that already has that caption or makes one through
 * CreateMenuPopup, moves it to the place menu_target computes from "MenuPos", saves its index, and
 * adds the buttons through AddMenuButton. setting_number turns settings text into the numbers both
 * the index and the position need.
 */
#include "addin/add_in_menu.h"

#include <algorithm>
#include <cmath>
#include <concepts>

#include "addin/use_object_p.h"
#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/automation/variant.h"
#include "service/settings/settings.h"

namespace dovetrace::addin {
namespace {

namespace word = hosts::word;
using automation::AutomationError;
using automation::run_step;
using detail::use;

// Every key is read from and written to the application's "Dovetrace" section.
std::string setting(std::string_view key, std::string_view default_value) {
  return settings::GetSetting(settings::kApplication, "Dovetrace", key, default_value);
}
void save_setting(std::string_view key, std::string_view value) {
  settings::SaveSetting(settings::kApplication, "Dovetrace", key, value);
}

// A building step: "subscript out of range" skips it, anything else ends the building.
template <std::invocable Step>
void building_step(Step&& step) {
  // An AutomationError numbered kSubscriptOutOfRange is swallowed so the next step runs. Any other
  // AutomationError, and any other exception, leaves the step and ends the building in
  // CreateAddInMenu's catch.
  try {
    std::forward<Step>(step)();
  } catch (const AutomationError& e) {
    if (e.number() != word::kSubscriptOutOfRange) throw;
  }
}

std::string action_for(const automation::ObjectPtr& add_in_instance) {
  // OnAction text of the form "!<ProgId>", with ProgId asked of the instance object by name. For a
  // default AddInInstance this gives "!<Menuvane.AddInDesigner1>".
  return "!<" + use(add_in_instance).get("ProgId").to_string() + ">";
}

// The first control of the bar with that caption, as its 1-based position.
std::optional<std::int32_t> position_of_caption(word::CommandBarControls& controls, const std::string& caption) {
  // Count is read once, and captions must match exactly, so "&Dovetrace" and "Dovetrace" differ.
  const std::int32_t count = controls.Count();
  for (std::int32_t i = 1; i <= count; ++i)
    if (controls.Item(i)->Caption() == caption) return i;
  return std::nullopt;
}

}  // namespace

ModuleState& module_state() {
  // A function-local static: one state for the process, made on first use.
  static ModuleState state;
  return state;
}

std::optional<std::int64_t> setting_number(const std::string& text) {
  double value = 0;
  try {
    // The text goes through Variant's numeric conversion; text it rejects raises AutomationError,
    // which becomes nullopt.
    value = automation::Variant(text).to_double();
  } catch (const AutomationError&) {
    return std::nullopt;
  }
  // NaN and infinities are refused before the clamp. In the default rounding mode "7.6" gives 8,
  // and "-3e12" clamps to -1e9.
  if (!std::isfinite(value)) return std::nullopt;
  // Far past any menu bar either way; kept small enough that the walk's arithmetic cannot overflow.
  return static_cast<std::int64_t>(std::nearbyint(std::clamp(value, -1e9, 1e9)));
}

std::int32_t menu_target(std::optional<std::int64_t> menu_pos, const std::vector<bool>& visible,
                         std::int64_t menu_position) {
  const std::int64_t index = menu_position;
  const auto count = static_cast<std::int64_t>(visible.size());
  // When "MenuPos" is not a number, the target stays 8 and the walk is skipped; only the final
  // clamp applies, so on a bar of 5 controls it becomes 6.
  std::int64_t target = kDefaultMenuPos;
  if (menu_pos) {
    target = *menu_pos;
    std::int64_t i = 1;
    // Example: visible {T, F, T, T}, menu_pos 2, menu at 4. At i=1 the control is visible. At i=2
    // a hidden run starts, and since 2 < 4 it adds 1, making target 3; i then steps past the
    // visible control at 3 to 4. Then 4 > 3 ends the walk, and because 3 < 4 the target stays 3.
    while (i <= count) {
      if (i > target) {
        // A target that has reached the menu's own position moves one further when the walk ends,
        // just as each hidden control counted from there adds two instead of one.
        if (target >= index) ++target;
        break;
      }
      if (visible[static_cast<std::size_t>(i - 1)]) {
        ++i;
        continue;
      }
      // A run of hidden controls: each one pushes the target on; then past the visible control that ends it.
      for (; i <= count && !visible[static_cast<std::size_t>(i - 1)]; ++i) target += target < index ? 1 : 2;
      ++i;
    }
    // A target past the end becomes count + 1, after the last control. A target equal to count is
    // pulled back to count - 1, so with four visible controls and "MenuPos" 4 the menu goes before
    // the third.
    if (target > count) {
      target = count + 1;
    } else if (target == count) {
      target = count - 1;
    }
  }
  // Move refuses a place outside the bar, which would end the building before any command is added.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 1, count + 1));
}

word::CommandBarControlPtr CreateMenuPopup(const word::ApplicationPtr& application, const std::string& command_bar_name,
                                           const std::string& caption) {
  word::CommandBarPtr bar;
  word::CommandBarControlPtr popup;
  // Each step has its own run_step, so a failing one is skipped while the later ones still run. A
  // bar that could not be found is added at the top.
  run_step([&] { bar = use(use(application).CommandBars()).Item(command_bar_name); });
  if (!bar)
    run_step([&] {
      bar = use(application).CommandBars()->Add(command_bar_name, word::MsoBarPosition::msoBarTop, false, true);
    });
  run_step([&] { popup = use(bar).Controls()->Add(word::MsoControlType::msoControlPopup); });
  run_step([&] { use(popup).SetCaption(caption); });
  // RemoveAddInMenu looks up the kMenuTag tag, so a pop-up whose tag step failed is not found by
  // it.
  run_step([&] { use(popup).SetTag(std::string(kMenuTag)); });
  return popup;
}

word::CommandBarControlPtr AddMenuButton(const word::CommandBarControlPtr& parent, const std::string& caption,
                                         const std::string& tag, bool begin_group,
                                         const automation::ObjectPtr& add_in_instance) {
  word::CommandBarControlPtr button;
  // All setters share one step: the first failure skips the rest, and the button returns with only
  // the settings made before it.
  run_step([&] {
    button = use(parent).Controls()->Add(word::MsoControlType::msoControlButton, std::nullopt, std::nullopt,
                                         std::nullopt, true);
    button->SetCaption(caption);
    button->SetStyle(word::msoButtonIconAndCaption);
    button->SetOnAction(action_for(add_in_instance));
    button->SetTag(tag);
    button->SetBeginGroup(begin_group);
  });
  return button;
}

void RemoveAddInMenu() {
  word::CommandBarControlPtr menu;
  // Looks only on the active menu bar of module_state's application, so module_state must be set
  // first. When the lookup finds nothing or fails, nothing is deleted.
  run_step([&] { menu = use(module_state().application).CommandBars()->ActiveMenuBar()->FindControl(std::string(kMenuTag)); });
  if (!menu) return;
  // Walk a copy: every Delete shifts the positions after it.
  std::vector<word::CommandBarControlPtr> children;
  run_step([&] {
    const auto controls = menu->Controls();
    for (std::int32_t i = 1, count = controls->Count(); i <= count; ++i) children.push_back(controls->Item(i));
  });
  // Each child is deleted as its own step, then the pop-up itself.
  for (const auto& child : children) run_step([&] { child->Delete(); });
  run_step([&] { menu->Delete(); });
}

word::CommandBarControlPtr CreateAddInMenu(const word::ApplicationPtr& application, std::int32_t connect_mode,
                                           const automation::ObjectPtr& add_in_instance) {
  try {
    // module_state is set first because RemoveAddInMenu, on the next line, reads the application
    // from it.
    building_step([&] { module_state() = {application, connect_mode, add_in_instance}; });
    // Removing an earlier menu first keeps a repeated connection from leaving two pop-ups.
    building_step([] { RemoveAddInMenu(); });

    std::string caption;
    std::int64_t index = 0;
    building_step([&] {
      caption = setting("MenuName", "&Dovetrace");
      // A "MenuIndex" that is not a number counts as 0, which skips the search for an existing
      // control below.
      index = setting_number(setting("MenuIndex", "")).value_or(0);
    });

    const auto menu_bar = [&] { return use(application).CommandBars()->ActiveMenuBar(); };
    std::optional<std::int32_t> found;
    building_step([&] {
      if (index == 0) return;
      const auto controls = menu_bar()->Controls();
      found = position_of_caption(*controls, caption);
      // An empty name would take over any control without a caption.
      if (const std::string old_name = setting("OldMenuName", ""); !found && !old_name.empty())
        found = position_of_caption(*controls, old_name);
      if (!found) return;
      controls->Item(*found)->SetVisible(true);
      // A control found away from its remembered place makes its current position the index, and
      // that index is saved.
      if (*found != index) {
        index = *found;
        save_setting("MenuIndex", std::to_string(index));
      }
    });

    word::CommandBarControlPtr menu;
    bool is_new = false;
    building_step([&] {
      // A found control is reused where it stands, made visible, recaptioned and retagged.
      // Otherwise a new pop-up is made with kPopupCaption and then given the setting's caption.
      if (found) {
        menu = menu_bar()->Controls()->Item(static_cast<std::int32_t>(index));
        menu->SetVisible(true);
        menu->SetCaption(caption);
        menu->SetTag(std::string(kMenuTag));
      } else {
        is_new = true;
        menu = CreateMenuPopup(application, menu_bar()->Name(), std::string(kPopupCaption));
        use(menu).SetCaption(caption);
      }
    });

    building_step([&] {
      const auto controls = menu_bar()->Controls();
      std::vector<bool> visible;
      const std::int32_t count = controls->Count();
      // Visibility is read after the menu was made or reused, so a new pop-up counts among the
      // controls.
      for (std::int32_t i = 1; i <= count; ++i) visible.push_back(controls->Item(i)->Visible());
      // Measured from where the menu stands now: a new menu stands at the end, not at its remembered
      // index, and taking the remembered one would move it back and forth between two places.
      use(menu).Move(menu_target(setting_number(setting("MenuPos", "8")), visible, menu->Index()));
    });

    building_step([&] {
      // Only a new menu saves its index here: the position of its caption after the move. When no
      // control has that caption, the previous index (0 when none was remembered) is saved.
      if (!is_new) return;
      if (const auto at = position_of_caption(*menu_bar()->Controls(), caption)) index = *at;
      save_setting("MenuIndex", std::to_string(index));
    });

    bool word_2000 = false;
    // Version "9.0" leaves out Tag As Company below, as TagAsCompany also returns early for it.
    building_step([&] { word_2000 = use(application).Version() == kWord2000; });
    word::CommandBarControlPtr last;
    // Each button is its own step, so last holds the most recent button that was added. A skipped
    // button leaves the previous one there.
    for (const MenuButton& b : kMenuButtons) {
      if (b.caption == kTagAsCompany && word_2000) continue;
      building_step([&] {
        last = AddMenuButton(menu, std::string(b.caption), std::string(kButtonTag), b.begin_group, add_in_instance);
      });
    }
    return last;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace dovetrace::addin
