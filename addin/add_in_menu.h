#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/object.h"
#include "platform/hosts/word.h"

// The add-in's menu on the word processor's active menu bar, and the state the menu commands share.
namespace dovetrace::addin {

inline constexpr std::string_view kMenuTag = "Dovetrace";     // the pop-up
inline constexpr std::string_view kButtonTag = "Menuvane";    // every button: one click handler serves them all
inline constexpr std::string_view kPopupCaption = "Dovetrace";  // before the "MenuName" caption is set
inline constexpr std::string_view kWord2000 = "9.0";
inline constexpr std::int32_t kDefaultMenuPos = 8;

inline constexpr std::string_view kResidentialSearch = "&Residential Search";
inline constexpr std::string_view kBusinessSearch = "&Business Search";
inline constexpr std::string_view kTagAsCompany = "Tag As &Company";
inline constexpr std::string_view kCheckForUpdates = "Check for Online &Updates";
inline constexpr std::string_view kAbout = "&About Quorvel Dovetrace";

// The menu's buttons in order, each with whether a separator line comes before it. Every host's
// menu is built from this list (Writer's configuration file is written from it at build time).
struct MenuButton {
  std::string_view caption;
  bool begin_group;
};
inline constexpr std::array<MenuButton, 5> kMenuButtons = {{{kResidentialSearch, false},
                                                           {kBusinessSearch, false},
                                                           {kTagAsCompany, true},
                                                           {kCheckForUpdates, true},
                                                           {kAbout, true}}};

// Set when the host connects the add-in and never cleared; the menu commands read them.
struct ModuleState {
  hosts::word::ApplicationPtr application;
  std::int32_t connect_mode = 0;
  automation::ObjectPtr add_in_instance;  // its ProgId names the add-in
};
ModuleState& module_state();

// Builds the menu and returns its last button, or null when building stopped early. An error
// numbered 9 skips the failing step; any other ends the building (what was built stays).
hosts::word::CommandBarControlPtr CreateAddInMenu(const hosts::word::ApplicationPtr& application,
                                                  std::int32_t connect_mode, const automation::ObjectPtr& add_in_instance);
// A new pop-up on the named command bar (a temporary bar at the top is added when there is none).
// Steps that fail are skipped.
hosts::word::CommandBarControlPtr CreateMenuPopup(const hosts::word::ApplicationPtr& application,
                                                  const std::string& command_bar_name, const std::string& caption);
// A new temporary button in `parent`, routed to the add-in; what was made so far when a step fails.
hosts::word::CommandBarControlPtr AddMenuButton(const hosts::word::CommandBarControlPtr& parent,
                                                const std::string& caption, const std::string& tag, bool begin_group,
                                                const automation::ObjectPtr& add_in_instance);
// Deletes the add-in's menu (the pop-up tagged "Dovetrace") and its buttons from the active menu bar.
void RemoveAddInMenu();

// Where the menu is moved: the position to move it before, from "MenuPos" (nullopt when it is not a
// number: before 8), the visibility of the bar's controls in order (hidden ones shift the target),
// and the menu's own position on the bar. Always a position Move accepts there (1 to count + 1).
[[nodiscard]] std::int32_t menu_target(std::optional<std::int64_t> menu_pos, const std::vector<bool>& visible,
                                       std::int64_t menu_position);

// A setting's numeric value rounded to an integer; nullopt when it is not a number.
[[nodiscard]] std::optional<std::int64_t> setting_number(const std::string& text);

}  // namespace dovetrace::addin
