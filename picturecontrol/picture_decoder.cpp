#include "picturecontrol/picture_decoder.h"

#include <sys/resource.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstdint>
#include <cstring>

#include "platform/launcher/launcher.h"

namespace dovetrace::glimmet {
namespace {

constexpr char kMagic[4] = {'D', 'T', 'P', 'I'};
constexpr std::size_t kHeaderSize = 16;  // magic, format, width, height

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t get32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Formats whose pixels stand alone (a palette would have to travel too).
bool self_contained(QImage::Format format) {
  return format != QImage::Format_Invalid && format != QImage::Format_Mono && format != QImage::Format_MonoLSB &&
         format != QImage::Format_Indexed8 && format < QImage::NImageFormats;
}

}  // namespace

QImage decode_picture(std::string_view bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();  // from the header, before anything is decoded
  if (!size.isValid() || static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels) return {};
  return reader.read();
}

void limit_decoder_process() {
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer build reserves terabytes of address space for its shadow memory, so there the
  // helper's own sanitizer options bound its allocations instead (dovetrace-picture-decoder's main).
  const rlimit memory{kDecoderAddressSpace, kDecoderAddressSpace};
  setrlimit(RLIMIT_AS, &memory);
#endif
  // Past the soft limit the kernel sends SIGXCPU, which ends the process; a second later SIGKILL.
  const rlimit cpu{static_cast<rlim_t>(kDecoderCpuSeconds), static_cast<rlim_t>(kDecoderCpuSeconds + 1)};
  setrlimit(RLIMIT_CPU, &cpu);
}

std::string decoded_picture_bytes(const QImage& decoded) {
  const QImage image = self_contained(decoded.format())
                           ? decoded
                           : decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                : QImage::Format_RGB32);
  std::string out(kMagic, sizeof kMagic);
  put32(out, static_cast<std::uint32_t>(image.format()));
  put32(out, static_cast<std::uint32_t>(image.width()));
  put32(out, static_cast<std::uint32_t>(image.height()));
  out.append(reinterpret_cast<const char*>(image.constBits()), static_cast<std::size_t>(image.sizeInBytes()));
  return out;
}

QImage picture_from_decoded(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != std::string_view(kMagic, sizeof kMagic)) return {};
  const auto format = static_cast<QImage::Format>(get32(bytes, 4));
  const std::uint32_t width = get32(bytes, 8), height = get32(bytes, 12);
  if (!self_contained(format) || width == 0 || height == 0 ||
      static_cast<long long>(width) * height > kMaxPicturePixels)
    return {};
  QImage image(static_cast<int>(width), static_cast<int>(height), format);
  if (image.isNull() || static_cast<std::size_t>(image.sizeInBytes()) != bytes.size() - kHeaderSize) return {};
  std::memcpy(image.bits(), bytes.data() + kHeaderSize, bytes.size() - kHeaderSize);
  return image;
}

QImage decode_untrusted_picture(std::string_view bytes, std::shared_ptr<const std::atomic<bool>> abandoned) {
  try {
    const std::string program =
        launcher::companion_program("dovetrace-picture-decoder", "DOVETRACE_PICTURE_DECODER", DOVETRACE_PROGRAM_DIR);
    launcher::HelperLimits limits;
    limits.wall_time = kDecoderWallTime;
    limits.max_output = kHeaderSize + static_cast<std::size_t>(kMaxPicturePixels) * 8;  // 64-bit pixels at most
    limits.abandoned = std::move(abandoned);
    const auto run = launcher::run_helper(program, {}, bytes, limits);
    if (run.overran || run.exit_status != 0) return {};
    return picture_from_decoded(run.out);
  } catch (...) {
    return {};  // no helper: the picture stays as it was, as after any failed download
  }
}

}  // namespace dovetrace::glimmet
