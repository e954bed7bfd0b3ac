/*
 * Gives the picture control its late-bound face and its background download. Scripts reach the
 * control through UserControlObject, which matches member names without letter case, turns the two
 * dispatch ids into names and hands every other name to the generic control object.
 * OwnedControlObject is what creating the class by name returns, and it holds the control it
 * wraps. SetPictureFromURL starts a download whose body is decoded on a pool thread and then
 * queued back to the application's thread, where download_finished counts it down and shows the
 * picture. The shared gone_ flag, raised by the destructor, lets each stage stop once the control
 * is destroyed.
 */
#include "picturecontrol/user_control.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThreadPool>
#include <utility>

#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "platform/forms/control_object.h"
#include "platform/net/http_client.h"

namespace dovetrace::glimmet {

using automation::CallKind;
using automation::Variant;

namespace {

// Decodes a downloaded picture; a null image for anything that fails. Runs on a worker thread.
QImage decode_picture(const std::string& bytes, std::shared_ptr<const std::atomic<bool>> gone) {
  // Any exception from the decoder becomes a null image, which download_finished treats as "leave
  // the picture as it is", so nothing thrown leaves the pool task.
  try {
    return decode_untrusted_picture(bytes, std::move(gone));
  } catch (...) {
    return {};
  }
}

class UserControlObject : public forms::ControlObject {
 public:
  explicit UserControlObject(UserControl1* control) : ControlObject(control) {}

  Variant invoke(std::string_view member, CallKind kind, std::span<Variant> args) override {
    // The widget is a UserControl1, because this class is only constructed from one, here or
    // through OwnedControlObject.
    auto* control = static_cast<UserControl1*>(widget());
    if (equals(member, "Picture")) {
      if (kind == CallKind::PropertyPut) {
        set_picture(*control, args[0]);
        return {};
      }
      // With no picture, a get returns a null object pointer rather than an empty Variant.
      if (control->Picture()) return automation::ObjectPtr(control->Picture());
      return automation::ObjectPtr();
    }
    if (equals(member, "PictureFromURL")) {
      if (kind == CallKind::PropertyPut) {
        control->SetPictureFromURL(args[0].to_string());
        return {};
      }
      return control->PictureFromURL();
    }
    // No call kind is checked, so a get, a method call or a put all return the count.
    if (equals(member, "PendingDownloads")) return static_cast<std::int32_t>(control->pending_downloads());
    // A script's click is the user's: the host hears AllMouseClick.
    if (equals(member, "Click")) {
      // This calls the handler directly and skips the press and release tracking, so it fires with
      // no mouse involved; without a handler it does nothing.
      if (control->on_all_mouse_click) control->on_all_mouse_click();
      return {};
    }
    return ControlObject::invoke(member, kind, args);
  }
  // Only this control's two ids are turned into names. Any other id goes to automation::Object's
  // version, which raises an unknown-name error.
  Variant invoke(automation::DispId id, CallKind kind, std::span<Variant> args) override {
    if (id == kPictureId) return invoke("Picture", kind, args);
    if (id == kPictureFromUrlId) return invoke("PictureFromURL", kind, args);
    return automation::Object::invoke(id, kind, args);
  }

 private:
  // The lengths must match before the bytes are compared, and each byte is OR-ed with 0x20, so 'P'
  // | 0x20 equals 'p' and "PICTURE" matches "Picture".
  static bool equals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
  }
  // An empty Variant, or one holding no object, clears the picture. An object that is not a
  // PictureObject raises a type mismatch under this class's ProgID and leaves the current picture
  // in place.
  static void set_picture(UserControl1& control, const Variant& value) {
    if (value.is_empty()) return control.SetPicture(nullptr);
    auto object = value.to_object();
    if (!object) return control.SetPicture(nullptr);
    auto picture = std::dynamic_pointer_cast<forms::PictureObject>(object);
    if (!picture)
      throw automation::AutomationError(automation::errors::kTypeMismatch, std::string(kProgId),
                                        "Picture takes a picture object");
    control.SetPicture(std::move(picture));
  }
};

// What creating the class by name gives: a control without a parent, owned by its object.
class OwnedControlObject : public UserControlObject {
 public:
  // The base is initialised first, so control.get() is read before control is moved into control_.
  // The widget then lives as long as this object.
  explicit OwnedControlObject(std::unique_ptr<UserControl1> control)
      : UserControlObject(control.get()), control_(std::move(control)) {}

 private:
  std::unique_ptr<UserControl1> control_;
};

}  // namespace

// The label is a child of the control, so Qt deletes it along with the control.
UserControl1::UserControl1(QWidget* parent) : QWidget(parent), image_(new QLabel(this)) {
  image_->setObjectName("imgMap");
  image_->setScaledContents(true);
  // Clicks on the picture land on the control itself, so each click is reported once.
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // From here on, resizeEvent keeps the label covering the whole control.
  image_->setGeometry(rect());
}

// This only raises the flag. Running downloads hold their own shared_ptr copies, so the flag
// outlives the control and each stage can still read it.
UserControl1::~UserControl1() { gone_->store(true); }

void UserControl1::SetPicture(forms::PicturePtr picture) {
  picture_ = std::move(picture);
  // A null picture sets an empty pixmap, so the label goes blank instead of keeping the old image.
  image_->setPixmap(picture_ ? picture_->pixmap() : QPixmap());
  changed("Picture");
}

void UserControl1::SetPictureFromURL(const std::string& address) {
  // The address is stored even when it is empty, so PictureFromURL reads back what was last set.
  // An empty address starts nothing but is still reported as changed.
  address_ = address;
  if (!address.empty()) {
    // The count goes up before the request starts and comes down in download_finished. The failure
    // paths below also go through finished, so a refused or failed download still counts down.
    ++pending_;
    // A QPointer turns null when its QObject is destroyed, which is what the check on the
    // application thread relies on.
    QPointer<UserControl1> self(this);
    std::shared_ptr<const std::atomic<bool>> gone = gone_;
    // The answer goes back through the application object, on the user-interface thread, where it
    // is safe to ask whether the control still exists.
    const auto finished = [self](QImage image) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [self, image = std::move(image)] {
            // A control destroyed while this answer was queued drops the answer, and with it the
            // pending count.
            if (self) self->download_finished(image);
          },
          Qt::QueuedConnection);
    };
    // The download waits on its socket beside every other one, holding no worker: a server that
    // trickles its picture keeps no other picture from coming. Only decoding takes a worker.
    net::HttpOptions options;
    // The body is capped at kMaxDownloadBytes and the whole request at 30 seconds. The net layer
    // is handed the same gone flag.
    options.max_body_size = kMaxDownloadBytes;
    options.total_timeout = std::chrono::seconds(30);
    options.abandoned = gone;
    try {
      net::HttpClient().get_in_background(
          address, options, [finished, gone](net::HttpResponse answer, const std::exception_ptr& failure) {
            if (gone->load()) return;  // nobody left to show it to
            // A transport failure, or any status other than 200, sends a null image. That only
            // counts the download down.
            if (failure || answer.status != 200) return finished(QImage());
            // The body is moved into the task, so decoding works on its own bytes. gone goes along
            // so decode_picture can give up.
            QThreadPool::globalInstance()->start([finished, gone, bytes = std::move(answer.body)] {
              finished(decode_picture(bytes, gone));
            });
          });
    } catch (...) {
      // If the request cannot even start, the null image still takes the queued path, so pending_
      // comes down later on the application thread rather than here.
      finished(QImage());
    }
  }
  changed("PictureFromURL");
}

void UserControl1::download_finished(const QImage& image) {
  // The count comes down for every answer, null or not, before the image is checked.
  --pending_;
  if (image.isNull()) return;
  // Each decoded image gets a new PictureObject. SetPicture then reports "Picture" as changed,
  // just as a script's assignment does.
  SetPicture(std::make_shared<forms::PictureObject>(QPixmap::fromImage(image)));
}

// A new control starts with no picture, which still reports a change.
void UserControl1::InitProperties() { SetPicture(nullptr); }

void UserControl1::ReadProperties(const PropertyBag& bag) {
  auto it = bag.find("Picture");
  QPixmap pixmap;
  // Only PNG data is accepted. A missing key and bytes that do not load as PNG both fall through
  // to clearing the picture.
  if (it != bag.end() &&
      pixmap.loadFromData(reinterpret_cast<const uchar*>(it->second.data()), static_cast<uint>(it->second.size()), "PNG"))
    return SetPicture(std::make_shared<forms::PictureObject>(std::move(pixmap)));
  SetPicture(nullptr);
}

void UserControl1::WriteProperties(PropertyBag& bag) const {
  // The entry is erased first, so a control with no picture leaves nothing behind from an earlier
  // save.
  bag.erase("Picture");
  if (!picture_) return;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The picture is saved as PNG, the format ReadProperties loads.
  picture_->pixmap().save(&buffer, "PNG");
  bag.emplace("Picture", std::string(png.constData(), static_cast<std::size_t>(png.size())));
}

// Each call makes a new wrapper that points at this control without owning it, unlike the
// registry's OwnedControlObject.
automation::ObjectPtr UserControl1::automation_object() { return std::make_shared<UserControlObject>(this); }

void UserControl1::resizeEvent(QResizeEvent*) { image_->setGeometry(0, 0, width(), height()); }

void UserControl1::mousePressEvent(QMouseEvent* event) {
  // Only a press that starts inside can become a click; the release must also land inside.
  press_inside_ = rect().contains(event->position().toPoint());
  double_press_ = false;
}

// Qt's default hands a double-click's second press to mousePressEvent, which made it a second click.
void UserControl1::mouseDoubleClickEvent(QMouseEvent* event) {
  press_inside_ = rect().contains(event->position().toPoint());
  double_press_ = true;
}

void UserControl1::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = press_inside_ && rect().contains(event->position().toPoint());
  // std::exchange reads the flag and clears it in one step, so a double-click's state never
  // carries over to the next press.
  const bool second = std::exchange(double_press_, false);
  press_inside_ = false;
  if (!inside) return;
  // A plain press and release raises AllMouseClick. A double-click's second release raises only
  // the double-click handler, because its first press and release already raised AllMouseClick.
  if (!second && on_all_mouse_click) on_all_mouse_click();
  if (second && on_double_click) on_double_click();
}

void UserControl1::changed(std::string_view property) {
  if (on_property_changed) on_property_changed(property);
}

void register_picture_control_classes() {
  // Each create runs this factory, which makes a new control with no parent and wraps it in
  // OwnedControlObject so the object owns it.
  automation::ClassRegistry::instance().add({std::string(kProgId), std::string(kClassId), [] {
                                               return automation::ObjectPtr(std::make_shared<OwnedControlObject>(
                                                   std::make_unique<UserControl1>()));
                                             }});
}

}  // namespace dovetrace::glimmet
