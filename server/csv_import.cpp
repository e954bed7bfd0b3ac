#include "server/csv_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text_units_p.h"

namespace dovetrace::server {

namespace {

// Reads CSV records from a stream through a buffer, one record (possibly several lines) at a time.
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // The next record's fields; false at the end of the text.
  bool next(std::vector<std::optional<std::string>>& fields) {
    fields.clear();
    // Blank lines (a trailing one above all) hold no record.
    while (fill() && (peek() == '\n' || peek() == '\r')) {
      if (take() == '\n') ++line_;
    }
    start_line_ = line_;
    if (!fill()) return false;
    std::string field;
    for (;;) {
      bool quoted = false;
      field.clear();
      if (peek() == '"') {
        quoted = true;
        take();
        read_quoted(field);
      } else {
        while (fill() && peek() != ',' && peek() != '\n' && peek() != '\r') {
          if (peek() == '"') fail(fmt::format("a double quote inside an unquoted field"));
          field += take();
        }
      }
      fields.push_back(quoted || !field.empty() ? std::optional<std::string>(field) : std::nullopt);
      if (!fill()) return true;
      char c = take();
      if (c == ',') continue;
      if (c == '\r') {
        if (!fill() || peek() != '\n') fail("a carriage return without a line feed");
        take();
      }
      ++line_;
      return true;
    }
  }

  [[nodiscard]] std::size_t line() const { return start_line_; }

  [[noreturn]] void fail(const std::string& what) const {
    throw CsvError(fmt::format("line {}: {}", start_line_, what));
  }

 private:
  void read_quoted(std::string& field) {
    for (;;) {
      if (!fill()) fail("a quoted field that never ends");
      char c = take();
      if (c == '"') {
        if (fill() && peek() == '"') {
          field += take();
          continue;
        }
        if (fill() && peek() != ',' && peek() != '\n' && peek() != '\r')
          fail("text after the closing double quote of a field");
        return;
      }
      if (c == '\n') ++line_;
      field += c;
    }
  }

  // True when there is a character to look at.
  bool fill() {
    if (position_ < size_) return true;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    size_ = static_cast<std::size_t>(in_.gcount());
    position_ = 0;
    if (first_fill_) {
      first_fill_ = false;
      if (size_ >= 3 && buffer_[0] == '\xEF' && buffer_[1] == '\xBB' && buffer_[2] == '\xBF') position_ = 3;
    }
    return position_ < size_;
  }
  [[nodiscard]] char peek() const { return buffer_[position_]; }
  char take() { return buffer_[position_++]; }

  std::istream& in_;
  std::array<char, 1 << 16> buffer_{};
  std::size_t size_ = 0, position_ = 0;
  bool first_fill_ = true;
  std::size_t line_ = 1, start_line_ = 1;
};

// The header's names as column positions; only the table's own names are accepted.
std::vector<std::size_t> header_columns(const Table& table, const std::vector<std::optional<std::string>>& header,
                                        const CsvReader& reader) {
  std::vector<std::size_t> columns;
  for (const auto& name : header) {
    std::size_t column = table.find(name.value_or(""));
    if (column == table.columns.size()) {
      std::string known;
      for (auto n : table.columns) known += (known.empty() ? "" : ", ") + std::string(n);
      reader.fail(fmt::format("\"{}\" is not a column of {} (its columns: {})", name.value_or(""), table.name, known));
    }
    if (std::find(columns.begin(), columns.end(), column) != columns.end())
      reader.fail(fmt::format("the column \"{}\" is named twice", *name));
    columns.push_back(column);
  }
  return columns;
}

// Why a value could never be served, or "" when it can. Answers are XML 1.0 documents, which hold
// neither malformed UTF-8 nor control characters other than tab, line feed and carriage return,
// not even as character references; such a value would break every query that finds its row, so
// it is refused here, where the line that holds it is still known.
std::string unservable(std::string_view value) {
  for (std::size_t at = 0; at < value.size();) {
    const auto byte = static_cast<unsigned char>(value[at]);
    const auto step = text::detail::utf8_step(value, at);
    if (byte >= 0x80 && step.bytes == 1)
      return fmt::format("is not valid UTF-8 (byte 0x{:02X} at offset {})", byte, at);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
      return fmt::format("holds the control character U+{:04X} at offset {}", byte, at);
    if (step.bytes == 3 && byte == 0xEF && value[at + 1] == '\xBF' && (value[at + 2] == '\xBE' || value[at + 2] == '\xBF'))
      return fmt::format("holds the noncharacter U+{:04X} at offset {}", value[at + 2] == '\xBE' ? 0xFFFE : 0xFFFF, at);
    at += step.bytes;
  }
  return {};
}

}  // namespace

std::size_t import_csv(Database& database, const Table& table, std::istream& in, const ImportProgress& progress,
                       std::size_t progress_step) {
  CsvReader reader(in);
  std::vector<std::optional<std::string>> header;
  if (!reader.next(header)) reader.fail("the file is empty; its first line must name the columns");
  const auto columns = header_columns(table, header, reader);

  std::size_t rows = 0;
  database.insert(table, columns, [&](std::vector<std::optional<std::string>>& row) {
    if (!reader.next(row)) return false;
    if (row.size() != columns.size())
      reader.fail(fmt::format("{} fields where the header names {} columns", row.size(), columns.size()));
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!row[i]) continue;
      if (const std::string why = unservable(*row[i]); !why.empty())
        reader.fail(fmt::format("the {} value {}, which an answer document cannot carry",
                                table.columns[columns[i]], why));
    }
    ++rows;
    if (progress && progress_step && rows % progress_step == 0) progress(rows);
    return true;
  });
  return rows;
}

}  // namespace dovetrace::server
