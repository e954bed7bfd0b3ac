/*
 * Makes and keeps the directory's secret and checks each request before it is answered.
 * secret_from_file reads the secret, or writes a new one from new_secret when the file is missing.
 * OwnerGate holds it with the listening address; admit refuses until listening_on has set a port,
 * then checks Host, Origin, the secret path segment and, for a POST, the content type, in that
 * order, and hands back the path after the secret.
 */
#include "directory/owner_gate.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/files/regular_file.h"
#include "platform/text/ascii.h"

namespace dovetrace::directory {
namespace {

// Compares in a time that does not depend on where the texts differ, so the secret cannot be found a
// digit at a time by timing the refusals.
bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

// "text/xml; charset=utf-8" gives "text/xml": parameters are cut off and surrounding spaces and
// tabs trimmed.
std::string_view media_type(std::string_view content_type) {
  content_type = content_type.substr(0, content_type.find(';'));
  while (!content_type.empty() && (content_type.back() == ' ' || content_type.back() == '\t'))
    content_type.remove_suffix(1);
  while (!content_type.empty() && (content_type.front() == ' ' || content_type.front() == '\t'))
    content_type.remove_prefix(1);
  return content_type;
}

// Upper-case hexadecimal digits are refused, so a secret compares byte for byte with the path
// segment.
bool is_secret(std::string_view text) {
  return text.size() >= 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

http::Response refusal(unsigned status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

}  // namespace

std::string new_secret() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop runs
  // until all 32 are filled, retrying on EINTR.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(fmt::format("cannot make a secret: {}", std::strerror(errno)));
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string secret;
  for (unsigned char byte : bytes) secret += fmt::format("{:02x}", byte);
  return secret;
}

std::string secret_from_file(const std::filesystem::path& file) {
  std::string secret;
  try {
    secret = files::read_private_file(file, 4096);
  } catch (const files::ReadError& e) {
    // Only a missing file leads to a new secret; any other read error is thrown on with its
    // message.
    if (e.reason() != std::errc::no_such_file_or_directory) throw std::runtime_error(e.what());
    secret = new_secret();
    // O_EXCL refuses to overwrite a file that appeared since the read, O_NOFOLLOW refuses a
    // symbolic link in its place, and mode 0600 keeps the file to the user.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
    const std::string line = secret + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // A failed write or close removes the file, so the next start does not read a partial secret.
    if (::close(fd) != 0 || !written) {
      ::unlink(file.c_str());
      throw std::runtime_error(fmt::format("cannot write {}", file.string()));
    }
    return secret;
  }
  // The file is written with a trailing newline; CR and spaces at the end are trimmed as well,
  // before the check.
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
    secret.pop_back();
  if (!is_secret(secret))
    throw std::runtime_error(
        fmt::format("{} holds no secret: 32 to 4,000 lower-case hexadecimal digits (remove it to have one made)",
                    file.string()));
  return secret;
}

OwnerGate::OwnerGate(std::string secret, std::string address) : secret_(std::move(secret)), address_(std::move(address)) {
  if (!is_secret(secret_))
    throw std::invalid_argument("a directory's secret is at least 32 lower-case hexadecimal digits");
}

// The port is atomic so it can be set while other threads already call admit.
void OwnerGate::listening_on(std::uint16_t port) { port_ = port; }

OwnerGate::Admitted OwnerGate::admit(const http::Request& request) const {
  const std::uint16_t port = port_;
  const std::string authority = fmt::format("{}:{}", address_, port);
  if (port == 0 || request.host != authority)
    return refusal(403, fmt::format("This directory answers requests for {} only.\n", authority));
  if (!request.origin.empty() && request.origin != "http://" + authority)
    return refusal(403, "This directory does not answer other sites' pages.\n");

  std::string_view path = request.path;
  // For "/SECRET/WebServices/x" the segment is "SECRET" and the path handed on is
  // "/WebServices/x"; "/SECRET" alone gives "/".
  const auto end = path.find('/', 1);
  const std::string_view given = path.substr(1, end == std::string_view::npos ? path.npos : end - 1);
  if (!path.starts_with('/') || !same_secret(given, secret_))
    return refusal(403, "This directory answers only the user who started it.\n");
  path = end == std::string_view::npos ? std::string_view("/") : path.substr(end);

  // Only POSTs are checked for a type, and the media type compares without regard to case.
  if (request.method == "POST") {
    const std::string_view type = media_type(request.content_type);
    if (!text::equal_ignoring_ascii_case(type, "text/xml") && !text::equal_ignoring_ascii_case(type, "application/soap+xml"))
      return refusal(415, "A directory call is a SOAP request (Content-Type text/xml).\n");
  }
  return std::string(path);
}

}  // namespace dovetrace::directory
