/*
 * Implements a flat picture button that draws a frame only while hovered, pressed or focused, and
 * exposes it to the automation layer. The button keeps two flags, hovered and pressed look, which
 * both Qt's mouse events and the automation calls change. Every change is followed by a repaint,
 * and paintEvent draws from the flags and focus alone. HoverButtonObject maps automation names to
 * dispatch ids and forwards them to the button, and PictureObject wraps a pixmap for the Picture
 * property.
 */
#include "viewer/hover_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "platform/forms/control_object.h"

namespace dovetrace::viewer {
namespace {

using automation::CallKind;
using automation::DispId;
using automation::Variant;

class HoverButtonObject : public forms::ControlObject {
 public:
  explicit HoverButtonObject(HoverButton* button) : ControlObject(button) {}

  // Name matching ignores ASCII case. The five names with ids go through the id overload, Hovered
  // is answered here as a read, and any other name falls through to the control's own members.
  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    static const std::pair<std::string_view, DispId> names[] = {
        {"ResetHover", kResetHoverId}, {"MouseDown", kMouseDownId}, {"MouseMove", kMouseMoveId},
        {"Press", kPressId},           {"Picture", kPictureId}};
    for (const auto& [name, id] : names)
      if (same_name(member, name)) return invoke(id, kind, args);
    if (same_name(member, "Hovered")) return button().hovered();
    return ControlObject::invoke(member, kind, args);
  }

  Variant invoke(DispId id, CallKind kind, std::span<Variant> args) override {
    auto& b = button();
    switch (id) {
      case kResetHoverId: b.reset_hover(); return {};
      case kMouseDownId:
      case kMouseMoveId: {
        // Both calls take four arguments: button code, shift, x and y. The button uses only the
        // code, where 1 turns on the pressed look.
        automation::expect_args(args, 4, id == kMouseDownId ? "MouseDown" : "MouseMove");
        const auto button_code = args[0].to_int16(), shift = args[1].to_int16();
        const double x = args[2].to_double(), y = args[3].to_double();
        if (id == kMouseDownId)
          b.mouse_down(button_code, shift, x, y);
        else
          b.mouse_move(button_code, shift, x, y);
        return {};
      }
      case kPressId: b.press(); return {};
      case kPictureId:
        // Putting Picture needs a PictureObject argument, and any other value is refused. Reading
        // it returns a new wrapper around the current pixmap.
        if (kind == CallKind::PropertyPut) {
          automation::expect_args(args, 1, "Picture");
          const auto picture = args[0].as<PictureObject>();
          if (!picture) unsupported("Picture");
          b.set_picture(picture->pixmap());
          return {};
        }
        return automation::ObjectPtr(std::make_shared<PictureObject>(b.picture()));
      default: break;
    }
    return automation::Object::invoke(id, kind, args);
  }

 private:
  static bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
  HoverButton& button() const { return static_cast<HoverButton&>(*widget()); }
};

}  // namespace

Variant PictureObject::invoke(std::string_view member, CallKind, std::span<Variant>) {
  // Width and Height are the pixmap's pixel size times 15. Only these two spellings match, and any
  // other member raises an unknown-name error.
  if (member == "Width" || member == "width") return static_cast<std::int32_t>(pixmap_.width() * 15);
  if (member == "Height" || member == "height") return static_cast<std::int32_t>(pixmap_.height() * 15);
  throw automation::AutomationError(automation::errors::kUnknownName, "Picture",
                                    "Unknown name: " + std::string(member));
}

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent) {
  // Mouse tracking delivers moves with no button held, so hover shows on any movement over the
  // button. Strong focus lets keyboard focus draw the frame too.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

void HoverButton::reset_hover() {
  // Returns early, so a reset with nothing to clear causes no repaint.
  if (!hovered_ && !pressed_look_) return;
  hovered_ = pressed_look_ = false;
  update();
}

void HoverButton::mouse_down(std::int16_t button, std::int16_t, double, double) {
  pressed_look_ = button == 1;
  hovered_ = true;
  update();
}

void HoverButton::mouse_move(std::int16_t button, std::int16_t, double, double) {
  hovered_ = true;
  // A move can keep the pressed look only while button 1 stays down. It never turns the look on.
  pressed_look_ = pressed_look_ && button == 1;
  update();
}

void HoverButton::press() {
  pressed_look_ = false;
  update();
  click();
}

void HoverButton::set_picture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

automation::ObjectPtr HoverButton::automation_object() { return std::make_shared<HoverButtonObject>(this); }

void HoverButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The rectangle is shrunk by one pixel on the right and bottom so the outline drawn by drawRect
  // stays inside the widget.
  const QRect area = rect().adjusted(0, 0, -1, -1);
  if (hovered_ || pressed_look_ || hasFocus()) {
    const QPalette& p = palette();
    painter.fillRect(area, pressed_look_ ? p.color(QPalette::Mid) : p.color(QPalette::Light));
    painter.setPen(pressed_look_ ? p.color(QPalette::Dark) : p.color(QPalette::Midlight).darker(130));
    painter.drawRect(area);
  }
  if (!picture_.isNull()) {
    // The picture is capped to the widget size less 4 pixels each way. It sits 4 pixels from the
    // left, is centred vertically, and shifts one pixel right and down while pressed. Example: a
    // 16-pixel picture in a 24-pixel-high button is drawn at y 4, or at y 5 when pressed.
    const QSize size = picture_.deviceIndependentSize().toSize().boundedTo(rect().size() - QSize(4, 4));
    const QPoint at(4 + (pressed_look_ ? 1 : 0),
                    (height() - size.height()) / 2 + (pressed_look_ ? 1 : 0));
    painter.drawPixmap(QRect(at, size), picture_);
  }
}

void HoverButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void HoverButton::leaveEvent(QEvent*) { reset_hover(); }

void HoverButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_look_ = true;
    update();
  }
  QAbstractButton::mousePressEvent(event);
}

void HoverButton::mouseReleaseEvent(QMouseEvent* event) {
  pressed_look_ = false;
  update();
  QAbstractButton::mouseReleaseEvent(event);
}

void HoverButton::mouseMoveEvent(QMouseEvent* event) {
  // Restores the hover look if it was cleared, for example by ResetHover, while the pointer stayed
  // over the button.
  if (!hovered_) {
    hovered_ = true;
    update();
  }
  QAbstractButton::mouseMoveEvent(event);
}

}  // namespace dovetrace::viewer
