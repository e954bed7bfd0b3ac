/*
 * Connects the Contacts and Companies collections to automation. Each collection gets a dispatch
 * table that is built once on first use. The table holds the shared Item, Count and enumeration
 * members from reading_members, plus that collection's own Add, whose argument count is the
 * record's field count. Both invoke overloads, by name and by dispatch id, forward to that one
 * table. The native Add methods move each text argument into a fresh record and pass it to append,
 * which stores the record and returns the same shared object that Item later yields.
 */
#include "records/collections.h"

#include <fmt/format.h>

#include "platform/automation/enumerator.h"

namespace dovetrace::records {
namespace {

using automation::CallKind;
using automation::DispatchTable;
using automation::Variant;

// Add through automation: the record's fields in order, then the optional key.
void expect_add_args(std::span<Variant> args, std::size_t field_count) {
  // Two counts are accepted: exactly the fields, or the fields plus a key. For Contacts that is 17
  // or 18 arguments; 16 or 19 raises kBadParamCount, with the expected and actual counts in the
  // message.
  if (args.size() != field_count && args.size() != field_count + 1)
    throw automation::AutomationError(
        automation::errors::kBadParamCount, "automation",
        fmt::format("Add takes {} arguments and an optional key, got {}", field_count, args.size()));
}

// Indexes the span without a check of its own; each Add lambda calls expect_add_args first, so
// there i is always below the argument count.
std::string text(std::span<Variant> args, std::size_t i) { return args[i].to_string(); }
// The key sits right after the fields. With the key left off, e.g. 17 arguments for Contacts, the
// size is not above field_count, so the result is an empty string, which Add then ignores.
std::string key(std::span<Variant> args, std::size_t field_count) {
  return args.size() > field_count ? args[field_count].to_string() : std::string();
}

// Item and Count read the same way in both collections.
template <class Collection>
DispatchTable<Collection> reading_members() {
  DispatchTable<Collection> table;
  table.method(
      "Item",
      [](Collection& c, std::span<Variant> args) {
        // Exactly one argument is allowed. to_int32 converts it, so a position passed as text such
        // as "3" also works. The 1..Count range check happens inside RecordCollection::Item.
        automation::expect_args(args, 1, "Item");
        return Variant(c.Item(args[0].to_int32()));
      },
      automation::DispId{0});
  table.property("Count", [](Collection& c, std::span<Variant> args) {
    automation::expect_args(args, 0, "Count");
    return Variant(c.Count());
  });
  // For Each from late-bound callers.
  table.property(
      std::string(automation::kNewEnumName),
      [](Collection& c, std::span<Variant> args) {
        automation::expect_args(args, 0, automation::kNewEnumName);
        // The enumerator gets a copy of the record pointers taken at this moment. Records added
        // while a For Each walks are therefore not visited by that walk, and an empty collection
        // yields an empty enumerator.
        std::vector<Variant> items(c.begin(), c.end());
        return Variant(std::make_shared<automation::Enumerator>(std::move(items)));
      },
      {}, automation::kDispIdNewEnum);
  return table;
}

const DispatchTable<Contacts>& contacts_members() {
  // Built on the first call and reused after that; a function-local static is initialised once,
  // even with concurrent callers.
  static const auto table = [] {
    auto t = reading_members<Contacts>();
    t.method("Add", [](Contacts& c, std::span<Variant> a) {
      // 17 is the number of text fields Contacts::Add takes; the optional key, when present, is
      // argument 17.
      expect_add_args(a, 17);
      return Variant(c.Add(text(a, 0), text(a, 1), text(a, 2), text(a, 3), text(a, 4), text(a, 5), text(a, 6),
                           text(a, 7), text(a, 8), text(a, 9), text(a, 10), text(a, 11), text(a, 12), text(a, 13),
                           text(a, 14), text(a, 15), text(a, 16), key(a, 17)));
    });
    return t;
  }();
  return table;
}

const DispatchTable<Companies>& companies_members() {
  static const auto table = [] {
    auto t = reading_members<Companies>();
    t.method("Add", [](Companies& c, std::span<Variant> a) {
      // Companies take 15 fields, so the key, when given, is argument 15.
      expect_add_args(a, 15);
      return Variant(c.Add(text(a, 0), text(a, 1), text(a, 2), text(a, 3), text(a, 4), text(a, 5), text(a, 6),
                           text(a, 7), text(a, 8), text(a, 9), text(a, 10), text(a, 11), text(a, 12), text(a, 13),
                           text(a, 14), key(a, 15)));
    });
    return t;
  }();
  return table;
}

}  // namespace

void throw_invalid_index(std::string_view collection) {
  // The name given to the RecordCollection constructor becomes the error source, so the caller can
  // tell which collection refused the position.
  throw automation::AutomationError(errors::kInvalidIndex, std::string(collection), "Invalid index.");
}

std::shared_ptr<Contact> Contacts::Add(std::string ContactID, std::string FullName, std::string FirstName,
                                       std::string LastName, std::string Title, std::string Company,
                                       std::string Street, std::string City, std::string State, std::string Country,
                                       std::string PostalCode, std::string Phone, std::string Fax, std::string Email,
                                       std::string Extra, std::string SearchID, std::string ListingIndex,
                                       std::string_view /*Key*/) {
  // MapPath is not an Add argument and stays empty; the Key parameter is unnamed because nothing
  // here reads it.
  Contact c;
  c.ContactID = std::move(ContactID);
  c.FullName = std::move(FullName);
  c.FirstName = std::move(FirstName);
  c.LastName = std::move(LastName);
  c.Title = std::move(Title);
  c.Company = std::move(Company);
  c.Street = std::move(Street);
  c.City = std::move(City);
  c.State = std::move(State);
  c.Country = std::move(Country);
  c.PostalCode = std::move(PostalCode);
  c.Phone = std::move(Phone);
  c.Fax = std::move(Fax);
  c.Email = std::move(Email);
  c.Extra = std::move(Extra);
  c.SearchID = std::move(SearchID);
  c.ListingIndex = std::move(ListingIndex);
  // append wraps the record in a shared pointer and returns the stored pointer, so the caller and
  // later Item calls share one object.
  return append(std::move(c));
}

// Both overloads reach the same static table; the first call of either one builds it.
Variant Contacts::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  return contacts_members().invoke(*this, member, kind, args);
}
Variant Contacts::invoke(automation::DispId id, CallKind kind, std::span<Variant> args) {
  return contacts_members().invoke(*this, id, kind, args);
}

std::shared_ptr<Company> Companies::Add(std::string CompanyID, std::string Company, std::string Division,
                                        std::string Department, std::string Street, std::string City,
                                        std::string State, std::string Country, std::string PostalCode,
                                        std::string Phone, std::string Fax, std::string Email, std::string Extra,
                                        std::string SearchID, std::string ListingIndex, std::string_view /*Key*/) {
  // Spelled with the namespace because the parameter named Company hides the class name inside
  // this function.
  records::Company c;
  c.CompanyID = std::move(CompanyID);
  c.Company = std::move(Company);
  c.Division = std::move(Division);
  c.Department = std::move(Department);
  c.Street = std::move(Street);
  c.City = std::move(City);
  c.State = std::move(State);
  c.Country = std::move(Country);
  c.PostalCode = std::move(PostalCode);
  c.Phone = std::move(Phone);
  c.Fax = std::move(Fax);
  c.Email = std::move(Email);
  c.Extra = std::move(Extra);
  c.SearchID = std::move(SearchID);
  c.ListingIndex = std::move(ListingIndex);
  return append(std::move(c));
}

Variant Companies::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  return companies_members().invoke(*this, member, kind, args);
}
Variant Companies::invoke(automation::DispId id, CallKind kind, std::span<Variant> args) {
  return companies_members().invoke(*this, id, kind, args);
}

}  // namespace dovetrace::records
