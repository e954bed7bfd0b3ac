#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <cstdint>

#include "platform/automation/object.h"
#include "platform/forms/scriptable.h"

namespace dovetrace::viewer {

// A picture passed between controls by automation (the hover buttons' picture, the state picker's
// images).
class PictureObject : public automation::Object {
 public:
  explicit PictureObject(QPixmap pixmap) : pixmap_(std::move(pixmap)) {}
  [[nodiscard]] const QPixmap& pixmap() const { return pixmap_; }
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  QPixmap pixmap_;
};

// Operations of the hover buttons by dispatch id, as late-bound callers reach them.
inline constexpr automation::DispId kResetHoverId = 0x6003001B;
inline constexpr automation::DispId kMouseDownId = 0x6003001C;
inline constexpr automation::DispId kMouseMoveId = 0x6003001D;
inline constexpr automation::DispId kPressId = 0x6003001E;
inline constexpr automation::DispId kPictureId = 0x68030003;

// A flat button that lights up while the mouse is over it and sinks while pressed. Its caption
// is a label laid over it by the window, so it draws only its frame and its picture (at the left
// end: the Search button shows there which kind of search its form runs). Labels and images over
// it forward their mouse events here.
class HoverButton : public QAbstractButton, public forms::Scriptable {
 public:
  explicit HoverButton(QWidget* parent = nullptr);

  // Shows the button as not hovered (and not pressed).
  void reset_hover();
  // A mouse button went down over the button (or a label over it): button 1 left, 2 right, 4
  // middle; shift as the keyboard state; x and y in twips.
  void mouse_down(std::int16_t button, std::int16_t shift, double x, double y);
  // The mouse moved over the button or a label over it.
  void mouse_move(std::int16_t button, std::int16_t shift, double x, double y);
  // Raises the button's click, as a user's click would.
  void press();

  void set_picture(const QPixmap& picture);
  [[nodiscard]] const QPixmap& picture() const { return picture_; }
  [[nodiscard]] bool hovered() const { return hovered_; }
  [[nodiscard]] bool pressed_look() const { return pressed_look_; }

  // The generic control members plus ResetHover, MouseDown, MouseMove, Press and Picture, also by
  // their dispatch ids, and Hovered for tests.
  automation::ObjectPtr automation_object() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPixmap picture_;
  bool hovered_ = false;
  bool pressed_look_ = false;
};

}  // namespace dovetrace::viewer
