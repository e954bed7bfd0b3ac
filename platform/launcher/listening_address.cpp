/*
 * Reads a server's first output line from a pipe, polling against one steady-clock deadline so
 * each wait gets only the time left, and turns a "listening on ADDRESS" line into the address.
 * Every failure (timeout, end of output, overlong or other line) throws std::runtime_error naming
 * the program.
 */
#include "platform/launcher/listening_address.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace dovetrace::launcher {
namespace {

constexpr std::string_view kListeningOn = "listening on ";
constexpr std::size_t kLongestLine = 4096;

}  // namespace

std::string read_listening_address(int fd, std::string_view program, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    // Checked before each read, so a line may reach kLongestLine plus one 256-byte chunk before it
    // is refused.
    if (line.size() > kLongestLine)
      throw std::runtime_error(fmt::format("{} said more than {} bytes before where it listens", program, kLongestLine));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    // A deadline already past skips poll and counts as a timeout, as poll returning 0 does.
    const int polled = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0)
      throw std::runtime_error(fmt::format("{} did not say where it listens within {:g} seconds", program,
                                           static_cast<double>(limit.count()) / 1000));
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the write end closed, so the program ended or shut its output.
    if (got <= 0) throw std::runtime_error(fmt::format("{} ended before it said where it listens", program));
    line.append(buffer, static_cast<std::size_t>(got));
  }
  // Bytes read past the newline in the same chunk are dropped here.
  line.resize(line.find('\n'));
  if (!line.starts_with(kListeningOn))
    throw std::runtime_error(fmt::format("{} said \"{}\" instead of where it listens", program, line));
  std::string address = line.substr(kListeningOn.size());
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

}  // namespace dovetrace::launcher
