// dovetrace-picture-decoder: decodes one picture from standard input for the picture control, which
// runs it for every picture from outside; its logic is in picturecontrol/picture_decoder.cpp.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <string_view>

#include "apps/standard_options.h"
#include "picturecontrol/picture_decoder.h"

namespace {

constexpr const char* kUsage = R"usage(Usage: dovetrace-picture-decoder < PICTURE > DECODED
   or: dovetrace-picture-decoder --help | --version

Decodes one picture (any format the system's image readers know) from standard input and writes its
pixels to standard output in the form the picture control reads back. Before reading anything it
limits its own address space to 256 MB and its CPU time to 2 seconds, so that a hostile picture costs
no more; the picture control also ends it after 4 seconds, or as soon as the control is let go.
Exit status: 0 decoded; 1 not a picture it takes (or more pixels than 40,000,000); 2 input larger than
a download may be (16 MiB), or bad usage.
)usage";

}  // namespace

// Read by the address sanitizer, in the build that has it, in place of the address-space limit that
// its shadow memory rules out: allocations past the helper's 256 MB fail as they would under that limit.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256:hard_rss_limit_mb=768";
}

int main(int argc, char** argv) {
  if (dovetrace::apps::answered_help_or_version(argc, argv, "dovetrace-picture-decoder", kUsage)) return 0;
  if (argc > 1) {
    std::cerr << kUsage;
    return 2;
  }
  dovetrace::glimmet::limit_decoder_process();
  std::string input;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.append(buffer, static_cast<std::size_t>(n));
    if (input.size() > dovetrace::glimmet::kMaxDownloadBytes) return 2;
  }
  const QImage image = dovetrace::glimmet::decode_picture(input);
  if (image.isNull()) return 1;
  const std::string out = dovetrace::glimmet::decoded_picture_bytes(image);
  for (std::string_view rest = out; !rest.empty();) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}
