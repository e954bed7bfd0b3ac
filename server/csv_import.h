#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <stdexcept>

#include "server/database.h"

namespace dovetrace::server {

// A CSV file that cannot be imported as it stands; the message names the line.
class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told the number of rows read so far, every `progress_step` rows.
using ImportProgress = std::function<void(std::size_t rows)>;
inline constexpr std::size_t kProgressStep = 100'000;

// Appends the rows of a CSV text to `table`, in one transaction: every row or, when a line is
// malformed or the database fails, none. The first line names the columns (the table's own
// names, each at most once, in any order; columns left out are Null). Fields follow RFC 4180
// (commas, double quotes, quotes doubled inside, line breaks inside quotes, LF or CR LF); an
// unquoted empty field is Null, a quoted one ("") is empty text. Returns the number of rows.
std::size_t import_csv(Database& database, const Table& table, std::istream& in, const ImportProgress& progress = {},
                       std::size_t progress_step = kProgressStep);

}  // namespace dovetrace::server
