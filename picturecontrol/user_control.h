#pragma once

#include <QLabel>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "picturecontrol/picture_decoder.h"
#include "platform/automation/object.h"
#include "platform/forms/picture_object.h"
#include "platform/forms/scriptable.h"

namespace dovetrace::glimmet {

inline constexpr std::string_view kProgId = "Glimmet.UserControl1";
inline constexpr std::string_view kClassId = "{7C7F3949-42F9-11D5-B4D1-000629E9987E}";
inline constexpr automation::DispId kPictureFromUrlId = 0x68030000;
inline constexpr automation::DispId kPictureId = 0x68030001;

// What the host keeps of the control between sessions: "Picture" as PNG bytes, absent for none.
using PropertyBag = std::map<std::string, std::string, std::less<>>;


// Shows one picture stretched over the whole control, and fetches it from a web address in the
// background: the download waits beside every other one on the net layer's own thread (a slow server
// holds up no other picture), the picture is decoded, on a worker thread, in a helper process
// within its limits (see picture_decoder.h), the finished picture is shown on the user-interface
// thread, and the last download to finish wins. Releasing the control kills a running decoder. A download that fails, is refused or
// does not decode leaves the picture as it was and says nothing. Every click reports AllMouseClick
// once.
class UserControl1 : public QWidget, public forms::Scriptable {
 public:
  explicit UserControl1(QWidget* parent = nullptr);
  ~UserControl1() override;
  UserControl1(const UserControl1&) = delete;
  UserControl1& operator=(const UserControl1&) = delete;

  [[nodiscard]] forms::PicturePtr Picture() const { return picture_; }
  // Let and Set: shows `picture` (null: none) and reports "Picture" as changed.
  void SetPicture(forms::PicturePtr picture);

  [[nodiscard]] const std::string& PictureFromURL() const { return address_; }
  // Keeps the address and, unless it is empty, starts a download of it; reports "PictureFromURL".
  void SetPictureFromURL(const std::string& address);

  void InitProperties();
  void ReadProperties(const PropertyBag& bag);
  void WriteProperties(PropertyBag& bag) const;

  // The host's event handlers. A double-click is one click, then a double-click: its second press
  // raises no second AllMouseClick.
  std::function<void()> on_all_mouse_click;
  std::function<void()> on_double_click;
  std::function<void(std::string_view property)> on_property_changed;

  // Picture and PictureFromURL (also by dispatch id) beside the generic control members.
  automation::ObjectPtr automation_object() override;

  // Downloads started and not finished yet, for hosts and tests that wait on them.
  [[nodiscard]] int pending_downloads() const { return pending_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void changed(std::string_view property);
  void download_finished(const QImage& image);

  QLabel* image_;  // "imgMap": fills the control and stretches its picture
  forms::PicturePtr picture_;
  std::string address_;
  int pending_ = 0;
  bool press_inside_ = false;
  bool double_press_ = false;  // the press now held is a double-click's second
  // Turned on when the control goes, so downloads still running give up.
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

// Registers "Glimmet.UserControl1" with the class registry: creating it by name makes a control of
// its own, without a parent window.
void register_picture_control_classes();

}  // namespace dovetrace::glimmet
