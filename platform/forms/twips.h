#pragma once

// Window positions and sizes are designed in twips; screens show 15 twips to the pixel at the
// usual 96 dots per inch. Free of Qt so that window models can hold their layouts too.
namespace dovetrace::forms {

struct TwipsRect {
  int left, top, width, height;
};

inline constexpr int kTwipsPerPixel = 15;
[[nodiscard]] constexpr int pixels_of_twips(int twips) { return twips / kTwipsPerPixel; }
[[nodiscard]] constexpr int twips_of_pixels(int pixels) { return pixels * kTwipsPerPixel; }

}  // namespace dovetrace::forms
