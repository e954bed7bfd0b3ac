#pragma once

// What the viewer window's source files share: its layout, its menus and dispatcher, and its search
// panel are each a file of their own (viewer_window_layout.cpp, viewer_window_menus.cpp,
// viewer_search_panel.cpp) around viewer_window.cpp.
#include <QAction>
#include <QString>
#include <QToolBar>
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/forms/control_object.h"
#include "platform/forms/scriptable.h"

namespace dovetrace::viewer::window_detail {

using automation::CallKind;
using automation::Variant;

// The tag cmdDefault carries while the search layout is up.
inline constexpr std::string_view kSearchTag = "Search";

inline QString to_qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string from_qt(const QString& text) { return text.toStdString(); }

inline bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Toolbar1: its buttons are actions named by their keys, reached by scripts as Buttons(key) or
// Buttons(index), 1-based.
class ViewerToolbar : public QToolBar, public forms::Scriptable {
 public:
  explicit ViewerToolbar(QWidget* parent) : QToolBar(parent) {}

  [[nodiscard]] std::vector<QAction*> buttons() const {
    std::vector<QAction*> out;
    for (QAction* a : actions())
      if (!a->isSeparator()) out.push_back(a);
    return out;
  }
  [[nodiscard]] QAction* button(std::string_view key) const {
    for (QAction* a : buttons())
      if (same_name(from_qt(a->objectName()), key)) return a;
    return nullptr;
  }

  automation::ObjectPtr automation_object() override {
    class Object : public forms::ControlObject {
     public:
      explicit Object(ViewerToolbar* toolbar) : ControlObject(toolbar) {}
      Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
        if (!same_name(member, "Buttons")) return ControlObject::invoke(member, kind, args);
        auto& toolbar = static_cast<ViewerToolbar&>(*widget());
        const auto all = toolbar.buttons();
        if (args.empty()) return static_cast<std::int32_t>(all.size());
        QAction* found = nullptr;
        if (args[0].type() == Variant::Type::String) {
          found = toolbar.button(args[0].to_string());
        } else {
          const auto index = args[0].to_int32();
          if (index >= 1 && index <= static_cast<std::int32_t>(all.size())) found = all[static_cast<std::size_t>(index - 1)];
        }
        if (!found)
          throw automation::AutomationError(35601, "Toolbar1", "Element not found");
        return forms::object_for(found);
      }
    };
    return std::make_shared<Object>(this);
  }
};

}  // namespace dovetrace::viewer::window_detail
