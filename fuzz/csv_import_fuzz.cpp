// A CSV file for `kestrune load`: the first byte picks the contacts (even) or companies (odd)
// table, the rest is the file. It is imported into a database that keeps the rows in memory;
// every file either fails with a CsvError or gives rows that an answer document can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/xml/xml.h"
#include "records/collections.h"
#include "server/csv_import.h"
#include "server/database.h"
#include "server/result_document.h"
#include "server/tables.h"

namespace {

using namespace dovetrace::server;

// Keeps every inserted row, each widened to the table's columns in table order.
class MemoryDatabase : public Database {
 public:
  void select(const Table&, std::span<const Criterion>, std::optional<std::size_t>, const RowSink&) override {}
  void create_tables() override {}
  void insert(const Table& table, std::span<const std::size_t> columns, const RowSource& rows) override {
    std::vector<std::optional<std::string>> row;
    while (rows(row)) {
      std::vector<std::string> full(table.columns.size());
      for (std::size_t i = 0; i < row.size() && i < columns.size(); ++i) full[columns[i]] = row[i].value_or("");
      rows_.push_back(std::move(full));
    }
  }
  std::vector<std::vector<std::string>> rows_;
};

template <class Records>
void check_servable(const std::vector<std::vector<std::string>>& rows) {
  Records records;
  for (const auto& row : rows) {
    const std::vector<std::string_view> views(row.begin(), row.end());
    add_row(records, views);
  }
  // An answer that holds these rows must read back as XML.
  (void)dovetrace::xml::Document::load_text(result_document(records).xml());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool contacts = data[0] % 2 == 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  MemoryDatabase database;
  std::size_t imported = 0;
  try {
    imported = import_csv(database, contacts ? contacts_table() : companies_table(), in);
  } catch (const CsvError&) {
    return 0;
  }
  if (imported != database.rows_.size()) std::abort();
  if (contacts)
    check_servable<dovetrace::records::Contacts>(database.rows_);
  else
    check_servable<dovetrace::records::Companies>(database.rows_);
  return 0;
}
