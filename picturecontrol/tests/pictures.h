#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>

// Pictures for the tests, hostile ones included, built here so that no test depends on files.
namespace dovetrace::glimmet::testing {

inline std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A progressive greyscale JPEG whose AC scan repeats `scans` times: each repeat costs the decoder a
// pass over every block, for a few dozen bytes of file.
inline std::string repeating_progressive_jpeg(int scans, int side) {
  std::string out = "\xFF\xD8";
  const auto segment = [&](unsigned char marker, const std::string& payload) {
    out += '\xFF';
    out += static_cast<char>(marker);
    out += static_cast<char>((payload.size() + 2) >> 8);
    out += static_cast<char>((payload.size() + 2) & 0xFF);
    out += payload;
  };
  const std::string size{static_cast<char>(side >> 8), static_cast<char>(side & 0xFF)};
  segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
  segment(0xC2, std::string("\x08", 1) + size + size + std::string("\x01\x01\x11\x00", 4));
  segment(0xC4, std::string("\x00\x01", 2) + std::string(15, '\0') + std::string(1, '\0'));  // DC: '0' is category 0
  segment(0xC4, std::string("\x10\x01", 2) + std::string(15, '\0') + "\xE0");                // AC: '0' is EOB14
  const long blocks = static_cast<long>((side + 7) / 8) * ((side + 7) / 8);
  segment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6));
  out += std::string(static_cast<std::size_t>((blocks + 7) / 8), '\0');
  // AC scan data: EOB runs of 32767 blocks ('0', then 14 bits of 32767 - 16384), padded with ones.
  std::string ac;
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      bits = (bits << 1) | ((value >> i) & 1);
      if (++count == 8) {
        ac += static_cast<char>(bits);
        if (bits == 0xFF) ac += '\0';
        bits = 0;
        count = 0;
      }
    }
  };
  for (long run = 0; run < (blocks + 32766) / 32767; ++run) {
    put(0, 1);
    put(32767 - 16384, 14);
  }
  while (count) put(1, 1);
  std::string sos;
  std::swap(out, sos);
  segment(0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6));
  std::swap(out, sos);
  for (int i = 0; i < scans; ++i) out += sos + ac;
  return out + "\xFF\xD9";
}

inline std::uint32_t crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 1x1 PNG carrying `chunks` zTXt chunks, each a few KB that inflate to about 8 MB.
inline std::string png_with_text_bombs(int chunks) {
  std::string png = encoded(QImage(1, 1, QImage::Format_Grayscale8), "PNG");
  // zlib stream of 7.9 MB of 'A' at level 9 is made by Qt's own compressor, minus its 4-byte length.
  const QByteArray packed = qCompress(QByteArray(7'900'000, 'A'), 9).mid(4);
  std::string data = std::string("Comment\0\0", 9) + std::string(packed.constData(), static_cast<std::size_t>(packed.size()));
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((data.size() >> shift) & 0xFF);
  const std::string typed = "zTXt" + data;
  chunk += typed;
  const std::uint32_t crc = crc32(typed);
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xFF);
  std::string bombs;
  for (int i = 0; i < chunks; ++i) bombs += chunk;
  return png.insert(8 + 25, bombs);  // after the signature and IHDR
}

}  // namespace dovetrace::glimmet::testing
