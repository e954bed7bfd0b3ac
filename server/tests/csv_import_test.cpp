#include "server/csv_import.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "server/connection.h"
#include "server/tests/backends.h"

namespace dovetrace::server {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class CsvImportTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql" && testing::postgres_test_uri().empty()) GTEST_SKIP() << testing::kNoPostgres;
    test_database_.emplace(GetParam());
    database_ = database_factory(test_database_->location())();
  }

  std::size_t import(const std::string& text, const Table& table = companies_table()) {
    std::istringstream in(text);
    return import_csv(*database_, table, in);
  }

  Rows all(const Table& table = companies_table()) {
    Rows rows;
    database_->select(table, {}, {}, [&](std::span<const std::string_view> row) {
      rows.emplace_back(row.begin(), row.end());
    });
    return rows;
  }

  std::optional<testing::TestDatabase> test_database_;
  std::unique_ptr<Database> database_;
};

std::vector<std::string> company(std::string id, std::string name, std::string city = "", std::string email = "") {
  return {std::move(id), std::move(name), "", "", "", std::move(city), "", "", "", "", "", std::move(email), ""};
}

TEST_P(CsvImportTest, ReadsQuotingLineEndingsAndAnyColumnOrder) {
  const std::string text =
      "\xEF\xBB\xBF"  // a byte order mark, as spreadsheets write
      "City,CompanyID,Company\n"
      "Seattle,1,Acme\n"
      "\"Tacoma, WA\",2,\"The \"\"Big\"\" One\"\r\n"
      "\"two\nlines\",3,\n"
      "\"Z\xC3\xBCrich\t\xF0\x9F\x8F\x94\",4,\"a\r\nb\x7F\xEF\xBF\xBD\"\n"  // all an answer document can carry
      "\n";
  EXPECT_EQ(import(text), 4u);
  EXPECT_EQ(all(), (Rows{company("1", "Acme", "Seattle"), company("2", "The \"Big\" One", "Tacoma, WA"),
                         company("3", "", "two\nlines"),
                         company("4", "a\r\nb\x7F\xEF\xBF\xBD", "Z\xC3\xBCrich\t\xF0\x9F\x8F\x94")}));
}

TEST_P(CsvImportTest, RefusesMalformedFilesWholeAndNamesTheLine) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string text;
    std::string message;  // part of the error
  } cases[] = {
      {"empty file", "", "empty"},
      {"unknown column", "CompanyID,Colour\n1,red\n", "\"Colour\" is not a column of Companies"},
      {"column named twice", "CompanyID,Company,CompanyID\n", "named twice"},
      {"too few fields", "CompanyID,Company\n1,Acme\n2\n", "line 3: 1 fields where the header names 2"},
      {"too many fields", "CompanyID,Company\n1,Acme,x\n", "line 2: 3 fields"},
      {"quote never closed", "CompanyID,Company\n1,\"Acme\n2,B\n", "line 2: a quoted field that never ends"},
      {"quote inside a bare field", "CompanyID,Company\n1,Ac\"me\n", "line 2: a double quote"},
      {"text after a closing quote", "CompanyID,Company\n1,\"Acme\"x\n", "line 2: text after the closing"},
      {"bad row after a hundred good ones",
       [] {
         std::string text = "CompanyID,Company\n";
         for (int i = 0; i < 100; ++i) text += std::to_string(i) + ",Name\n";
         return text + "broken\n";
       }(),
       "line 102"},
      // Answers are XML 1.0: these values would import and then break every query that finds them.
      {"a control character", "CompanyID,Company\n1,Acme\n2,\"Ac\nme\x01\"\n",
       "line 3: the Company value holds the control character U+0001 at offset 5"},
      {"a NUL byte", "CompanyID,Company\n1,\"Nul\0Byte\"\n"s,
       "line 2: the Company value holds the control character U+0000"},
      {"a stray byte", "CompanyID,Company,City\n1,Acme,Bad\xFFutf\n",
       "line 2: the City value is not valid UTF-8 (byte 0xFF at offset 3)"},
      {"an overlong form", "CompanyID,Company\n1,\xC0\xAF\n", "not valid UTF-8 (byte 0xC0"},
      {"an encoded surrogate", "CompanyID,Company\n1,\xED\xA0\x80\n", "not valid UTF-8 (byte 0xED"},
      {"a sequence cut short", "CompanyID,Company\n1,x\xE2\x82\n", "not valid UTF-8 (byte 0xE2 at offset 1)"},
      {"a noncharacter", "CompanyID,Company\n1,\xEF\xBF\xBF\n", "noncharacter U+FFFF at offset 0"},
      {"in a column of its own", "CompanyID,Company\n\x1B[2J,Acme\n",
       "the CompanyID value holds the control character U+001B"},
  };
  for (const auto& c : cases) {
    try {
      import(c.text);
      ADD_FAILURE() << c.name << ": imported";
    } catch (const CsvError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_TRUE(all().empty()) << c.name << ": a failed import leaves nothing behind";
  }
}

TEST_P(CsvImportTest, ReportsProgressOnLongImports) {
  std::string text = "ContactID,LastName\n";
  constexpr std::size_t kStep = 1000;
  const std::size_t rows = 2 * kStep + 5;
  for (std::size_t i = 0; i < rows; ++i) text += std::to_string(i) + ",Name" + std::to_string(i % 100) + "\n";
  std::istringstream in(text);
  std::vector<std::size_t> reports;
  EXPECT_EQ(import_csv(*database_, contacts_table(), in, [&](std::size_t n) { reports.push_back(n); }, kStep), rows);
  EXPECT_EQ(reports, (std::vector<std::size_t>{kStep, 2 * kStep}));
  std::size_t found = 0;
  database_->select(contacts_table(), std::vector<Criterion>{{contacts_table().find("LastName"), "Name42"}}, {},
                    [&](auto) { ++found; });
  EXPECT_EQ(found, rows / 100 + (rows % 100 > 42 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Backends, CsvImportTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& backend) { return backend.param; });

}  // namespace
}  // namespace dovetrace::server
