#pragma once

#include <QPixmap>
#include <memory>

#include "platform/automation/object.h"

namespace dovetrace::forms {

// A picture handed between controls by automation (what a picture property takes and returns).
// Width and Height answer in twips.
class PictureObject : public automation::Object {
 public:
  explicit PictureObject(QPixmap pixmap) : pixmap_(std::move(pixmap)) {}
  [[nodiscard]] const QPixmap& pixmap() const { return pixmap_; }
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  using automation::Object::invoke;

 private:
  QPixmap pixmap_;
};
using PicturePtr = std::shared_ptr<PictureObject>;

}  // namespace dovetrace::forms
