/*
 * Exposes Qt widgets and actions to scripts as automation objects whose members are looked up by
 * name in two static dispatch tables, one for controls and one for forms. ControlObject::invoke
 * first checks that its weakly held target still exists, then dispatches through control_members
 * and turns an unknown-name error into the "doesn't support" error. FormObject::invoke first tries
 * the member name as a control name, then the form table, then falls back to
 * ControlObject::invoke. object_for chooses which kind of object wraps a QObject, and send_key
 * turns an ASCII code into a real press and release pair.
 */
#include "platform/forms/control_object.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVariant>
#include <deque>
#include <fmt/format.h>

#include "platform/forms/form_registry.h"
#include "platform/forms/scriptable.h"
#include "platform/forms/twips.h"

namespace dovetrace::forms {
namespace {

using automation::AutomationError;
using automation::CallKind;
using automation::DispatchTable;
using automation::Variant;

QString to_qt(const std::string& text) { return QString::fromStdString(text); }
std::string from_qt(const QString& text) { return text.toStdString(); }

// Compares ignoring letter case; the view is converted with its explicit size because a
// string_view need not end in a null.
bool same_name(const QString& a, std::string_view b) {
  return a.compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

// Always throws kInvalidPropertyValue, e.g. member "ListIndex" and value "7" give: Invalid
// property value: ListIndex cannot be "7".
[[noreturn]] void invalid_value(const ControlObject& self, std::string_view member, const std::string& value) {
  throw AutomationError(errors::kInvalidPropertyValue, self.name(),
                        fmt::format("Invalid property value: {} cannot be \"{}\"", member, value));
}

// widget() is null when the target is a QAction, so geometry, focus and key members raise
// kNotSupported here instead of dereferencing null; target() has already raised kObjectGone if the
// control is destroyed.
QWidget* need_widget(ControlObject& self, std::string_view member) {
  QWidget* w = self.widget();
  if (!w)
    throw AutomationError(errors::kNotSupported, self.name(),
                          fmt::format("{} is a menu entry and has no {}", self.name(), member));
  return w;
}

// Left, Top, Width and Height: read from the geometry, written through it.
template <int Field>
DispatchTable<ControlObject>& with_position(DispatchTable<ControlObject>& table, std::string name) {
  // Copied before `name` is moved into the table, so both lambdas can capture it for their error
  // messages.
  std::string member = name;
  return table.property(
      std::move(name),
      [member](ControlObject& self, std::span<Variant>) -> Variant {
        const QRect g = need_widget(self, member)->geometry();
        // Field picks x, y, width or height, so Field 2 reads the width.
        const int values[] = {g.x(), g.y(), g.width(), g.height()};
        return twips_of_pixels(values[Field]);
      },
      [member](ControlObject& self, const Variant& v) {
        QWidget* w = need_widget(self, member);
        QRect g = w->geometry();
        const int px = pixels_of_twips(v.to_int32());
        // moveLeft and moveTop keep the size, while setWidth and setHeight keep the top-left
        // corner. Setting Width on a control at x=10 leaves it at x=10.
        if constexpr (Field == 0) g.moveLeft(px);
        if constexpr (Field == 1) g.moveTop(px);
        if constexpr (Field == 2) g.setWidth(px);
        if constexpr (Field == 3) g.setHeight(px);
        // A window is positioned with move() and sized with resize() rather than setGeometry(),
        // because Qt's move() places the window frame while setGeometry() places the client area.
        if (w->isWindow()) {
          w->move(g.topLeft());
          w->resize(g.size());
        } else {
          w->setGeometry(g);
        }
      });
}

// Tries each supported type in turn. A list with no current item reads as an empty string, and a
// spin box reads its displayed text.
Variant get_text(ControlObject& self) {
  QObject* t = self.target();
  if (auto* e = qobject_cast<QLineEdit*>(t)) return from_qt(e->text());
  if (auto* e = qobject_cast<QPlainTextEdit*>(t)) return from_qt(e->toPlainText());
  if (auto* e = qobject_cast<QTextEdit*>(t)) return from_qt(e->toPlainText());
  if (auto* c = qobject_cast<QComboBox*>(t)) return from_qt(c->currentText());
  if (auto* l = qobject_cast<QListWidget*>(t)) return l->currentItem() ? from_qt(l->currentItem()->text()) : "";
  if (auto* s = qobject_cast<QAbstractSpinBox*>(t)) return from_qt(s->text());
  // unsupported() never returns; the return only satisfies the signature.
  self.unsupported("Text");
  return {};
}

// A spin box is readable but not writable here and falls through to kNotSupported.
void put_text(ControlObject& self, const Variant& v) {
  QObject* t = self.target();
  const std::string value = v.to_string();
  if (auto* e = qobject_cast<QLineEdit*>(t)) return e->setText(to_qt(value));
  if (auto* e = qobject_cast<QPlainTextEdit*>(t)) return e->setPlainText(to_qt(value));
  if (auto* e = qobject_cast<QTextEdit*>(t)) return e->setPlainText(to_qt(value));
  if (auto* c = qobject_cast<QComboBox*>(t)) {
    // An editable combo takes any text. A fixed one must match an entry exactly, ignoring case
    // under MatchFixedString, or the value is refused with kInvalidPropertyValue.
    if (c->isEditable()) return c->setEditText(to_qt(value));
    const int index = c->findText(to_qt(value), Qt::MatchFixedString);
    if (index < 0) invalid_value(self, "Text", value);
    return c->setCurrentIndex(index);
  }
  if (auto* l = qobject_cast<QListWidget*>(t)) {
    const auto found = l->findItems(to_qt(value), Qt::MatchFixedString);
    if (found.isEmpty()) invalid_value(self, "Text", value);
    // When several list entries match, the first one becomes current.
    return l->setCurrentItem(found.front());
  }
  throw AutomationError(errors::kNotSupported, self.name(), fmt::format("{} has no Text", self.name()));
}

// QAction comes first because it is not a widget. QMenu is checked before the window branch
// because a popup menu is itself a window, and its caption is its title rather than its window
// title.
Variant get_caption(ControlObject& self) {
  QObject* t = self.target();
  if (auto* a = qobject_cast<QAction*>(t)) return from_qt(a->text());
  if (auto* l = qobject_cast<QLabel*>(t)) return from_qt(l->text());
  if (auto* b = qobject_cast<QAbstractButton*>(t)) return from_qt(b->text());
  if (auto* g = qobject_cast<QGroupBox*>(t)) return from_qt(g->title());
  if (auto* m = qobject_cast<QMenu*>(t)) return from_qt(m->title());
  if (auto* w = qobject_cast<QWidget*>(t); w && w->isWindow()) return from_qt(w->windowTitle());
  throw AutomationError(errors::kNotSupported, self.name(), fmt::format("{} has no Caption", self.name()));
}

void put_caption(ControlObject& self, const Variant& v) {
  QObject* t = self.target();
  const QString value = to_qt(v.to_string());
  if (auto* a = qobject_cast<QAction*>(t)) return a->setText(value);
  if (auto* l = qobject_cast<QLabel*>(t)) return l->setText(value);
  if (auto* b = qobject_cast<QAbstractButton*>(t)) return b->setText(value);
  if (auto* g = qobject_cast<QGroupBox*>(t)) return g->setTitle(value);
  if (auto* m = qobject_cast<QMenu*>(t)) return m->setTitle(value);
  if (auto* w = qobject_cast<QWidget*>(t); w && w->isWindow()) return w->setWindowTitle(value);
  throw AutomationError(errors::kNotSupported, self.name(), fmt::format("{} has no Caption", self.name()));
}

// A check box reads 0 when unchecked, 1 when checked and 2 when partially checked. An option
// button reads as a bool.
Variant get_value(ControlObject& self) {
  QObject* t = self.target();
  if (auto* p = qobject_cast<QProgressBar*>(t)) return p->value();
  if (auto* s = qobject_cast<QSpinBox*>(t)) return s->value();
  if (auto* s = qobject_cast<QAbstractSlider*>(t)) return s->value();
  if (auto* c = qobject_cast<QCheckBox*>(t)) return static_cast<std::int32_t>(c->checkState() == Qt::Checked ? 1 : c->checkState() == Qt::PartiallyChecked ? 2 : 0);
  if (auto* r = qobject_cast<QRadioButton*>(t)) return r->isChecked();
  throw AutomationError(errors::kNotSupported, self.name(), fmt::format("{} has no Value", self.name()));
}

void put_value(ControlObject& self, const Variant& v) {
  QObject* t = self.target();
  if (auto* p = qobject_cast<QProgressBar*>(t)) return p->setValue(v.to_int32());
  if (auto* s = qobject_cast<QSpinBox*>(t)) return s->setValue(v.to_int32());
  if (auto* s = qobject_cast<QAbstractSlider*>(t)) return s->setValue(v.to_int32());
  if (auto* c = qobject_cast<QCheckBox*>(t)) {
    const int state = v.to_int32();
    // Only 0, 1 and 2 map to check states; a value of 3 or -1 raises kInvalidPropertyValue.
    if (state < 0 || state > 2) invalid_value(self, "Value", v.to_string());
    return c->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  }
  if (auto* r = qobject_cast<QRadioButton*>(t)) return r->setChecked(v.to_bool());
  throw AutomationError(errors::kNotSupported, self.name(), fmt::format("{} has no Value", self.name()));
}

// The entries of a list or combo box, for ListCount, ListIndex and List(i).
struct ListView {
  QComboBox* combo = nullptr;
  QListWidget* list = nullptr;
  [[nodiscard]] int count() const { return combo ? combo->count() : list->count(); }
  [[nodiscard]] int current() const { return combo ? combo->currentIndex() : list->currentRow(); }
  void set_current(int index) const { combo ? combo->setCurrentIndex(index) : list->setCurrentRow(index); }
  [[nodiscard]] QString text(int index) const { return combo ? combo->itemText(index) : list->item(index)->text(); }
};

ListView need_list(ControlObject& self, std::string_view member) {
  ListView view{qobject_cast<QComboBox*>(self.target()), qobject_cast<QListWidget*>(self.target())};
  if (!view.combo && !view.list)
    throw AutomationError(errors::kNotSupported, self.name(), fmt::format("{} has no {}", self.name(), member));
  return view;
}

// Built once on first use as a function-local static; the getters receive the call's arguments,
// and the setters receive the assigned value.
const DispatchTable<ControlObject>& control_members() {
  static const DispatchTable<ControlObject> table = [] {
    DispatchTable<ControlObject> t;
    with_position<0>(t, "Left");
    with_position<1>(t, "Top");
    with_position<2>(t, "Width");
    with_position<3>(t, "Height");
    t.property("Name", [](ControlObject& self, std::span<Variant>) -> Variant { return self.name(); });
    // For the name "cmd(3)": open=3 and the substring starts at 4 with length 6-3-2=1, giving "3"
    // and then 3. The npos test runs first, so back() is never evaluated on a name without "(".
    t.property("Index", [](ControlObject& self, std::span<Variant>) -> Variant {
      const auto& n = self.name();
      const auto open = n.rfind('(');
      if (open == std::string::npos || n.back() != ')') self.unsupported("Index");
      return Variant(n.substr(open + 1, n.size() - open - 2)).to_int32();
    });
    t.property(
        "Visible",
        [](ControlObject& self, std::span<Variant>) -> Variant {
          // Actions answer from QAction. Widgets use isHidden(), the widget's own hidden state,
          // rather than isVisible(), which also depends on its ancestors.
          if (auto* a = qobject_cast<QAction*>(self.target())) return a->isVisible();
          return !self.widget()->isHidden();
        },
        [](ControlObject& self, const Variant& v) {
          if (auto* a = qobject_cast<QAction*>(self.target())) return a->setVisible(v.to_bool());
          self.widget()->setVisible(v.to_bool());
        });
    t.property(
        "Enabled",
        [](ControlObject& self, std::span<Variant>) -> Variant {
          if (auto* a = qobject_cast<QAction*>(self.target())) return a->isEnabled();
          // The control's own flag, as Visible is: a control inside a disabled frame still says True.
          return !self.widget()->testAttribute(Qt::WA_ForceDisabled);
        },
        [](ControlObject& self, const Variant& v) {
          if (auto* a = qobject_cast<QAction*>(self.target())) return a->setEnabled(v.to_bool());
          self.widget()->setEnabled(v.to_bool());
        });
    t.property(
        "ToolTipText",
        [](ControlObject& self, std::span<Variant>) -> Variant {
          if (auto* a = qobject_cast<QAction*>(self.target())) return from_qt(a->toolTip());
          return from_qt(self.widget()->toolTip());
        },
        [](ControlObject& self, const Variant& v) {
          if (auto* a = qobject_cast<QAction*>(self.target())) return a->setToolTip(to_qt(v.to_string()));
          self.widget()->setToolTip(to_qt(v.to_string()));
        });
    t.property(
        "Tag",
        [](ControlObject& self, std::span<Variant>) -> Variant {
          // A control that never had Tag set returns an invalid QVariant, which reads as "".
          return from_qt(self.target()->property("Tag").toString());
        },
        [](ControlObject& self, const Variant& v) { self.target()->setProperty("Tag", to_qt(v.to_string())); });
    // The getters are wrapped to drop the argument span, while the setters already match the
    // setter signature and are passed directly.
    t.property("Text", [](ControlObject& self, std::span<Variant>) { return get_text(self); }, put_text);
    t.property("Caption", [](ControlObject& self, std::span<Variant>) { return get_caption(self); }, put_caption);
    t.property(
        "Checked",
        [](ControlObject& self, std::span<Variant>) -> Variant {
          // An action is checked before a button because it is not a widget.
          if (auto* a = qobject_cast<QAction*>(self.target())) return a->isChecked();
          if (auto* b = qobject_cast<QAbstractButton*>(self.target())) return b->isChecked();
          self.unsupported("Checked");
          return {};
        },
        [](ControlObject& self, const Variant& v) {
          if (auto* a = qobject_cast<QAction*>(self.target())) return a->setChecked(v.to_bool());
          if (auto* b = qobject_cast<QAbstractButton*>(self.target())) return b->setChecked(v.to_bool());
          self.unsupported("Checked");
        });
    t.property("Value", [](ControlObject& self, std::span<Variant>) { return get_value(self); }, put_value);
    t.property("ListCount", [](ControlObject& self, std::span<Variant>) -> Variant {
      return need_list(self, "ListCount").count();
    });
    t.property(
        "ListIndex",
        [](ControlObject& self, std::span<Variant>) -> Variant { return need_list(self, "ListIndex").current(); },
        [](ControlObject& self, const Variant& v) {
          const auto view = need_list(self, "ListIndex");
          const int index = v.to_int32();
          // -1 clears the selection. With 3 entries, -1 through 2 are accepted and 3 is refused.
          if (index < -1 || index >= view.count()) invalid_value(self, "ListIndex", v.to_string());
          view.set_current(index);
        });
    t.property("List", [](ControlObject& self, std::span<Variant> args) -> Variant {
      // expect_args is called with a count of 1.
      automation::expect_args(args, 1, "List");
      const auto view = need_list(self, "List");
      const int index = args[0].to_int32();
      if (index < 0 || index >= view.count()) return std::string();  // as the classic list answers
      return from_qt(view.text(index));
    });
    t.method("Click", [](ControlObject& self, std::span<Variant>) -> Variant {
      // trigger() emits the action's signals. click() behaves like a user click, so a checkable
      // button also toggles.
      if (auto* a = qobject_cast<QAction*>(self.target())) {
        a->trigger();
      } else if (auto* b = qobject_cast<QAbstractButton*>(self.target())) {
        b->click();
      } else {
        self.unsupported("Click");
      }
      return {};
    });
    t.method("SetFocus", [](ControlObject& self, std::span<Variant>) -> Variant {
      // OtherFocusReason marks the focus change as coming from neither the mouse nor the keyboard.
      need_widget(self, "SetFocus")->setFocus(Qt::OtherFocusReason);
      return {};
    });
    t.method("KeyPress", [](ControlObject& self, std::span<Variant> args) -> Variant {
      automation::expect_args(args, 1, "KeyPress");
      const int ascii = args[0].to_int32();
      // The widget is looked up after the argument check, so a menu entry raises kNotSupported
      // only once the argument is accepted.
      send_key(need_widget(self, "KeyPress"), ascii);
      return {};
    });
    return t;
  }();
  return table;
}

const DispatchTable<FormObject>& form_members() {
  static const DispatchTable<FormObject> table = [] {
    DispatchTable<FormObject> t;
    t.method("Show", [](FormObject& self, std::span<Variant> args) -> Variant {
      QWidget* form = self.widget();
      // Show 1 is modal: it returns when the window closes, as the classic call does.
      if (!args.empty() && args[0].to_int32() == 1) {
        // A QDialog runs exec() and blocks until it closes. Any other window is made application
        // modal and then shown without waiting.
        if (auto* dialog = qobject_cast<QDialog*>(form)) {
          dialog->exec();
          return {};
        }
        form->setWindowModality(Qt::ApplicationModal);
      }
      form->show();
      // raise and activateWindow bring the window to the front and give it keyboard focus after
      // show.
      form->raise();
      form->activateWindow();
      return {};
    });
    t.method("Hide", [](FormObject& self, std::span<Variant>) -> Variant {
      self.widget()->hide();
      return {};
    });
    t.method("Unload", [](FormObject& self, std::span<Variant>) -> Variant {
      // close() sends a close event, which the window's own handler may refuse.
      self.widget()->close();
      return {};
    });
    t.property("Controls", [](FormObject& self, std::span<Variant> args) -> Variant {
      automation::expect_args(args, 1, "Controls");
      const std::string name = args[0].to_string();
      QObject* c = self.control(name);
      // An unknown name raises kInvalidArgument naming the form, not the member-not-supported
      // error.
      if (!c) throw AutomationError(automation::errors::kInvalidArgument, self.name(),
                                    fmt::format("{} has no control named {}", self.name(), name));
      return object_for(c);
    });
    return t;
  }();
  return table;
}

// The keyboard that script key events come from. A key event sent by a program passes Qt's shortcut
// check, which brings a default keyboard into being as a child of the application while also listing
// it among Qt's devices; when the application outlives that list (a static one in a test program) the
// keyboard is deleted twice at exit. Taken out of the application's children it has one owner, and
// the pointer kept here keeps it reachable for leak checkers should that owner never delete it.
const QInputDevice* script_keyboard() {
  // Runs once. The device is detached only when its parent is the application itself, and a null
  // device is returned as it is.
  static QInputDevice* keyboard = [] {
    auto* device = const_cast<QInputDevice*>(QInputDevice::primaryKeyboard());
    if (device && device->parent() && device->parent() == QCoreApplication::instance()) device->setParent(nullptr);
    return device;
  }();
  return keyboard;
}

}  // namespace

// The name is read once here, so later objectName changes are not seen, and error messages can
// still name the control after it is destroyed. A null target gets an empty name.
ControlObject::ControlObject(QObject* target) : target_(target), name_(target ? from_qt(target->objectName()) : "") {}

QObject* ControlObject::target() const {
  // QPointer becomes null when the QObject is destroyed, which is how an unloaded control is
  // detected.
  if (target_.isNull())
    throw AutomationError(errors::kObjectGone, name_,
                          fmt::format("Object required: {} has been unloaded", name_.empty() ? "the control" : name_));
  return target_.data();
}

QWidget* ControlObject::widget() const { return qobject_cast<QWidget*>(target()); }

void ControlObject::unsupported(std::string_view member) const {
  throw AutomationError(errors::kNotSupported, name_,
                        fmt::format("Object doesn't support this property or method: {}.{}", name_, member));
}

// An unknown name from the table becomes the "doesn't support" error with this control's name;
// every other error is rethrown unchanged.
Variant ControlObject::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  (void)target();  // a gone control answers "Object required" whatever the member
  try {
    return control_members().invoke(*this, member, kind, args);
  } catch (const AutomationError& e) {
    if (e.number() == automation::errors::kUnknownName) unsupported(member);
    throw;
  }
}

FormObject::FormObject(QWidget* form) : ControlObject(form) {}

QObject* FormObject::control(std::string_view name) const {
  // Level by level over the descendants, so the form's own control wins over a constituent of a
  // user control that happens to share its name; other loaded forms parented to this one are left
  // out (their controls belong to them). Popup menus are windows too, but they are part of this form.
  std::deque<QObject*> pending(target()->children().begin(), target()->children().end());
  // Breadth-first: a child is appended only after every object already pending, so shallower
  // objects are matched first.
  while (!pending.empty()) {
    QObject* o = pending.front();
    pending.pop_front();
    // continue also skips the registered form's children, so a nested loaded form is searched
    // neither by name nor below it.
    if (auto* w = qobject_cast<QWidget*>(o); w && FormRegistry::instance().contains(w)) continue;
    if (same_name(o->objectName(), name)) return o;
    const auto& kids = o->children();
    pending.insert(pending.end(), kids.begin(), kids.end());
  }
  return nullptr;
}

Variant FormObject::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  (void)target();
  // Gets and calls try control names before the form's own members, so a control named "Show"
  // hides the Show method; assignments never resolve to a control.
  if (kind != CallKind::PropertyPut) {
    if (args.empty()) {
      if (QObject* c = control(member)) return object_for(c);
    } else if (args.size() == 1 && args[0].type() != Variant::Type::String) {
      // A control array entry: mnuSearch(1) is the control named "mnuSearch(1)".
      if (QObject* c = control(fmt::format("{}({})", member, args[0].to_int32()))) return object_for(c);
    }
  }
  // An unknown-name error from the form table is swallowed here so the control table gets its
  // turn.
  try {
    return form_members().invoke(*this, member, kind, args);
  } catch (const AutomationError& e) {
    if (e.number() != automation::errors::kUnknownName) throw;
  }
  return ControlObject::invoke(member, kind, args);
}

// Returns a new object on each call unless the control is Scriptable and supplies its own.
automation::ObjectPtr object_for(QObject* control) {
  if (!control) return nullptr;
  if (auto* s = dynamic_cast<Scriptable*>(control)) return s->automation_object();
  // Popup menus are windows in Qt but are wrapped as plain controls, not forms.
  if (auto* w = qobject_cast<QWidget*>(control); w && w->isWindow() && !qobject_cast<QMenu*>(w))
    return std::make_shared<FormObject>(w);
  return std::make_shared<ControlObject>(control);
}

void send_key(QWidget* widget, int ascii) {
  int key = 0;
  QString text;
  switch (ascii) {
    // Backspace, tab, enter and escape each send both a named key and the control character as
    // text.
    case 8: key = Qt::Key_Backspace; text = QChar(8); break;
    case 9: key = Qt::Key_Tab; text = QChar(9); break;
    case 13: key = Qt::Key_Return; text = QChar(13); break;
    case 27: key = Qt::Key_Escape; text = QChar(27); break;
    default:
      // Codes below 32, other than the four above, and codes above 126 raise kInvalidArgument
      // naming the widget.
      if (ascii < 32 || ascii > 126)
        throw AutomationError(automation::errors::kInvalidArgument, from_qt(widget->objectName()),
                              fmt::format("Invalid procedure call: no key has the code {}", ascii));
      text = QChar(ascii);
      // Qt key codes for printable characters equal their uppercase ASCII codes. So 'b' (98) maps
      // to Key_A+1, which is Key_B, with text "b", while other characters use their code directly.
      key = (ascii >= 'a' && ascii <= 'z') ? Qt::Key_A + (ascii - 'a') : ascii;
      break;
  }
  // Uppercase letters carry Shift: 'B' (66) sends Key_B with the Shift modifier and text "B".
  const Qt::KeyboardModifiers modifiers = (ascii >= 'A' && ascii <= 'Z') ? Qt::ShiftModifier : Qt::NoModifier;
  // sendEvent delivers synchronously through the widget's event filters, with autorepeat off and a
  // count of 1, press first and then release.
  QKeyEvent press(QEvent::KeyPress, key, modifiers, 0, 0, 0, text, false, 1, script_keyboard());
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, 0, 0, 0, text, false, 1, script_keyboard());
  QApplication::sendEvent(widget, &release);
}

}  // namespace dovetrace::forms
