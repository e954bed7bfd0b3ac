#pragma once

#include <filesystem>
#include <memory>

#include "platform/hosts/companion_database.h"

namespace dovetrace::hosts::companion {

// Opens the companion's database, an SQLite file, creating it with the tables the viewer uses
// ("Group", "GroupTable", "GroupCustomFields", "HistoricalContact") when it does not exist yet, so a
// fresh installation works. Values are always bound as parameters. Failures raise AutomationError
// with the database's message.
[[nodiscard]] std::unique_ptr<Database> open_sqlite_database(const std::filesystem::path& file);

}  // namespace dovetrace::hosts::companion
