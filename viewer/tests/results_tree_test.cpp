/*
 * Tests the results tree, mostly through the script paths frmTreeHost.trvContacts..., as a script
 * reaches it. The fixture puts a ResultsTree in a host widget registered as the form frmTreeHost,
 * hands it contact and company lists, and records every NodeDetails the click handler receives. A
 * test fills the lists, calls build_if_empty() to make the tree, then reads keys, texts, ticks and
 * selection back, or calls the collectors. build_if_empty() does not rebuild a tree that already
 * has nodes, so tests that need fresh texts clear the nodes and hand over new lists first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <optional>

#include "platform/automation/error.h"
#include "platform/forms/form_registry.h"
#include "platform/forms/resolve.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/fake_ui.h"
#include "service/settings/settings.h"
#include "viewer/results_tree.h"

namespace dovetrace::viewer {
namespace {

using automation::AutomationError;
using automation::Variant;

// Address parts for a new record; the zip and phone are fixed by the helpers.
struct Place {
  std::string street, city, state, country;
};

class ResultsTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "results_tree_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: torn down at exit, the application would go after the toolkit's own globals
    // that its input devices still need, and the program would crash on its way out.
    static const auto* app = new QApplication(argc, argv);
    (void)app;
  }

  // The host owns the tree as its Qt parent, so destroying host_ deletes it too; form_ registers
  // the host under frmTreeHost so the script paths resolve.
  void SetUp() override {
    host_ = std::make_unique<QWidget>();
    host_->resize(360, 420);
    tree_ = new ResultsTree(host_.get());
    tree_->setGeometry(0, 0, 360, 420);
    form_.emplace("frmTreeHost", host_.get());
    tree_->set_contacts_list(contacts_);
    tree_->set_companies_list(companies_);
    tree_->set_node_click_handler([this](const NodeDetails& details) { clicks_.push_back(details); });
  }

  void add_contact(const std::string& first, const std::string& last, const Place& at) {
    // Positional fields: a fixed id, the full name, first and last name, two empty fields, then
    // street, city, state, country, zip "90210" and phone "555-0100", the values the node-click
    // test expects back.
    contacts_->Add("id", first + " " + last, first, last, "", "", at.street, at.city, at.state, at.country, "90210",
                   "555-0100", "", "", "", "", "", "");
  }
  void add_company(const std::string& name, const Place& at) {
    // Fixed id, name, two empty fields, then the address, zip "10001" and phone "555-0199".
    companies_->Add("id", name, "", "", at.street, at.city, at.state, at.country, "10001", "555-0199", "", "", "", "",
                    "", "");
  }
  static void save(std::string_view key, std::string_view value) {
    settings::SaveSetting(settings::kApplication, "Dovetrace", key, value);
  }

  // The tree as a script reaches it.
  static Variant get(const std::string& path) { return forms::resolve_get("frmTreeHost.trvContacts." + path); }
  static void put(const std::string& path, Variant value) {
    forms::resolve_put("frmTreeHost.trvContacts." + path, std::move(value));
  }
  static void call(const std::string& path, std::vector<Variant> args = {}) {
    forms::resolve_call("frmTreeHost.trvContacts." + path, std::move(args));
  }
  // The key goes in quotes so Nodes(...) looks it up as a string, not a position.
  static std::string node(const std::string& key) { return fmt::format("Nodes(\"{}\")", key); }

  // "key|text|parent key" of every node in the node list's order.
  static std::vector<std::string> node_list() {
    std::vector<std::string> out;
    auto count = get("Nodes.Count").to_int32();
    // Positions run from 1 to Count in the node list's order, which keeps adding order and can
    // differ from the order shown.
    for (int i = 1; i <= count; ++i) {
      auto at = fmt::format("Nodes({}).", i);
      // Parent is read first because a top-level node has no parent object to read Parent.Key
      // from.
      auto parent = get(at + "Parent");
      out.push_back(fmt::format("{}|{}|{}", get(at + "Key").to_string(), get(at + "Text").to_string(),
                                parent.is_empty() ? "" : get(at + "Parent.Key").to_string()));
    }
    return out;
  }
  // The texts of a node's children in the order shown, walked with Child and Next.
  static std::vector<std::string> shown_children(const std::string& key) {
    std::vector<std::string> out;
    auto child = get(node(key) + ".Child");
    // An empty Child or Next ends the walk.
    while (!child.is_empty()) {
      auto& object = *child.to_object();
      out.push_back(object.get("Text").to_string());
      child = object.get("Next");
    }
    return out;
  }
  static std::vector<std::string> checked_keys() {
    std::vector<std::string> out;
    auto count = get("Nodes.Count").to_int32();
    for (int i = 1; i <= count; ++i)
      if (get(fmt::format("Nodes({}).Checked", i)).to_bool()) out.push_back(get(fmt::format("Nodes({}).Key", i)).to_string());
    return out;
  }

  testing::ScopedRegistry registry_;
  ui::FakeUi ui_;
  ui::ScopedUi scoped_ui_{ui_};
  // New lists for each test; TextsFollowDisplayByAndShowAddress replaces them mid-test and hands
  // them to the tree again.
  std::shared_ptr<records::Contacts> contacts_ = std::make_shared<records::Contacts>();
  std::shared_ptr<records::Companies> companies_ = std::make_shared<records::Companies>();
  std::unique_ptr<QWidget> host_;
  ResultsTree* tree_ = nullptr;
  // Members are destroyed in reverse order, so form_ unregisters the host before host_ deletes the
  // widget and its tree.
  std::optional<forms::ScopedForm> form_;
  std::vector<NodeDetails> clicks_;
};

// Two Springfields in different states: city nodes are keyed by city name alone, which the
// grouping test relies on.
const Place kSpringfieldIL{"1 Main St", "Springfield", "IL", "USA"};
const Place kSpringfieldMA{"9 Elm St", "Springfield", "MA", "USA"};
const Place kBoston{"5 Beacon St", "Boston", "MA", "USA"};
const Place kToronto{"20 Bay St", "Toronto", "ON", "Canada"};

TEST(ResultsTreeKeys, RecordKeysHoldPlainIntegersAndOnlyExactPrefixesMakeRecordNodes) {
  EXPECT_EQ(contact_key(7), "kc:7");
  EXPECT_EQ(company_key(40000), "kcomp:40000");
  EXPECT_EQ(record_position("kc:40000"), 40000);  // past the old 16-bit limit
  EXPECT_EQ(record_position("kcomp:2147483647"), 2147483647);
  struct Case {
    const char* key;
    bool contact, company;
    std::optional<std::int32_t> position;
  };
  // The kc: and kcomp: prefixes match only at the start and only in that case, so "KC:1" and
  // "kCityTown:kc:1" are not record keys; "kc:" and "kc:12x" pass the prefix test but give no
  // position, as does a number beyond 2147483647, the int32 maximum.
  for (const auto& c : {Case{"kc:1", true, false, 1}, Case{"kcomp:12", false, true, 12},
                        Case{"kCountry:USA", false, false, std::nullopt}, Case{"kCityTown:kc:1", false, false, std::nullopt},
                        Case{"KC:1", false, false, std::nullopt}, Case{"kc:", true, false, std::nullopt},
                        Case{"kc:12x", true, false, std::nullopt}, Case{"kcomp:99999999999", false, true, std::nullopt}}) {
    EXPECT_EQ(is_contact_key(c.key), c.contact) << c.key;
    EXPECT_EQ(is_company_key(c.key), c.company) << c.key;
    EXPECT_EQ(record_position(c.key), c.position) << c.key;
  }
}

TEST_F(ResultsTreeTest, GroupsKeepAddingOrderInTheNodeListAndShareGroupsByTheirOwnValue) {
  add_contact("John", "Smith", kSpringfieldIL);
  add_contact("Ann", "Adams", kSpringfieldIL);
  add_contact("Carl", "Zane", kToronto);
  add_company("Acme & Sons", kSpringfieldMA);  // same city name in another state: the contact's city node
  add_company("Beacon Books", kBoston);
  ASSERT_TRUE(tree_->build_if_empty());

  // Contacts go in first, then companies, each creating its country, state and city nodes when
  // first needed; the MA company still gets its own MA state node, yet it goes under
  // kCityTown:Springfield, the node made for IL, whose parent stays IL.
  EXPECT_EQ(node_list(), (std::vector<std::string>{
                             "kCountry:USA|USA|",
                             "kStateProvince:IL|IL|kCountry:USA",
                             "kCityTown:Springfield|Springfield|kStateProvince:IL",
                             "kc:1|Smith, John @ 1 Main St|kCityTown:Springfield",
                             "kc:2|Adams, Ann @ 1 Main St|kCityTown:Springfield",
                             "kCountry:Canada|Canada|",
                             "kStateProvince:ON|ON|kCountry:Canada",
                             "kCityTown:Toronto|Toronto|kStateProvince:ON",
                             "kc:3|Zane, Carl @ 20 Bay St|kCityTown:Toronto",
                             "kStateProvince:MA|MA|kCountry:USA",
                             "kcomp:1|Acme & Sons @ 9 Elm St|kCityTown:Springfield",
                             "kCityTown:Boston|Boston|kStateProvince:MA",
                             "kcomp:2|Beacon Books @ 5 Beacon St|kCityTown:Boston",
                         }));
  // Each parent shows its children alphabetically; the top level keeps adding order.
  EXPECT_EQ(shown_children("kCityTown:Springfield"),
            (std::vector<std::string>{"Acme & Sons @ 9 Elm St", "Adams, Ann @ 1 Main St", "Smith, John @ 1 Main St"}));
  EXPECT_EQ(shown_children("kCountry:USA"), (std::vector<std::string>{"IL", "MA"}));
  EXPECT_EQ(get("Nodes(1).Next.Key").to_string(), "kCountry:Canada");
  EXPECT_EQ(get(node("kCityTown:Springfield") + ".Children").to_int32(), 3);
  // Company record nodes carry image 5.
  EXPECT_EQ(get(node("kcomp:2") + ".Image").to_int32(), 5);
  EXPECT_TRUE(get("Nodes(1).Expanded").to_bool());  // only the first node is opened
  EXPECT_FALSE(get("Nodes(6).Expanded").to_bool());
  EXPECT_TRUE(ui_.messages().empty());

  // A built tree is left alone by later activations.
  add_contact("New", "Person", kBoston);
  EXPECT_TRUE(tree_->build_if_empty());
  // Still 13: the new contact is in the list but got no node, so build_if_empty() did not rebuild.
  EXPECT_EQ(get("Nodes.Count").to_int32(), 13);

  if (const char* build_dir = std::getenv("DOVETRACE_BUILD_DIR")) {
    put(node("kStateProvince:IL") + ".Expanded", true);
    put(node("kCityTown:Springfield") + ".Expanded", true);
    put("Checkboxes", true);
    call("NodeCheck", {"kc:2", true});
    host_->show();
    auto path = std::filesystem::path(build_dir) / "viewer-results-tree.png";
    EXPECT_TRUE(tree_->grab().save(QString::fromStdString(path.string()))) << path;
  }
}

// Names that start in lower case ("de Vries") take their place among the others, not after them.
TEST_F(ResultsTreeTest, ABuildShowsEachGroupsChildrenAlphabeticallyIgnoringLetterCase) {
  // Without the address the texts are names alone, so only names decide the order.
  save("ShowAddress", "False");
  add_contact("Carl", "Zane", kBoston);
  add_contact("Anna", "de Vries", kBoston);
  add_company("Zeta Labs", kBoston);
  add_contact("Bob", "ames", kBoston);
  add_company("beacon Books", kBoston);
  add_contact("Bob", "Quincy-Adams", kBoston);  // a long shared beginning, then a difference of case only
  add_contact("anna", "Quincy-Adams", kBoston);
  ASSERT_TRUE(tree_->build_if_empty());
  // Compared without case: the two entries with the same last name differ first at a and B of
  // their first names, so "anna" comes first; a byte comparison would put B first, as 'B' is below
  // 'a', and would put every lower-case name after all capitalised ones.
  EXPECT_EQ(shown_children("kCityTown:Boston"),
            (std::vector<std::string>{"ames, Bob", "beacon Books", "de Vries, Anna", "Quincy-Adams, anna",
                                      "Quincy-Adams, Bob", "Zane, Carl", "Zeta Labs"}));
}

TEST_F(ResultsTreeTest, TextsFollowDisplayByAndShowAddress) {
  struct Case {
    const char* name;
    std::optional<const char*> display_by, show_address;
    const char* street;
    const char* contact_text;
    const char* company_text;
  };
  // Contacts read "Last, First" under LNFN, the default, and "First Last" otherwise; " @ " and the
  // street follow unless ShowAddress is "False" or the street is empty or only spaces, and the
  // street is not trimmed.
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, "1 Main St", "Smith, John @ 1 Main St", "Acme @ 1 Main St"},
      {"full name", "FNLN", std::nullopt, "1 Main St", "John Smith @ 1 Main St", "Acme @ 1 Main St"},
      {"lower-case lnfn is not LNFN", "lnfn", std::nullopt, "", "John Smith", "Acme"},
      {"no address", std::nullopt, "False", "1 Main St", "Smith, John", "Acme"},
      {"street of spaces", std::nullopt, "True", "   ", "Smith, John", "Acme"},
      {"street kept untrimmed", std::nullopt, "True", " 1 Main St ", "Smith, John @  1 Main St ", "Acme @  1 Main St "},
  };
  for (const auto& c : cases) {
    settings::DeleteSetting(settings::kApplication, "Dovetrace");
    if (c.display_by) save("DisplayBy", *c.display_by);
    if (c.show_address) save("ShowAddress", *c.show_address);
    // Clearing the nodes and handing over new lists is what lets build_if_empty() build again
    // under the new settings.
    tree_->clear_nodes();
    contacts_ = std::make_shared<records::Contacts>();
    companies_ = std::make_shared<records::Companies>();
    tree_->set_contacts_list(contacts_);
    tree_->set_companies_list(companies_);
    add_contact("John", "Smith", {c.street, "Springfield", "IL", "USA"});
    add_company("Acme", {c.street, "Springfield", "IL", "USA"});
    ASSERT_TRUE(tree_->build_if_empty()) << c.name;
    EXPECT_EQ(get(node("kc:1") + ".Text").to_string(), c.contact_text) << c.name;
    EXPECT_EQ(get(node("kcomp:1") + ".Text").to_string(), c.company_text) << c.name;
  }
}

TEST_F(ResultsTreeTest, EmptyOrMissingListsGiveAnEmptyTreeWithoutAMessage) {
  EXPECT_TRUE(tree_->build_if_empty());
  // Null lists are taken like empty ones.
  tree_->set_contacts_list(nullptr);
  tree_->set_companies_list(nullptr);
  EXPECT_TRUE(tree_->build_if_empty());
  EXPECT_EQ(get("Nodes.Count").to_int32(), 0);
  EXPECT_TRUE(get("SelectedItem").is_empty());
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(ResultsTreeTest, ARecordThatCannotBeReadStopsTheBuildWithTheActivationMessage) {
  add_contact("John", "Smith", kSpringfieldIL);
  // The display settings cannot be read: the settings file is a folder.
  std::filesystem::create_directories(registry::hive_file(registry::Root::CurrentUser));
  EXPECT_FALSE(tree_->build_if_empty());
  ASSERT_EQ(ui_.messages().size(), 1u);
  const auto& shown = ui_.messages().front();
  // Only the prefixes are fixed; the text and title go on past them.
  EXPECT_TRUE(shown.text.starts_with("Form_Activate: ")) << shown.text;
  EXPECT_TRUE(shown.title.starts_with("Crestpane Error: ")) << shown.title;
  EXPECT_EQ(shown.icon, ui::Icon::Critical);
  EXPECT_EQ(shown.buttons, ui::Buttons::Ok);
}

TEST_F(ResultsTreeTest, KeysPastTheSixteenBitLimitReachTheirRecords) {
  // 33000 is above 32767, the largest signed 16-bit value, so the last keys need the full integer
  // to reach their records.
  constexpr int kCount = 33000;
  for (int i = 1; i <= kCount; ++i) add_contact(fmt::format("F{}", i), fmt::format("L{}", i), kBoston);
  ASSERT_TRUE(tree_->build_if_empty());
  // Plus one country, one state and one city node.
  EXPECT_EQ(get("Nodes.Count").to_int32(), kCount + 3);
  call("NodeClick", {fmt::format("kc:{}", kCount)});
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_.back().caption, fmt::format("F{0} L{0}", kCount));
  EXPECT_EQ(tree_->current_contact(), contacts_->Item(kCount));
}

TEST_F(ResultsTreeTest, NodeClickFillsTheDetailFrameAndKeepsTheCurrentRecord) {
  add_contact("John", "Smith", kSpringfieldIL);
  add_company("Acme & Sons", kBoston);
  ASSERT_TRUE(tree_->build_if_empty());
  const auto empty = std::string();

  call("NodeClick", {"kc:1"});
  // NodeDetails compares field by field; a contact leaves the fourth field nullopt, a company the
  // third.
  NodeDetails contact{"John Smith", "John", "Smith", std::nullopt, "1 Main St", "Springfield", "IL", "90210",
                      "555-0100",   "USA"};
  EXPECT_EQ(clicks_.back(), contact);
  EXPECT_EQ(tree_->current_contact(), contacts_->Item(1));
  EXPECT_EQ(tree_->current_company(), nullptr);
  EXPECT_EQ(get("SelectedItem.Key").to_string(), "kc:1");

  call("NodeClick", {"kcomp:1"});
  // The caption doubles the ampersand, while the name fields keep it single.
  NodeDetails company{"Acme && Sons", "Acme & Sons", std::nullopt, "Acme & Sons", "5 Beacon St", "Boston", "MA",
                      "10001",        "555-0199",    "USA"};
  EXPECT_EQ(clicks_.back(), company);
  EXPECT_EQ(tree_->current_company(), companies_->Item(1));
  EXPECT_EQ(tree_->current_contact(), nullptr);

  // A group node and a click with no node both give a record of empty strings and clear both
  // current records.
  for (Variant which : {Variant("kCityTown:Boston"), Variant()}) {
    if (which.is_empty())
      call("NodeClick");
    else
      call("NodeClick", {which});
    EXPECT_EQ(clicks_.back(), (NodeDetails{"", empty, empty, empty, empty, empty, empty, empty, empty, empty}));
    EXPECT_EQ(tree_->current_contact(), nullptr);
    EXPECT_EQ(tree_->current_company(), nullptr);
  }
}

// Departments of one business are listed under its name, one to a line; the detail frame and the
// entry's tool tip name the department, and the user's very first click on an entry shows that
// entry's own phone number.
TEST_F(ResultsTreeTest, DepartmentsShowInTheDetailFrameAndTheToolTipFromTheFirstClick) {
  // Lines of the name after the first form the department part: the first follows " - " and later
  // ones are joined with ", "; a Department field is added the same way, and a name that is only a
  // line break gives an empty title.
  const struct {
    std::string name, department, title;
  } kTitles[] = {
      {"Northgate Supply Co.", "", "Northgate Supply Co."},
      {"Northgate Supply Co.\r\nReceiving", "", "Northgate Supply Co. - Receiving"},
      {"Northgate Supply Co.\r\nSales\r\nInside Sales", "", "Northgate Supply Co. - Sales, Inside Sales"},
      {"Northgate Supply Co.", "Shipping", "Northgate Supply Co. - Shipping"},
      {"\r\n", "", ""},
  };
  for (const auto& c : kTitles) {
    records::Company company;
    company.Company = c.name;
    company.Department = c.department;
    EXPECT_EQ(company_title(company), c.title) << c.name;
  }

  // Three departments of one business with phones ending 0, 1 and 2, so the click on the second
  // must show the one ending 1.
  const char* departments[] = {"Receiving", "Sales", "Shipping"};
  for (int i = 0; i < 3; ++i)
    companies_->Add("id", std::string("Northgate Supply Co.\r\n") + departments[i], "", "", "88 Commerce Way",
                    "Tacoma", "WA", "USA", "98402", fmt::format("(253) 555-018{}", i), "", "", "", "", "", "");
  ASSERT_TRUE(tree_->build_if_empty());
  // Expanded, shown and laid out so that visualItemRect gives a point inside the item.
  tree_->expandAll();
  host_->show();
  QApplication::processEvents();
  // Node list: country, state, city, then the three companies, six in all, so position 5 is the
  // second company.
  auto* second = tree_->node_at(tree_->node_count() - 1);
  ASSERT_EQ(second->key(), "kcomp:2");
  const QPoint at = tree_->visualItemRect(second).center();
  // A real press and release at the item's centre, so the tree's own mouse handling runs instead
  // of NodeClick.
  for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, tree_->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tree_->viewport(), &event);
  }
  ASSERT_FALSE(clicks_.empty());
  EXPECT_EQ(clicks_.front().caption, "Northgate Supply Co. - Sales");
  EXPECT_EQ(clicks_.front().phone, "(253) 555-0181");
  // If the handler was called more than once, the last call matches the first.
  EXPECT_EQ(clicks_.back(), clicks_.front());
  EXPECT_EQ(second->data(0, Qt::ToolTipRole).toString().toStdString(), "Northgate Supply Co. - Sales\n(253) 555-0181");
  EXPECT_EQ(tree_->node_at(1)->data(0, Qt::ToolTipRole).toString().toStdString(), "") << "a group has none";
}

TEST_F(ResultsTreeTest, TickingABranchTicksItsNodesAndEveryAncestorFollowsItsChildren) {
  add_contact("A", "One", kSpringfieldIL);
  add_contact("B", "Two", kSpringfieldIL);
  add_company("C Co", kSpringfieldIL);
  add_contact("D", "Four", kBoston);
  ASSERT_TRUE(tree_->build_if_empty());
  put("Checkboxes", true);

  // Ticking the city ticks its three records; IL has no other child, so it follows, while USA also
  // holds the unticked MA and stays clear.
  call("NodeCheck", {"kCityTown:Springfield", true});
  EXPECT_EQ(checked_keys(),
            (std::vector<std::string>{"kStateProvince:IL", "kCityTown:Springfield", "kc:1", "kc:2", "kcomp:1"}));

  // Unticking one record clears the city and IL, since not all their children are ticked any more;
  // the other records keep their ticks.
  call("NodeCheck", {"kc:2", false});
  EXPECT_EQ(checked_keys(), (std::vector<std::string>{"kc:1", "kcomp:1"}));

  call("NodeCheck", {"kc:2", true});
  EXPECT_EQ(checked_keys(),
            (std::vector<std::string>{"kStateProvince:IL", "kCityTown:Springfield", "kc:1", "kc:2", "kcomp:1"}));
  call("NodeCheck", {"kc:3", true});  // the last unticked record: its city, state and country follow
  // Every node ticked: the number of ticked keys equals Count.
  EXPECT_EQ(get("Nodes.Count").to_int32(), static_cast<std::int32_t>(checked_keys().size()));

  // A tick on the box itself, as the user gives it, runs the same handler.
  tree_->find_node("kCountry:USA")->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(checked_keys().empty());
}

TEST_F(ResultsTreeTest, CollectorsTakeTheTickedOrTheHighlightedRecords) {
  add_contact("A", "One", kSpringfieldIL);
  add_contact("B", "Two", kBoston);
  add_contact("C", "Three", kSpringfieldIL);
  add_company("D Co", kBoston);
  add_company("E Co", kBoston);
  ASSERT_TRUE(tree_->build_if_empty());
  put("Checkboxes", true);

  // Type 1 takes only the highlighted record, and only in the collector of its kind; 2 takes
  // ticked records in adding order, or the highlighted one when none are ticked; 3 acts as 2. Null
  // means nothing applies, while an empty list appears beside a result of the other kind.
  struct Case {
    const char* name;
    std::int32_t selection_type;
    std::vector<std::string> ticked;
    const char* clicked;  // nullptr: nothing highlighted
    std::optional<std::vector<std::string>> contacts, companies;  // full names / company names
  };
  using Names = std::vector<std::string>;
  const Case cases[] = {
      {"single, contact highlighted", 1, {"kc:3"}, "kc:2", Names{"B Two"}, std::nullopt},
      {"single, company highlighted", 1, {}, "kcomp:1", std::nullopt, Names{"D Co"}},
      {"single, group highlighted", 1, {}, "kCityTown:Boston", std::nullopt, std::nullopt},
      {"single, nothing highlighted", 1, {}, nullptr, std::nullopt, std::nullopt},
      {"multiple, ticked in adding order", 2, {"kc:3", "kc:1", "kcomp:2"}, "kc:2", Names{"A One", "C Three"},
       Names{"E Co"}},
      {"multiple, a ticked city", 2, {"kCityTown:Boston"}, nullptr, Names{"B Two"}, Names{"D Co", "E Co"}},
      {"multiple, none ticked, contact highlighted", 2, {}, "kc:2", Names{"B Two"}, Names{}},
      {"multiple, none ticked, company highlighted", 2, {}, "kcomp:2", Names{}, Names{"E Co"}},
      {"options mode counts as multiple", 3, {"kc:1"}, nullptr, Names{"A One"}, Names{}},
  };
  for (const auto& c : cases) {
    // All ticks are cleared first so that cases do not carry over.
    for (int i = 1; i <= tree_->node_count(); ++i) tree_->set_node_checked(tree_->node_at(i), false);
    for (const auto& key : c.ticked) call("NodeCheck", {key, true});
    // Each case also sets the highlight; a click with no node clears it.
    if (c.clicked)
      call("NodeClick", {c.clicked});
    else
      call("NodeClick");

    auto contacts = tree_->collect_contacts(c.selection_type);
    auto companies = tree_->collect_companies(c.selection_type);
    ASSERT_EQ(contacts != nullptr, c.contacts.has_value()) << c.name;
    ASSERT_EQ(companies != nullptr, c.companies.has_value()) << c.name;
    if (contacts) {
      Names names;
      for (const auto& record : *contacts) {
        names.push_back(record->FullName);
        EXPECT_EQ(record->ContactID, "") << c.name;
        // Returned records are new objects, not pointers into contacts_, and their ContactID is
        // emptied.
        for (const auto& source : *contacts_) EXPECT_NE(record, source) << c.name << ": a copy, not the record";
      }
      EXPECT_EQ(names, *c.contacts) << c.name;
    }
    if (companies) {
      Names names;
      for (const auto& record : *companies) names.push_back(record->Company);
      EXPECT_EQ(names, *c.companies) << c.name;
    }
  }
  // Copies carry every field but the record id.
  call("NodeClick", {"kc:1"});
  auto copy = tree_->collect_contacts(1)->Item(1);
  auto expected = *contacts_->Item(1);
  expected.ContactID = "";
  EXPECT_EQ(*copy, expected);
}

TEST_F(ResultsTreeTest, TheNodeListAsScriptsUseIt) {
  // An empty relative and relationship add a top-level node with image 1.
  call("Nodes.Add", {Variant(), Variant(), "kTop", "Top", std::int32_t{1}});
  put(node("kTop") + ".Sorted", true);
  // Relationship 4 adds each node as a child of kTop; with Sorted on, the shown order ignores
  // case, while Nodes(i) keeps adding order, so Nodes(2) is kb.
  call("Nodes.Add", {"kTop", std::int32_t{4}, "kb", "beta", std::int32_t{3}});
  call("Nodes.Add", {"kTop", std::int32_t{4}, "ka", "Alpha", std::int32_t{3}});
  call("Nodes.Add", {"kTop", std::int32_t{4}, "kc", "gamma", std::int32_t{3}});
  EXPECT_EQ(shown_children("kTop"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(get("Nodes(2).Key").to_string(), "kb");
  EXPECT_EQ(get("Nodes(\"kc\").Parent.Key").to_string(), "kTop");

  struct Failure {
    const char* name;
    std::function<void()> run;
    std::int32_t number;
  };
  // Each failure must raise an AutomationError with the given number; returning normally is itself
  // a failure.
  const Failure failures[] = {
      {"duplicate key", [] { call("Nodes.Add", {Variant(), Variant(), "ka", "again"}); }, errors::kKeyNotUnique},
      {"unknown key", [] { (void)get("Nodes(\"kNone\").Text"); }, errors::kElementNotFound},
      {"index past the end", [] { (void)get("Nodes(99).Text"); }, 35600},
      {"unknown relative", [] { call("Nodes.Add", {"kNone", std::int32_t{4}, "kx", "x"}); }, errors::kElementNotFound},
  };
  for (const auto& f : failures) {
    try {
      f.run();
      ADD_FAILURE() << f.name << ": no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), f.number) << f.name;
    }
  }

  // A node object taken before Clear must raise element-not-found afterwards, since it looks its
  // key up on each use.
  auto kept = get(node("ka"));
  call("Nodes.Clear");
  EXPECT_EQ(get("Nodes.Count").to_int32(), 0);
  try {
    (void)kept.to_object()->get("Text");
    ADD_FAILURE() << "a node object outlived Clear";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), errors::kElementNotFound);
  }
}

}  // namespace
}  // namespace dovetrace::viewer
