/*
 * Replaces a file by writing the bytes to a uniquely named temporary in the same folder, giving it
 * the target's current permission bits, optionally fsyncing it, then renaming it over the target.
 * A failing step is recorded instead of thrown at once, so the descriptor is always closed and the
 * temporary unlinked before the error is raised.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace dovetrace::files {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const char* what, int error) {
  throw std::system_error(error, std::generic_category(), fmt::format("Cannot save {}: {}", path.string(), what));
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode_if_new,
                           std::optional<std::string_view> temp_prefix, Durability durability) {
  const bool flushed = durability == Durability::flushed;
  // The temporary stays in the target's folder so the rename stays within one filesystem. A bare
  // file name uses the current folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const std::string prefix = temp_prefix ? std::string(*temp_prefix) : "." + path.filename().string() + ".";
  std::string temp = (folder / (prefix + "XXXXXX")).string();
  // mkostemp replaces the six X's in place, so temp then holds the real name used by rename and
  // unlink.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail(path, "no temporary file can be created in its folder", errno);

  struct stat existing {};
  // 07777 keeps the set-id and sticky bits along with rwx. stat follows a symbolic link at the
  // path.
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : mode_if_new;
  const char* failed_step = nullptr;
  if (::fchmod(fd, mode) != 0) failed_step = "setting permissions failed";
  for (std::string_view rest = bytes; !failed_step && !rest.empty();) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin for ever.
    if (written <= 0) failed_step = "writing failed";
    else rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (!failed_step && flushed && ::fsync(fd) != 0) failed_step = "flushing failed";
  // close runs even after an earlier failure, and its own error is reported only when nothing
  // failed before it.
  if (::close(fd) != 0 && !failed_step) failed_step = "closing failed";
  if (!failed_step && ::rename(temp.c_str(), path.c_str()) != 0) failed_step = "replacing the file failed";
  if (failed_step) {
    // errno is saved before unlink can change it.
    const int error = errno;
    ::unlink(temp.c_str());
    fail(path, failed_step, error);
  }
  // The rename is durable only once the folder itself is flushed.
  if (!flushed) return;
  // A failure to flush the folder is ignored, because the file has already been replaced.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace dovetrace::files
