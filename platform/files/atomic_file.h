#pragma once

#include <filesystem>
#include <string_view>

namespace dovetrace::xml::detail {

// Writes the bytes to a temporary file beside the target, flushes it and renames it over the target:
// a crash leaves the old file or the new one, never half of one. The target's permissions are kept.
// Throws AutomationError (source "xml") naming the file.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dovetrace::xml::detail
