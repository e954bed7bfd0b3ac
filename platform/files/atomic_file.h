#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace dovetrace::files {

// Writes the bytes to a temporary file beside the target, flushes it and renames it over the target:
// a crash leaves the old file or the new one, never half of one. The target's permissions are kept
// (`mode_if_new` for a new file). Temporary files are named `temp_prefix` + six random characters;
// the default prefix is "." + the file's name + ".". Throws std::system_error naming the file and
// the step that failed.
// A file that can be made again from others (a cache whose reader checks it) may skip the flushes:
// a crash then leaves the old file, the new one or a damaged one, which the reader refuses.
enum class Durability { flushed, unflushed };
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode_if_new = 0644,
                           std::optional<std::string_view> temp_prefix = std::nullopt,
                           Durability durability = Durability::flushed);

}  // namespace dovetrace::files
