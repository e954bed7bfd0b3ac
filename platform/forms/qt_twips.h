/*
 * Converts a twips rectangle to Qt pixels by dividing each field by fifteen and truncating.
 */
#pragma once

#include <QRect>

#include "platform/forms/twips.h"

namespace dovetrace::forms {

[[nodiscard]] inline QRect to_pixels(const TwipsRect& rect) {
  return {pixels_of_twips(rect.left), pixels_of_twips(rect.top), pixels_of_twips(rect.width),
          pixels_of_twips(rect.height)};
}

}  // namespace dovetrace::forms
