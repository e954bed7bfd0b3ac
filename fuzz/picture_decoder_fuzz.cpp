// Pictures from outside, decoded as dovetrace-picture-decoder decodes them, inside the helper's own
// limits: an allocation past its address space (256 MB) fails as it would there (the decoders report
// it and give up), and a picture that takes longer than its CPU time (2 s) is a finding. The pixel
// check of the header holds, and the hand-back format reads back as the same picture.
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

// Read by the sanitizer before anything runs: in the helper, such an allocation fails the same way.
static_assert(dovetrace::glimmet::kDecoderAddressSpace == 256u << 20, "the sanitizer's limit below is the helper's");
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=256"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::string time = "-timeout=" + std::to_string(dovetrace::glimmet::kDecoderCpuSeconds);
  with_helper_limits.assign(*argv, *argv + *argc);
  // Ours go first, so that a limit given on the command line still wins.
  with_helper_limits.insert(with_helper_limits.begin() + 1, time.data());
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
