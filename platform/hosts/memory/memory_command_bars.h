#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosts/word.h"

namespace dovetrace::hosts::memory {

// A control as a test lays out a menu bar or reads one back.
struct MenuControl {
  std::string caption;
  bool visible = true;
  std::string tag{};
  word::MsoControlType type = word::MsoControlType::msoControlPopup;
  std::vector<MenuControl> controls{};  // a pop-up's own controls
  bool temporary = false;

  friend bool operator==(const MenuControl&, const MenuControl&) = default;
};

// The word processor's menus and toolbars, held in memory the way the host keeps them: every
// control, hidden ones included, has a position in its container; Move and Delete shift the
// positions after it; temporary controls and bars vanish when the session ends; a button's Click
// reaches every sink advised on a button of the same Tag.
class MemoryCommandBars : public word::CommandBars {
 public:
  // The standard menu bar ("Menu Bar": File, Edit, View, Insert, Format, Tools, Table, Window, Help).
  MemoryCommandBars();
  explicit MemoryCommandBars(const std::vector<MenuControl>& menu_bar);
  ~MemoryCommandBars() override;

  std::int32_t Count() override;
  word::CommandBarPtr Item(std::int32_t Index) override;
  word::CommandBarPtr Item(const std::string& Name) override;
  word::CommandBarPtr Add(const std::string& Name, word::MsoBarPosition Position, bool MenuBar, bool Temporary) override;
  word::CommandBarPtr ActiveMenuBar() override;

  // The active menu bar's controls as they stand.
  [[nodiscard]] std::vector<MenuControl> menu_bar() const;
  // The first control of the active menu bar or its pop-ups with that caption; null when none.
  [[nodiscard]] word::CommandBarControlPtr find_by_caption(const std::string& caption);
  // What ends with the session: temporary controls and bars.
  void end_session();

  struct Session;

 private:
  std::shared_ptr<Session> session_;
};

inline const std::vector<MenuControl>& standard_menu_bar() {
  static const std::vector<MenuControl> bar = {{"&File"},   {"&Edit"},  {"&View"},   {"&Insert"}, {"F&ormat"},
                                               {"&Tools"},  {"T&able"}, {"&Window"}, {"&Help"}};
  return bar;
}

}  // namespace dovetrace::hosts::memory
