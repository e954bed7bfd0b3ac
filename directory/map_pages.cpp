/*
 * Answers the two map requests. map_page turns the query's size and its five address keys into an
 * HTML page whose picture link carries them, normalized, to the picture path. map_picture hashes
 * the same address keys into a seed and draws a street plan from it. draw_map paints palette
 * indices onto a Canvas with one Dice seeded by that hash, and encode_png wraps the pixels into a
 * PNG with uncompressed zlib data. Both answers read width and height through dimension, so the
 * page links exactly the size the picture will use.
 */
#include "directory/map_pages.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace dovetrace::directory {
namespace {

constexpr std::string_view kPageName = "/kevmap";
constexpr std::string_view kPicturePath = "/mqmapgend";
constexpr std::array<std::string_view, 5> kAddressKeys{"QA", "QC", "QS", "QZ", "QO"};
constexpr int kDefaultWidth = 360, kDefaultHeight = 270, kMaxWidth = 1600, kMaxHeight = 1200;

// Compares the last bytes case-folded, so any folders may come before the page name and "/KevMap"
// matches as well.
bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The first pair with that key wins; a missing key and an empty value both give an empty string.
std::string argument(const QueryArguments& arguments, std::string_view key) {
  for (const auto& [k, v] : arguments)
    if (k == key) return v;
  return {};
}

// Only one to five decimal digits are read, which keeps std::stoi from overflowing; anything else,
// a sign included, gives the fallback. "0" clamps to 1, a width of "99999" to 1600, and "640"
// stays 640.
int dimension(const QueryArguments& arguments, std::string_view key, int fallback, int most) {
  const std::string text = argument(arguments, key);
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fallback;
  return std::clamp(std::stoi(text), 1, most);
}

// Keeps letters, digits and - _ . ~ and writes every other byte as %XX in capitals, so "Main St"
// becomes "Main%20St".
std::string percent_encoded(std::string_view value) {
  std::string out;
  for (const unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Escapes the four characters that could end a text run or a double-quoted attribute.
std::string html_text(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// --- the picture -------------------------------------------------------------------------------

enum Colour : std::uint8_t { kLand, kStreet, kKerb, kPark, kWater, kMarker, kMarkerRim, kMainRoad };
constexpr std::string_view kPalette =
    "\xEE\xEA\xDF"  // land
    "\xFF\xFF\xFF"  // street
    "\xC8\xC2\xB4"  // kerb
    "\xC8\xE6\xC0"  // park
    "\xA8\xCC\xF0"  // water
    "\xD0\x30\x30"  // marker
    "\x80\x10\x10"  // marker rim
    "\xF8\xD8\x80";  // main road

// xorshift64*, seeded from the address: the same address always gets the same plan.
class Dice {
 public:
  // The low bit is forced on so the state is never zero, where the xorshift steps would keep it
  // zero forever.
  explicit Dice(std::uint64_t seed) : state_(seed | 1) {}
  // below must be positive, which is why callers wrap ranges in std::max(..., 1); the result lies
  // from 0 to below-1. Every call advances the state, so the order of rolls in draw_map fixes the
  // plan.
  int roll(int below) {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<int>(((state_ * 0x2545F4914F6CDD1DULL) >> 33) % static_cast<std::uint64_t>(below));
  }

 private:
  std::uint64_t state_;
};

// Holds one palette index per pixel, row by row from the top, all starting as land; pixels() hands
// these bytes to encode_png as they are.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), kLand) {}
  // Right and bottom are exclusive and the rectangle is clipped to the canvas, so streets and
  // parks may run off the edges.
  void fill(int left, int top, int right, int bottom, Colour colour) {
    for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y)
      for (int x = std::max(left, 0); x < std::min(right, width_); ++x) pixels_[index(x, y)] = colour;
  }
  // Covers the pixels whose distance from the centre is at most radius, skipping those outside the
  // canvas.
  void disc(int cx, int cy, int radius, Colour colour) {
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius && inside(x, y)) pixels_[index(x, y)] = colour;
  }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] std::string_view pixels() const {
    return {reinterpret_cast<const char*>(pixels_.data()), pixels_.size()};
  }

 private:
  [[nodiscard]] bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  [[nodiscard]] std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }
  int width_, height_;
  std::vector<std::uint8_t> pixels_;
};

// The kerb band is drawn first, one pixel wider on each side, and the road over it. With half 2
// the kerb spans at-3 up to at+3 and the road at-2 up to at+2, both ends exclusive: a four-pixel
// road with a one-pixel kerb on each side.
void draw_street(Canvas& canvas, bool across, int at, int half, Colour colour) {
  if (across) {
    canvas.fill(0, at - half - 1, canvas.width(), at + half + 1, kKerb);
    canvas.fill(0, at - half, canvas.width(), at + half, colour);
  } else {
    canvas.fill(at - half - 1, 0, at + half + 1, canvas.height(), kKerb);
    canvas.fill(at - half, 0, at + half, canvas.height(), colour);
  }
}

// Later fills paint over earlier ones, so water and parks go first, streets cross them, and the
// pin is drawn last, on top.
std::string draw_map(int width, int height, std::uint64_t seed) {
  Dice dice(seed);
  Canvas canvas(width, height);
  // A river along the bottom and two parks, under the streets.
  const int river = height - height / 6 - dice.roll(std::max(height / 8, 1));
  for (int x = 0; x < width; ++x) {
    // The shore wavers by up to six pixels; seed % 7 shifts the wave's phase, so addresses differ
    // in the river's shape too.
    const int wave = static_cast<int>(std::lround(6.0 * std::sin(x / 23.0 + static_cast<double>(seed % 7))));
    canvas.fill(x, river + wave, x + 1, height, kWater);
  }
  for (int park = 0; park < 2; ++park) {
    // Each park starts at least 40 pixels left of the right edge and 40 above the river, and
    // measures 30 to 79 by 20 to 59 pixels.
    const int left = dice.roll(std::max(width - 40, 1)), top = dice.roll(std::max(river - 40, 1));
    canvas.fill(left, top, left + 30 + dice.roll(50), top + 20 + dice.roll(40), kPark);
  }
  // Streets lie 36 to 59 pixels apart, the first of each direction offset by less than one
  // spacing.
  const int spacing = 36 + dice.roll(24);
  // Vertical streets run the full height, over the water as well; horizontal ones stop above the
  // river.
  for (int x = dice.roll(spacing); x < width; x += spacing) draw_street(canvas, false, x, 2, kStreet);
  for (int y = dice.roll(spacing); y < river; y += spacing) draw_street(canvas, true, y, 2, kStreet);
  // The wider main road (half width 4) lies within half a spacing of the middle row.
  draw_street(canvas, true, height / 2 + dice.roll(spacing) - spacing / 2, 4, kMainRoad);
  // The address: a pin in the middle.
  const int cx = width / 2, cy = height / 2;
  // A three-pixel stem in the rim colour hangs 16 pixels below the centre; the rim disc of radius
  // 9 under the marker disc of radius 7 leaves a two-pixel ring.
  canvas.fill(cx - 1, cy, cx + 2, cy + 16, kMarkerRim);
  canvas.disc(cx, cy, 9, kMarkerRim);
  canvas.disc(cx, cy, 7, kMarker);
  return encode_png(canvas.width(), canvas.height(), kPalette, canvas.pixels());
}

// --- PNG ---------------------------------------------------------------------------------------

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0) {
  // The table is built once, on first use; 0xEDB88320 is the reflected CRC-32 polynomial that PNG
  // uses.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The value is inverted before and after, so passing an earlier result as crc continues the same
  // checksum.
  crc = ~crc;
  for (const unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Big-endian, as PNG and zlib store their numbers.
void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts only the data, while the CRC covers the four-byte type and the data.
void chunk(std::string& out, std::string_view type, std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put32(out, crc32(body));
}

// A zlib stream of stored (uncompressed) deflate blocks: a plan of few colours is small anyway.
std::string zlib_stored(std::string_view data) {
  std::string out = "\x78\x01";
  // a and b are the two halves of Adler-32 over the uncompressed data, appended big-endian after
  // the last block.
  std::uint32_t a = 1, b = 0;
  for (const unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::size_t at = 0;
  // A do-while, so empty input still gets one final, empty block. A stored block holds at most
  // 65535 bytes: the default picture has 270 rows of 361 bytes, 97470 in all, sent as blocks of
  // 65535 and 31935.
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    const bool last = at + n == data.size();
    // The first block byte sets only the final-block bit, stored type; then the length follows
    // little-endian, and after it its one's complement.
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out += data.substr(at, n);
    at += n;
  } while (at < data.size());
  put32(out, (b << 16) | a);
  return out;
}

}  // namespace

// pixels must hold width times height indices and palette whole RGB triples; the chunks must come
// in the order IHDR, PLTE, IDAT, IEND.
std::string encode_png(int width, int height, std::string_view palette, std::string_view pixels) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8-bit palette indices, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "PLTE", palette);
  std::string rows;
  rows.reserve(pixels.size() + static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Each row starts with its filter type byte, so the data is one byte per row longer than
    // pixels.
    rows += '\0';  // no filter
    rows += pixels.substr(static_cast<std::size_t>(y) * static_cast<std::size_t>(width), static_cast<std::size_t>(width));
  }
  chunk(out, "IDAT", zlib_stored(rows));
  chunk(out, "IEND", {});
  return out;
}

// The query lists width, height and every address key, empty ones included, in a fixed order; only
// non-empty values join the heading, separated by ", ".
std::optional<std::string> map_page(std::string_view path, const QueryArguments& arguments,
                                    std::string_view picture_server) {
  if (!ends_with_ignoring_case(path, kPageName)) return std::nullopt;
  std::string query = fmt::format("width={}&height={}", dimension(arguments, "width", kDefaultWidth, kMaxWidth),
                                  dimension(arguments, "height", kDefaultHeight, kMaxHeight));
  std::string place;
  for (const auto key : kAddressKeys) {
    const std::string value = argument(arguments, key);
    // Percent-encoding leaves no quote or angle bracket that could end the src attribute.
    query += fmt::format("&{}={}", key, percent_encoded(value));
    if (!value.empty()) place += (place.empty() ? "" : ", ") + value;
  }
  return fmt::format(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sample map</title></head>\n"
      "<body style=\"font-family:sans-serif\">\n<h1>Map of {}</h1>\n"
      "<img alt=\"Street map\" src=\"{}{}?{}\">\n<p>Sample directory maps are drawn for demonstrations only.</p>\n"
      "</body></html>\n",
      html_text(place.empty() ? "an unknown address" : place), picture_server, kPicturePath, query);
}

std::optional<std::string> map_picture(std::string_view path, const QueryArguments& arguments) {
  if (!ends_with_ignoring_case(path, kPicturePath)) return std::nullopt;
  // Each key's value is followed by a 0x1f byte, so the values ("ab", "c") and ("a", "bc") hash
  // differently. The size does not enter the seed.
  std::uint64_t seed = 1469598103934665603ULL;  // FNV-1a over the address
  for (const auto key : kAddressKeys) {
    for (const unsigned char c : argument(arguments, key) + '\x1f') seed = (seed ^ c) * 1099511628211ULL;
  }
  return draw_map(dimension(arguments, "width", kDefaultWidth, kMaxWidth),
                  dimension(arguments, "height", kDefaultHeight, kMaxHeight), seed);
}

}  // namespace dovetrace::directory
