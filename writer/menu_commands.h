#pragma once

#include <array>
#include <string_view>

#include "addin/add_in_menu.h"

// The "Dovetrace" menu in Writer is the add-in's menu: its buttons, captions and groups come from the
// add-in (addin::kMenuButtons); Writer only names each button's command address. The menu's
// configuration file is written from these at build time (menu_configuration.cpp), so the two never
// disagree.
namespace dovetrace::writer {

// The menu's commands are addresses of this protocol: "vnd.quorvel.dovetrace:TagAsCompany".
inline constexpr const char* kMenuProtocol = "vnd.quorvel.dovetrace:";

// The command of each of the add-in's buttons, in the add-in's order.
inline constexpr std::array<std::string_view, addin::kMenuButtons.size()> kMenuCommands = {
    "ResidentialSearch", "BusinessSearch", "TagAsCompany", "CheckForUpdates", "About"};

}  // namespace dovetrace::writer
