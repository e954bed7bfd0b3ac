#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/object.h"

namespace dovetrace::forms {

// Error numbers of the forms layer, as scripts see them.
namespace errors {
inline constexpr std::int32_t kObjectGone = 424;              // "Object required": the control was unloaded
inline constexpr std::int32_t kInvalidPropertyValue = 380;    // a value the control cannot take
inline constexpr std::int32_t kNotSupported = 438;            // "Object doesn't support this property or method"
}  // namespace errors

// A control seen through the automation layer, over a QWidget or a QAction (a menu entry):
//   Left, Top, Width, Height  in twips (pixels x 15), relative to the parent
//   Visible                   the control's own flag: true while its window is not shown yet
//   Enabled, ToolTipText, Tag (the dynamic Qt property "Tag"), Name (objectName, read only)
//   Text                      line and text edits, combo boxes, list widgets (the current entry)
//   Caption                   labels, buttons, group boxes, actions, menus, a window's title
//   Checked                   checkable buttons and actions
//   Value                     progress bars, spin boxes, sliders, check boxes (0/1), option buttons
//   Click, SetFocus, KeyPress(ascii code)  (a real key event, so event filters run)
// The object holds the control weakly: once the control is destroyed every member raises
// errors::kObjectGone. Subclasses add members and hand the rest to ControlObject::invoke.
class ControlObject : public automation::Object {
 public:
  explicit ControlObject(QObject* target);

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  using automation::Object::invoke;

  // The control, or an AutomationError when it is gone.
  [[nodiscard]] QObject* target() const;
  [[nodiscard]] QWidget* widget() const;  // nullptr for an action
  [[nodiscard]] const std::string& name() const { return name_; }

  // Raises "Object doesn't support this property or method" naming the control and member.
  [[noreturn]] void unsupported(std::string_view member) const;

 private:
  QPointer<QObject> target_;
  std::string name_;
};

// A window seen through the automation layer: its controls by objectName with letter case ignored
// (a control array entry is named "name(index)" and reached as name(index)), Controls(name), the
// control members above (Caption is the title), and Show, Hide and Unload (closes the window).
// Controls are found among the window's descendants: menus and actions must be parented to it.
class FormObject : public ControlObject {
 public:
  explicit FormObject(QWidget* form);

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  using ControlObject::invoke;

  // The descendant named `name` (letter case ignored), or nullptr.
  [[nodiscard]] QObject* control(std::string_view name) const;
};

// The automation object for a control: its own when it is Scriptable, a FormObject for a window,
// else a ControlObject. Never null for a live object.
[[nodiscard]] automation::ObjectPtr object_for(QObject* control);

// Sends a key press and release for an ASCII code (8 backspace, 9 tab, 13 enter, 27 escape,
// 32..126 printable) to `widget`, through its event filters, as typing it would.
void send_key(QWidget* widget, int ascii);

}  // namespace dovetrace::forms
