/*
 * Exercises open_sqlite_database on real files in a temporary folder and reads the results back
 * through a separate read-only SQLite connection after the writing Database is dropped. The tests
 * check that a fresh file gets its tables, that only committed runs persist, and that deleting a
 * group's members leaves other groups and the "Group" rows alone. They also cover custom values
 * edited in place, unique query names, and files that cannot be opened.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/automation/error.h"
#include "platform/hosts/companion/sqlite_companion_database.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::hosts::companion {
namespace {

// Every row a query answers, its columns joined by "|".
std::vector<std::string> rows(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // A separate read-only connection sees only what was committed, so an uncommitted run must not
  // show up here.
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> out;
  // The callback receives &out as its first argument and appends one string per row; a NULL column
  // reads as "NULL".
  sqlite3_exec(
      db, sql.c_str(),
      [](void* sink, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        static_cast<std::vector<std::string>*>(sink)->push_back(row);
        return 0;
      },
      &out, nullptr);
  sqlite3_close(db);
  return out;
}

// Only ContactID, FullName and FirstName are set; the other fields stay empty strings.
GroupRow row_for(const std::string& id, const std::string& name) {
  GroupRow r;
  r.ContactID = id;
  r.FullName = name;
  r.FirstName = name;
  return r;
}

// One run as the viewer makes it: the previous members out, the new ones in.
void run(const std::filesystem::path& file, const std::vector<std::string>& ids, bool commit = true) {
  // The database is dropped when run returns, so without commit its work is rolled back.
  auto db = open_sqlite_database(file);
  db->delete_group_members("Dovetrace_Temporary");
  for (const auto& id : ids) {
    // The name carries quotes, a semicolon and SQL words, and it is read back unchanged, showing
    // that values reach the table as written.
    db->add_group_row(row_for(id, "O'Neil \"Bob\"; DROP TABLE Group"));
    db->add_group_member(id, "Dovetrace_Temporary", "To");
    // The CRLF and the double space must survive as stored bytes.
    db->set_custom_field(id, "Dovetrace_Temporary", "Mailing_FullAddressWithoutCountry", "1 Main St\r\nSeattle, WA  98101");
  }
  if (commit) db->commit();
}

TEST(CompanionDatabase, AFreshFileGetsTheTablesAndARunIsKeptOnlyOnCommit) {
  testing::TempDir dir;
  const auto file = dir.path() / "Scrivet.sqlite";
  // The file does not exist yet, so this run must create it together with its tables.
  run(file, {"k42", "k43"});
  EXPECT_EQ(rows(file, "SELECT ContactID, FullName FROM \"Group\""),
            (std::vector<std::string>{"k42|O'Neil \"Bob\"; DROP TABLE Group", "k43|O'Neil \"Bob\"; DROP TABLE Group"}));
  EXPECT_EQ(rows(file, "SELECT ContactID, GroupName, RecipientType FROM GroupTable"),
            (std::vector<std::string>{"k42|Dovetrace_Temporary|To", "k43|Dovetrace_Temporary|To"}));
  // HistoricalContact is created empty even though no call writes to it.
  EXPECT_EQ(rows(file, "SELECT count(*) FROM HistoricalContact"), (std::vector<std::string>{"0"}));

  // The rolled-back run also undid its delete, which is why k42 and k43 are still members.
  run(file, {"k44"}, /*commit=*/false);  // a run that failed half-way leaves nothing behind
  EXPECT_EQ(rows(file, "SELECT ContactID FROM GroupTable"), (std::vector<std::string>{"k42", "k43"}));
}

TEST(CompanionDatabase, ASecondRunReplacesTheGroupMembersAndKeepsEarlierRecipients) {
  testing::TempDir dir;
  const auto file = dir.path() / "Scrivet.sqlite";
  run(file, {"k42", "k43"});
  {  // another group's members are not touched, also one that is a temporary member too
    auto db = open_sqlite_database(file);
    db->add_group_member("k1", "Friends", "To");
    db->set_custom_field("k1", "Friends", "Mailing_FullAddressWithoutCountry", "x");
    // k42 belongs to both groups, so the next delete must match on the group name for its Friends
    // membership and "y" to survive.
    db->add_group_member("k42", "Friends", "Cc");
    db->set_custom_field("k42", "Friends", "Mailing_FullAddressWithoutCountry", "y");
    db->commit();
  }
  // This run removes the temporary memberships and values of k42 and k43, and adds k44.
  run(file, {"k44"});
  EXPECT_EQ(rows(file, "SELECT ContactID, GroupName FROM GroupTable ORDER BY ContactID"),
            (std::vector<std::string>{"k1|Friends", "k42|Friends", "k44|Dovetrace_Temporary"}));
  EXPECT_EQ(rows(file, "SELECT ContactID, GroupName, Value FROM GroupCustomFields ORDER BY ContactID"),
            (std::vector<std::string>{"k1|Friends|x", "k42|Friends|y",
                                      "k44|Dovetrace_Temporary|1 Main St\r\nSeattle, WA  98101"}));
  // "Group" rows only accumulate: no delete touches them, so k42 and k43 remain.
  EXPECT_EQ(rows(file, "SELECT ContactID FROM \"Group\""), (std::vector<std::string>{"k42", "k43", "k44"}));
}

TEST(CompanionDatabase, ACustomValueIsEditedInPlaceAndQueriesAreNamedOnce) {
  testing::TempDir dir;
  const auto file = dir.path() / "Scrivet.sqlite";
  auto db = open_sqlite_database(file);
  db->set_custom_field("k1", "G", "F", "old");
  db->set_custom_field("k1", "G", "F", "new");
  db->create_query("GetHistoricalContactCustomFieldsByContactID", "SELECT 1");
  // The duplicate name throws from the primary key, and the commit that follows still keeps the
  // custom value written earlier in this transaction.
  EXPECT_THROW(db->create_query("GetHistoricalContactCustomFieldsByContactID", "SELECT 1"), automation::AutomationError);
  db->commit();
  // One row holding "new" shows that the second call edited the first row instead of adding
  // another.
  EXPECT_EQ(rows(file, "SELECT Value FROM GroupCustomFields"), (std::vector<std::string>{"new"}));
}

TEST(CompanionDatabase, AFileThatIsNotADatabaseIsAnError) {
  testing::TempDir dir;
  // 4096 bytes of 'x' form no SQLite file, so the constructor must throw, and its catch closes the
  // handle.
  const auto file = dir.write("Scrivet.sqlite", std::string(4096, 'x'));
  EXPECT_THROW((void)open_sqlite_database(file), automation::AutomationError);
  // The folder is missing, and CREATE does not make folders, so the open itself fails.
  EXPECT_THROW((void)open_sqlite_database(dir.path() / "missing-folder" / "Scrivet.sqlite"), automation::AutomationError);
}

}  // namespace
}  // namespace dovetrace::hosts::companion
