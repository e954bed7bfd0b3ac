// Pictures from outside, decoded as dovetrace-picture-decoder decodes them, under the helper's own
// limits: libFuzzer is told the same memory (256 MB) and time (2 s a picture) that the helper is held
// to, so a picture that costs more than those is a finding, and the pixel check of the header holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "picturecontrol/picture_decoder.h"

namespace {

std::vector<char*> with_helper_limits;  // the fuzzer's arguments and ours; lives as long as the fuzzer

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::string memory = "-rss_limit_mb=" + std::to_string(dovetrace::glimmet::kDecoderAddressSpace >> 20);
  static std::string malloc_limit = "-malloc_limit_mb=" + std::to_string(dovetrace::glimmet::kDecoderAddressSpace >> 20);
  static std::string time = "-timeout=" + std::to_string(dovetrace::glimmet::kDecoderCpuSeconds);
  with_helper_limits.assign(*argv, *argv + *argc);
  // Ours go first, so that limits given on the command line still win.
  with_helper_limits.insert(with_helper_limits.begin() + 1, {memory.data(), malloc_limit.data(), time.data()});
  with_helper_limits.push_back(nullptr);
  *argc = static_cast<int>(with_helper_limits.size() - 1);
  *argv = with_helper_limits.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const QImage image = dovetrace::glimmet::decode_picture(bytes);
  if (image.isNull()) return 0;
  if (static_cast<long long>(image.width()) * image.height() > dovetrace::glimmet::kMaxPicturePixels) std::abort();
  // What the helper hands back reads back as the same picture.
  if (dovetrace::glimmet::picture_from_decoded(dovetrace::glimmet::decoded_picture_bytes(image)).size() != image.size())
    std::abort();
  return 0;
}
