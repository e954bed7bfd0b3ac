#include "server/contact_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/testing/temp_dir.h"
#include "server/connection.h"
#include "server/criteria.h"
#include "server/csv_import.h"
#include "server/errors.h"
#include "server/node_list_object.h"
#include "server/tests/backends.h"
#include "service/settings/settings.h"

namespace dovetrace::server {
namespace {

using Row = std::vector<std::optional<std::string>>;  // std::nullopt: Null in the table
constexpr auto null = std::nullopt;

// Texts that would change a statement built by splicing: each must match only itself.
const std::vector<std::string> kHostile = {
    "O'Brien", "x'; DROP TABLE Contacts; --", "' OR '1'='1", "' OR ''='", "/* not a comment */", "-- ",
    "\"quoted\"", "a\\b", "%", "_", "Smith' --",
};

const std::vector<Row> kContacts = {
    {"1", "Ann Smith", "Ann", "Smith", "Dr", "Acme", "1 Main St", "Seattle", "WA", "USA", "98101", "206-555-1234",
     "206-555-9999", "ann@example.com", "maps/1"},
    {"2", "Bob Smith", "Bob", "Smith", "Mr", "Acme", "2 Pine St", "Tacoma", "WA", "USA", "98402", "425-555-0100", "",
     "bob@example.com", "maps/2"},
    {"3", "Cara O'Brien", "Cara", "O'Brien", "Ms", "O'Brien & Sons", "3 Elm St", "Boston", "MA", "USA", "02101",
     "617-555-0003", "", "cara@example.com", "maps/3"},
    {"4", "Dan Drop", "Dan", "x'; DROP TABLE Contacts; --", "", "Semi;colon, Inc", "/* not a comment */", "Austin",
     "TX", "USA", "73301", "512-555-0004", "", "dan@example.com", ""},
    {"5", "Eve Space", "Eve", " ", "", "", "", "Seattle", "WA", "USA", "", "", "", "", ""},
    {"6", null, null, "Nullman", null, null, null, null, null, null, null, null, null, null, null},
    {"7", "Fay Or", "Fay", "' OR '1'='1", "", "\"quoted\"", "line one\nline two", "Seattle", "WA", "USA", "", "", "",
     "", "maps/7"},
};

const std::vector<Row> kCompanies = {
    {"17", "Acme", "Tools", "Sales", "1 Main St", "Seattle", "WA", "USA", "98101", "206-555-1000", "206-555-1001",
     "info@acme.example", "maps/c17"},
    {"18", "Acme", "Toys", null, "9 Dock Rd", "Tacoma", "WA", "USA", "98402", "425-555-2000", null, null, null},
    {"19", "O'Brien & Sons", "", "", "3 Elm St", "Boston", "MA", "USA", "02101", "617-555-0019", "", "", ""},
    {"20", "' OR '1'='1", "x'; DROP TABLE Companies; --", "", "", "Seattle", "WA", "USA", "", "", "", "", ""},
};

// The rows as an import file: every value quoted (so "" is empty text), Null left unquoted and empty.
std::string csv_of(const Table& table, const std::vector<Row>& rows) {
  std::string text;
  for (std::size_t i = 0; i < table.columns.size(); ++i) text += fmt::format("{}{}", i ? "," : "", table.columns[i]);
  text += "\r\n";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) text += ',';
      if (!row[i]) continue;
      std::string quoted = *row[i];
      for (auto at = quoted.find('"'); at != std::string::npos; at = quoted.find('"', at + 2)) quoted.insert(at, "\"");
      text += '"' + quoted + '"';
    }
    text += "\r\n";
  }
  return text;
}

using Criteria = std::vector<std::pair<std::string_view, std::string>>;  // column name, node text

// `count` input nodes (all the table's by default) with the given texts, the rest empty.
xml::NodeList input_nodes(const Table& table, const Criteria& criteria, std::optional<std::size_t> count = {}) {
  xml::Document document;
  auto root = document.append_child(document.create_element("Criteria"));
  std::vector<std::string> texts(table.columns.size());
  for (const auto& [column, text] : criteria) texts.at(table.find(column)) = text;
  for (std::size_t i = 0; i < count.value_or(table.columns.size()); ++i)
    root.append_child(document.create_element(i < texts.size() ? table.columns[i] : "Extra"))
        .set_text(i < texts.size() ? texts[i] : "");
  return root.child_elements();
}

// The element must hold one child per column, named as the column, with the row's text.
void expect_fields(const xml::Node& parent, const Table& table, const Row& row, const std::string& where) {
  const auto fields = parent.child_elements();
  ASSERT_EQ(fields.length(), table.columns.size()) << where;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    EXPECT_EQ(fields.item(i)->name(), table.columns[i]) << where;
    EXPECT_EQ(fields.item(i)->text(), row[i].value_or("")) << where << ", field " << table.columns[i];
  }
}

// The answer's shape for 0, 1 or more rows, and every field of every row.
void expect_answer(const xml::Document& answer, const Table& table, const std::vector<const Row*>& expected,
                   const std::string& where) {
  const auto root = answer.document_element();
  ASSERT_TRUE(root) << where;
  EXPECT_EQ(answer.node().xml().find("xmlns"), std::string::npos) << where;
  if (expected.empty()) {
    EXPECT_EQ(root->name(), table.record_element) << where;
    EXPECT_EQ(root->child_elements().length(), 0u) << where;
  } else if (expected.size() == 1) {
    EXPECT_EQ(root->name(), table.record_element) << where;
    expect_fields(*root, table, *expected[0], where);
  } else {
    EXPECT_EQ(root->name(), table.name) << where;
    const auto records = root->child_elements();
    ASSERT_EQ(records.length(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(records.item(i)->name(), table.record_element) << where;
      expect_fields(*records.item(i), table, *expected[i], fmt::format("{}, row {}", where, i + 1));
    }
  }
}

std::vector<const Row*> rows_with_ids(const std::vector<Row>& rows, const std::vector<std::string>& ids) {
  std::vector<const Row*> out;
  for (const auto& id : ids)
    for (const auto& row : rows)
      if (row[0] == id) out.push_back(&row);
  return out;
}

struct QueryCase {
  const char* name;
  Criteria criteria;
  std::vector<std::string> ids;  // expected rows, by id, in table order
};

const std::vector<std::string> kAllContacts = {"1", "2", "3", "4", "5", "6", "7"};
const std::vector<std::string> kAllCompanies = {"17", "18", "19", "20"};

const QueryCase kContactCases[] = {
    {.name = "all criteria empty: every row", .criteria = {}, .ids = kAllContacts},
    {.name = "LastName only", .criteria = {{"LastName", "Smith"}}, .ids = {"1", "2"}},
    {.name = "ContactID alone is no criterion", .criteria = {{"ContactID", "3"}}, .ids = kAllContacts},
    {.name = "MapPath is no criterion", .criteria = {{"MapPath", "maps/1"}}, .ids = kAllContacts},
    {.name = "one space is a criterion", .criteria = {{"LastName", " "}}, .ids = {"5"}},
    {.name = "three criteria", .criteria = {{"LastName", "Smith"}, {"City", "Seattle"}, {"State", "WA"}}, .ids = {"1"}},
    {.name = "Phone with parentheses and spaces", .criteria = {{"Phone", "(425) 555 0100"}}, .ids = {"2"}},
    {.name = "Phone with parentheses and a hyphen", .criteria = {{"Phone", "(425) 555-0100"}}, .ids = {"2"}},
    {.name = "Fax rewritten as Phone is", .criteria = {{"Fax", "(206) 555 9999"}}, .ids = {"1"}},
    {.name = "nothing matches: empty root", .criteria = {{"LastName", "Nobody"}}, .ids = {}},
    {.name = "letter case counts", .criteria = {{"LastName", "smith"}}, .ids = {}},
    {.name = "Null columns read as empty text", .criteria = {{"LastName", "Nullman"}}, .ids = {"6"}},
    {.name = "several rows in table order", .criteria = {{"City", "Seattle"}}, .ids = {"1", "5", "7"}},
    {.name = "a line break inside a value", .criteria = {{"Street", "line one\nline two"}}, .ids = {"7"}},
};

const QueryCase kCompanyCases[] = {
    {.name = "all criteria empty: every row", .criteria = {}, .ids = kAllCompanies},
    {.name = "CompanyID is a criterion", .criteria = {{"CompanyID", "17"}}, .ids = {"17"}},
    {.name = "company name", .criteria = {{"Company", "Acme"}}, .ids = {"17", "18"}},
    {.name = "MapPath is no criterion", .criteria = {{"MapPath", "maps/c17"}}, .ids = kAllCompanies},
    {.name = "Phone rewritten", .criteria = {{"Phone", "(425) 555 2000"}}, .ids = {"18"}},
    {.name = "Null never equals empty", .criteria = {{"Department", " "}}, .ids = {}},
    {.name = "nothing matches: empty root", .criteria = {{"City", "Nowhere"}}, .ids = {}},
};

// One table of cases, run against every back end.
class ContactServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql" && testing::postgres_test_uri().empty()) GTEST_SKIP() << testing::kNoPostgres;
    test_database_.emplace(GetParam());
    location_ = test_database_->location();
    auto database = database_factory(location_)();
    std::istringstream contacts(csv_of(contacts_table(), kContacts)), companies(csv_of(companies_table(), kCompanies));
    ASSERT_EQ(import_csv(*database, contacts_table(), contacts), kContacts.size());
    ASSERT_EQ(import_csv(*database, companies_table(), companies), kCompanies.size());
  }

  // A server that counts how often it opened the database.
  ContactServer server() {
    return ContactServer([this] {
      ++opened_;
      return database_factory(location_)();
    });
  }

  dovetrace::testing::TempDir folder_;
  std::optional<testing::TestDatabase> test_database_;
  DatabaseLocation location_;
  int opened_ = 0;
};

TEST_P(ContactServerTest, AnswersContactQueries) {
  auto contact_server = server();
  for (const auto& c : kContactCases) {
    const auto input = input_nodes(contacts_table(), c.criteria);
    expect_answer(contact_server.contacts_document(input), contacts_table(), rows_with_ids(kContacts, c.ids), c.name);
  }
  EXPECT_EQ(opened_, 1) << "one connection serves every call";
}

TEST_P(ContactServerTest, AnswersCompanyQueries) {
  auto contact_server = server();
  for (const auto& c : kCompanyCases) {
    const auto input = input_nodes(companies_table(), c.criteria);
    expect_answer(contact_server.companies_document(input), companies_table(), rows_with_ids(kCompanies, c.ids),
                  c.name);
  }
}

// Every hostile text in every criterion column matches literally, whatever it holds: the rows whose
// column holds exactly that text (as a phone number is compared), and nothing else.
TEST_P(ContactServerTest, MatchesQuotesAndStatementTextLiterally) {
  auto contact_server = server();
  for (const auto* kind : {&contacts_table(), &companies_table()}) {
    const Table& table = *kind;
    const auto& rows = &table == &contacts_table() ? kContacts : kCompanies;
    for (std::size_t column = table.first_criterion; column <= table.last_criterion; ++column) {
      for (const auto& text : kHostile) {
        const bool phone = table.columns[column] == "Phone" || table.columns[column] == "Fax";
        const std::string compared = phone ? MapChars(text, " ()", "-") : text;
        std::vector<const Row*> expected;
        for (const auto& row : rows)
          if (row[column] == compared) expected.push_back(&row);
        const auto input = input_nodes(table, {{table.columns[column], text}});
        const auto answer = &table == &contacts_table() ? contact_server.contacts_document(input)
                                                        : contact_server.companies_document(input);
        expect_answer(answer, table, expected, fmt::format("{}.{} = [{}]", table.name, table.columns[column], text));
      }
    }
  }
  // And nothing was dropped or changed on the way.
  expect_answer(contact_server.contacts_document(input_nodes(contacts_table(), {})), contacts_table(),
                rows_with_ids(kContacts, kAllContacts), "every contact afterwards");
}

TEST_P(ContactServerTest, NodeListsHoldTheRootsChildren) {
  auto contact_server = server();
  EXPECT_EQ(contact_server.GetRolvane(input_nodes(contacts_table(), {{"LastName", "Nobody"}})).length(), 0u);
  EXPECT_EQ(contact_server.GetRolvane(input_nodes(contacts_table(), {{"LastName", "O'Brien"}})).length(), 15u);
  const auto two = contact_server.GetRolvane(input_nodes(contacts_table(), {{"LastName", "Smith"}}));
  ASSERT_EQ(two.length(), 2u);
  EXPECT_EQ(two.item(1)->name(), "Contact");
  const auto company = contact_server.GetCompanyInfo(input_nodes(companies_table(), {{"CompanyID", "17"}}));
  ASSERT_EQ(company.length(), 13u);
  EXPECT_EQ(company.item(1)->name(), "Company");
  EXPECT_EQ(company.item(1)->text(), "Acme");
}

TEST_P(ContactServerTest, RefusesAnswersPastItsRowLimit) {
  auto contact_server = server();
  contact_server.set_row_limit(2);
  EXPECT_THROW((void)contact_server.GetRolvane(input_nodes(contacts_table(), {{"City", "Seattle"}})), TooManyRows);
  EXPECT_THROW((void)contact_server.GetCompanyInfo(input_nodes(companies_table(), {})), TooManyRows);
  EXPECT_EQ(contact_server.GetRolvane(input_nodes(contacts_table(), {{"LastName", "Smith"}})).length(), 2u);
}

TEST_P(ContactServerTest, TooFewInputNodesFailBeforeAnyQuery) {
  auto contact_server = server();
  const struct {
    const char* name;
    const Table& table;
    std::size_t nodes;
  } cases[] = {{"no contact nodes", contacts_table(), 0},
               {"14 contact nodes", contacts_table(), 14},
               {"12 company nodes", companies_table(), 12}};
  for (const auto& c : cases) {
    const auto input = input_nodes(c.table, {{"City", "Seattle"}}, c.nodes);
    try {
      (void)(&c.table == &contacts_table() ? contact_server.GetRolvane(input) : contact_server.GetCompanyInfo(input));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const BadCriteria& e) {
      EXPECT_NE(e.description().find(std::to_string(c.table.columns.size())), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(opened_, 0) << "nothing was queried";
  // More nodes than needed are fine: the rest are not read.
  EXPECT_EQ(contact_server.GetRolvane(input_nodes(contacts_table(), {{"LastName", "Nullman"}}, 20)).length(), 15u);
}

TEST_P(ContactServerTest, RaisesDatabaseFailuresWithoutThePassword) {
  DatabaseLocation broken;
  if (GetParam() == "sqlite") {
    broken = folder_.write("broken.sqlite", std::string(4096, 'x'));  // not a database file
  } else {
    auto target = std::get<PostgresTarget>(location_from_argument(testing::postgres_test_uri()));
    target.uri.replace(target.uri.find("PortalAccess"), 12, "Wrong-Secret-42");
    broken = target;
  }
  ContactServer contact_server(database_factory(broken));
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      (void)contact_server.GetRolvane(input_nodes(contacts_table(), {}));
      ADD_FAILURE() << "a failing database gave an answer";
    } catch (const automation::AutomationError& e) {
      EXPECT_NE(dynamic_cast<const DatabaseFailure*>(&e), nullptr) << e.what();
      EXPECT_EQ(e.source(), kErrorSource);
      EXPECT_EQ(std::string(e.what()).find("Wrong-Secret-42"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("PortalAccess"), std::string::npos) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ContactServerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& backend) { return backend.param; });

// Connection failures that need no server: the password must not surface in any of them.
TEST(PostgresConnection, NeverPutsThePasswordInAnError) {
  const struct {
    const char* name;
    PostgresTarget target;
  } cases[] = {
      {"refused, password in the URI", {.uri = "postgresql://RolvaneWebUser:PortalAccess@127.0.0.1:1/Rolvane"}},
      {"refused, password from the parts", {.uri = "", .host = "127.0.0.1", .port = "1", .password = "PortalAccess"}},
      {"port that is not a number", {.uri = "postgresql://RolvaneWebUser:PortalAccess@127.0.0.1:notaport/Rolvane"}},
      {"bad escape inside the password", {.uri = "postgresql://RolvaneWebUser:Portal%zzAccess@127.0.0.1:1/Rolvane"}},
      {"password as a parameter", {.uri = "postgresql://127.0.0.1:1/Rolvane?password=PortalAccess&bogus=1"}},
  };
  for (const auto& c : cases) {
    try {
      (void)database_factory(c.target)();
      ADD_FAILURE() << c.name << ": connected";
    } catch (const DatabaseFailure& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.find("PortalAccess"), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find("Portal%zzAccess"), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(describe(c.target).find("Portal"), std::string::npos) << c.name;
    }
  }
}

TEST(ContactServerSettings, ChooseTheDatabase) {
  dovetrace::testing::ScopedRegistry registry;
  dovetrace::testing::ScopedEnv data_home("XDG_DATA_HOME", "/data/home");
  const struct {
    const char* name;
    std::map<std::string, std::string> settings;
    std::string expected;  // describe() of the location, or "error"
  } cases[] = {
      {"nothing set: SQLite in the data folder", {}, "/data/home/quorvel/kestrune/Rolvane.sqlite"},
      {"a database file", {{"DatabaseFile", "/srv/r.sqlite"}}, "/srv/r.sqlite"},
      {"PostgreSQL from the parts", {{"Connection", "postgresql://"}}, "postgresql://RolvaneWebUser@localhost:5432/Rolvane"},
      {"parts fill in what the URI leaves out",
       {{"Connection", "postgresql://db.example:6543"}, {"DatabaseUser", "reader"}, {"DatabaseName", "Dir"}},
       "postgresql://reader@db.example:6543/Dir"},
      {"the URI's own parts win",
       {{"Connection", "postgresql://u@h/d"}, {"DatabaseUser", "reader"}, {"DatabaseHost", "other"}},
       "postgresql://u@h:5432/d"},
      {"anything else is refused", {{"Connection", "mysql://h/d"}}, "error"},
  };
  for (const auto& c : cases) {
    settings::DeleteSetting(settings::kApplication, kSettingsSection);
    for (const auto& [key, value] : c.settings) settings::SaveSetting(settings::kApplication, kSettingsSection, key, value);
    try {
      EXPECT_EQ(describe(location_from_settings()), c.expected) << c.name;
    } catch (const DatabaseFailure& e) {
      EXPECT_EQ("error", c.expected) << c.name << ": " << e.what();
    }
  }
}

// Created by ProgID and called by name, as outside callers do, with the database the settings name.
TEST(ContactServerAutomation, AnswersThroughTheClassRegistry) {
  dovetrace::testing::ScopedRegistry registry;
  dovetrace::testing::TempDir folder;
  const auto file = folder.path() / "settings-chosen.sqlite";
  settings::SaveSetting(settings::kApplication, kSettingsSection, "DatabaseFile", file.string());
  {
    std::istringstream contacts(csv_of(contacts_table(), kContacts));
    import_csv(*database_factory(file)(), contacts_table(), contacts);
  }
  register_server_classes();
  auto server = automation::ClassRegistry::instance().create("kestrune.contactserver");
  auto input = std::make_shared<NodeListObject>(input_nodes(contacts_table(), {{"LastName", "Smith"}}));
  auto result = server->call("GetRolvane", {automation::Variant(input)});
  auto list = result.as<NodeListObject>();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->get("length").to_int32(), 2);
  auto second = list->call("item", {std::int32_t{1}}).to_object();
  EXPECT_EQ(second->get("nodeName").to_string(), "Contact");
  EXPECT_NE(second->get("xml").to_string().find("<FullName>Bob Smith</FullName>"), std::string::npos);
  EXPECT_TRUE(list->call("item", {std::int32_t{2}}).is_empty());
  EXPECT_THROW(server->call("GetRolvane", {automation::Variant("<not a node list/>")}), automation::AutomationError);
}

}  // namespace
}  // namespace dovetrace::server
