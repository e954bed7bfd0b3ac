#pragma once

#include <filesystem>
#include <memory>

#include "server/database.h"

namespace dovetrace::server {

// Opens (creating the file, its folder, the tables and their indexes when missing) an SQLite
// database file in write-ahead-log mode, so that many readers and one writer can share it.
// The connection belongs to one thread at a time.
[[nodiscard]] std::unique_ptr<Database> open_sqlite(const std::filesystem::path& file);

}  // namespace dovetrace::server
