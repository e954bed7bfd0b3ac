/*
 * Exercises the record library through both its C++ interface and automation: argument order in
 * Add, field-by-field equality, reading and writing fields by name, Item, Count and enumeration on
 * a collection, out-of-range errors, and creation through the class registry. The field tables
 * here are written independently of the library's own lists. Helpers driven by those tables let
 * each check run for Contacts and Companies alike. Every argument value is distinct, so a field
 * that receives the wrong argument shows by name which one it got.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/automation/enumerator.h"
#include "records/collections.h"
#include "records/record_classes.h"

namespace dovetrace::records {
namespace {

using automation::AutomationError;
using automation::CallKind;
using automation::Variant;

// A field's name and member pointer, mirroring RecordField without depending on it.
template <class Record>
struct FieldCase {
  const char* name;
  std::string Record::*member;
};

// Written out here rather than taken from the library, so a swapped pair in `Add` is caught.
constexpr std::array<FieldCase<Contact>, 17> kContactAddOrder{{
    {"ContactID", &Contact::ContactID},   {"FullName", &Contact::FullName},   {"FirstName", &Contact::FirstName},
    {"LastName", &Contact::LastName},     {"Title", &Contact::Title},         {"Company", &Contact::Company},
    {"Street", &Contact::Street},         {"City", &Contact::City},           {"State", &Contact::State},
    {"Country", &Contact::Country},       {"PostalCode", &Contact::PostalCode}, {"Phone", &Contact::Phone},
    {"Fax", &Contact::Fax},               {"Email", &Contact::Email},         {"Extra", &Contact::Extra},
    {"SearchID", &Contact::SearchID},     {"ListingIndex", &Contact::ListingIndex},
}};

// Same order as the fifteen parameters of Companies::Add; MapPath is absent because Add never sets
// it.
constexpr std::array<FieldCase<Company>, 15> kCompanyAddOrder{{
    {"CompanyID", &Company::CompanyID}, {"Company", &Company::Company},       {"Division", &Company::Division},
    {"Department", &Company::Department}, {"Street", &Company::Street},       {"City", &Company::City},
    {"State", &Company::State},         {"Country", &Company::Country},       {"PostalCode", &Company::PostalCode},
    {"Phone", &Company::Phone},         {"Fax", &Company::Fax},               {"Email", &Company::Email},
    {"Extra", &Company::Extra},         {"SearchID", &Company::SearchID},     {"ListingIndex", &Company::ListingIndex},
}};

// Every argument distinct, so each field shows which argument it received.
template <class Record, std::size_t N>
std::array<std::string, N> distinct_values(const std::array<FieldCase<Record>, N>& fields, std::string_view tag) {
  std::array<std::string, N> values;
  // Each value is the tag plus the field name, e.g. tag "native" and field City give
  // "native:City".
  for (std::size_t i = 0; i < N; ++i) values[i] = std::string(tag) + ":" + fields[i].name;
  return values;
}

template <class Collection, std::size_t N, std::size_t... I>
auto add_native(Collection& collection, const std::array<std::string, N>& values, std::index_sequence<I...>) {
  // Expands the N values as the first N arguments and appends an empty key, e.g. 17 values plus ""
  // for Contacts.
  return collection.Add(values[I]..., "");
}

template <class Record, std::size_t N>
void expect_fields(Record& record, const std::array<FieldCase<Record>, N>& fields,
                   const std::array<std::string, N>& values, std::string_view how) {
  for (std::size_t i = 0; i < N; ++i) {
    EXPECT_EQ(record.*fields[i].member, values[i]) << how << ": field " << fields[i].name;
    // Checks both the member itself and the by-name property, so a wrong name in the record's
    // field list also fails.
    EXPECT_EQ(record.get(fields[i].name).to_string(), values[i]) << how << ": property " << fields[i].name;
  }
}

// Add through C++ and through automation (with and without the key) must put every argument in
// its own field.
template <class Collection, class Record, std::size_t N>
void check_add_order(const std::array<FieldCase<Record>, N>& fields) {
  Collection collection;
  const auto native = distinct_values(fields, "native");
  expect_fields(*add_native(collection, native, std::make_index_sequence<N>{}), fields, native, "C++ Add");

  const auto late = distinct_values(fields, "late");
  std::vector<Variant> args(late.begin(), late.end());
  // Without the key the call has exactly N arguments; as<Record> turns the returned object back
  // into the record type.
  expect_fields(*collection.call("Add", args).template as<Record>(), fields, late, "Add without key");
  args.emplace_back("");
  // Lower-case "add" must still reach Add, so lookup by member name ignores letter case; args now
  // end with an empty key.
  expect_fields(*collection.call("add", args).template as<Record>(), fields, late, "Add with key");

  // One native Add and two automation Adds.
  EXPECT_EQ(collection.Count(), 3);
  // One argument short of the field count must be refused.
  args.resize(N - 1);
  EXPECT_THROW(collection.call("Add", args), AutomationError);
}

TEST(RecordCollections, AddPutsEveryArgumentInItsField) {
  check_add_order<Contacts>(kContactAddOrder);
  check_add_order<Companies>(kCompanyAddOrder);
}

// Equality must see every field: a copy is equal, and changing any one field makes it differ.
template <class Record, std::size_t N>
void check_equality(const std::array<FieldCase<Record>, N>& fields) {
  Record original;
  // Each field takes its own name as its value, so all the values differ.
  for (const auto& field : fields) original.*field.member = field.name;
  const Record copy = original;
  EXPECT_EQ(copy, original);
  for (const auto& field : fields) {
    Record changed = original;
    // Changing any one field must break equality; a field missing from the record's list would
    // leave the copy equal here.
    changed.*field.member += "!";
    EXPECT_FALSE(changed == original) << field.name;
  }
}

TEST(Records, CompareEveryField) {
  check_equality(kContactAddOrder);
  check_equality(kCompanyAddOrder);
}

TEST(Records, FieldsAreReadWriteTextByName) {
  Contact contact;
  // Member names are matched without regard to case, so "fullname" sets FullName.
  contact.put("fullname", Variant("Ann Lee"));
  // A number is stored as its text, so 98101 reads back as "98101"; the empty Variant below reads
  // back as "".
  contact.put("PostalCode", Variant(std::int32_t{98101}));
  contact.put("Extra", Variant());
  EXPECT_EQ(contact.FullName, "Ann Lee");
  EXPECT_EQ(contact.get("POSTALCODE"), Variant("98101"));
  EXPECT_EQ(contact.get("Extra"), Variant(""));
  // Division belongs only to Company, so a Contact has no such member.
  EXPECT_THROW(contact.get("Division"), AutomationError);
  // Putting an object into a text field is expected to raise an error.
  EXPECT_THROW(contact.put("Street", Variant(std::make_shared<Contact>())), AutomationError);

  Company company;
  // CR LF inside the company name is kept as written.
  company.put("Company", Variant("Acme\r\nSales"));
  EXPECT_EQ(company.Company, "Acme\r\nSales");
  EXPECT_THROW(company.get("FullName"), AutomationError);
}

class ContactsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three contacts with only FullName set; the 18 arguments are the 17 fields followed by the
    // empty key.
    for (const char* name : {"Ann", "Bob", "Cy"})
      added.push_back(contacts.Add("", name, "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""));
  }
  Contacts contacts;
  std::vector<std::shared_ptr<Contact>> added;
};

TEST_F(ContactsFixture, ItemIsTheObjectAddReturnedInInsertionOrder) {
  ASSERT_EQ(contacts.Count(), 3);
  // Positions 1..3 map to added[0..2], and the pointers must be the same objects, not just equal
  // values.
  for (std::int32_t i = 1; i <= 3; ++i) EXPECT_EQ(contacts.Item(i), added[static_cast<std::size_t>(i - 1)]) << i;

  std::vector<std::shared_ptr<Contact>> walked(contacts.begin(), contacts.end());
  EXPECT_EQ(walked, added);

  // A change through the returned object is seen through the collection.
  added[1]->Street = "1 Main St";
  // Shared ownership means the edit shows through Item(2).
  EXPECT_EQ(contacts.Item(2)->Street, "1 Main St");

  // The same through automation: by name, by the default member, positions as text.
  EXPECT_EQ(contacts.call("Item", {Variant(1)}).to_object(), added[0]);
  std::vector<Variant> args{Variant("3")};
  // The text "3" as the position, sent through dispatch id 0 as a property get, reaches Item and
  // returns the third record.
  EXPECT_EQ(contacts.invoke(0, CallKind::PropertyGet, args).to_object(), added[2]);
  EXPECT_EQ(contacts.get("Count"), Variant(std::int32_t{3}));
}

TEST_F(ContactsFixture, ForEachWalksTheRecordsAsTheyWereWhenTheWalkBegan) {
  std::vector<automation::ObjectPtr> walked;
  // Each of the three visited items adds one contact, so afterwards Count is 3 + 3 = 6, while the
  // walk saw only the original three.
  automation::for_each_item(contacts, [&](const Variant& item) {
    walked.push_back(item.to_object());
    // Adding inside the loop neither extends nor disturbs this walk.
    contacts.Add("", "Dee", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "");
  });
  EXPECT_EQ(walked, std::vector<automation::ObjectPtr>(added.begin(), added.end()));
  EXPECT_EQ(contacts.Count(), 6);

  std::vector<std::string> companies;
  Companies empty;
  // The walk over an empty collection calls the callback zero times.
  automation::for_each_item(empty, [&](const Variant& item) { companies.push_back(item.to_string()); });
  EXPECT_TRUE(companies.empty());
}

TEST_F(ContactsFixture, PositionOutsideTheCollectionIsInvalidIndex) {
  // 0 and -1 are below the 1-based start; 4 is one past Count, which is 3.
  for (std::int32_t position : {0, -1, 4}) {
    try {
      (void)contacts.Item(position);
      ADD_FAILURE() << position;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), errors::kInvalidIndex) << position;
      EXPECT_EQ(e.description(), "Invalid index.") << position;
      EXPECT_EQ(e.source(), "Rolvane.Contacts") << position;
    }
  }
  EXPECT_THROW(contacts.call("Item", {Variant(9)}), AutomationError);
  // An empty collection has no valid position, so even 1 fails.
  EXPECT_THROW(Companies().Item(1), AutomationError);
}

TEST(RecordClasses, CreatableByProgIdAndClassId) {
  // Registration runs here directly, and running it again in other tests is harmless.
  register_record_classes();
  auto& registry = automation::ClassRegistry::instance();

  auto contacts = registry.create("Rolvane.Contacts");
  ASSERT_NE(std::dynamic_pointer_cast<Contacts>(contacts), nullptr);
  // 17 arguments with no key; index 1 is FullName.
  std::vector<Variant> args(17, Variant(""));
  args[1] = Variant("Ann Lee");
  auto contact = contacts->call("Add", args).to_object();
  std::vector<Variant> position{Variant(1)};
  // CallKind::Method with dispatch id 0 also reaches Item.
  EXPECT_EQ(contacts->invoke(0, CallKind::Method, position).to_object(), contact);
  EXPECT_EQ(contact->get("FullName").to_string(), "Ann Lee");

  struct ClassCase {
    const char* name;
    std::string_view prog_id, class_id;
    bool (*is_right_type)(const automation::ObjectPtr&);
  };
  const ClassCase cases[] = {
      {"Contact", "Rolvane.Contact", "{3ABE111B-2450-490A-AF29-693AB34BBD84}",
       [](const automation::ObjectPtr& o) { return std::dynamic_pointer_cast<Contact>(o) != nullptr; }},
      {"Company", "Rolvane.Company", "{CC201900-0C9E-428C-BD90-535CB0C5ADF3}",
       [](const automation::ObjectPtr& o) { return std::dynamic_pointer_cast<Company>(o) != nullptr; }},
      {"Contacts", "Rolvane.Contacts", "{500CDEA3-D588-45B5-AAED-9916E416DE14}",
       [](const automation::ObjectPtr& o) { return std::dynamic_pointer_cast<Contacts>(o) != nullptr; }},
      {"Companies", "Rolvane.Companies", "{E7F96EE7-CA66-427D-95AD-D89C61BAC365}",
       [](const automation::ObjectPtr& o) { return std::dynamic_pointer_cast<Companies>(o) != nullptr; }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.is_right_type(registry.create(c.prog_id))) << c.name;
    EXPECT_TRUE(c.is_right_type(registry.create(c.class_id))) << c.name;
    // Two creations by the same prog id must give distinct objects.
    EXPECT_NE(registry.create(c.prog_id), registry.create(c.prog_id)) << c.name << ": a new object each time";
  }
}

}  // namespace
}  // namespace dovetrace::records
