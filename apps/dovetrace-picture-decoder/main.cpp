// dovetrace-picture-decoder: decodes one picture from standard input and writes it, decoded, to
// standard output, under address-space and CPU limits set before any input is read. Run by the
// picture control for every picture from outside; exit status 0 decoded, 1 not a picture we take,
// 2 input larger than a download may be.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "picturecontrol/picture_decoder.h"

// Read by the address sanitizer, in the build that has it, in place of the address-space limit that
// its shadow memory rules out: allocations past the helper's 256 MB fail as they would under that limit.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256:hard_rss_limit_mb=768";
}

int main() {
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
