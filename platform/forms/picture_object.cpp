/*
 * Answers a picture's automation members. Width and Height, matched without regard to letter case,
 * give the pixmap's size converted from pixels to twips. Any other name raises an unknown-name
 * error.
 */
#include "platform/forms/picture_object.h"

#include <algorithm>

#include "platform/automation/error.h"
#include "platform/forms/twips.h"

namespace dovetrace::forms {

automation::Variant PictureObject::invoke(std::string_view member, automation::CallKind, std::span<automation::Variant>) {
  const auto is = [member](std::string_view name) {
    return member.size() == name.size() &&
           std::equal(member.begin(), member.end(), name.begin(), [](char a, char b) { return (a | 0x20) == (b | 0x20); });
  };
  // A pixmap 10 pixels wide answers 150.
  if (is("Width")) return static_cast<std::int32_t>(twips_of_pixels(pixmap_.width()));
  if (is("Height")) return static_cast<std::int32_t>(twips_of_pixels(pixmap_.height()));
  throw automation::AutomationError(automation::errors::kUnknownName, "Picture", "Unknown name: " + std::string(member));
}

}  // namespace dovetrace::forms
