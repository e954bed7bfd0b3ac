/*
 * Lists Contact's eighteen text fields under the names automation uses: the seventeen Add
 * arguments in order, then MapPath. The same list feeds fields(), the property table behind
 * invoke, and operator==. Adding a member to Contact without adding it here leaves it unreachable
 * by name and ignored by equality.
 */
#include "records/contact.h"

#include <array>

#include "records/record_members_p.h"

namespace dovetrace::records {
namespace {

constexpr std::array<RecordField<Contact>, 18> kFields{{
    {"ContactID", &Contact::ContactID},
    {"FullName", &Contact::FullName},
    {"FirstName", &Contact::FirstName},
    {"LastName", &Contact::LastName},
    {"Title", &Contact::Title},
    {"Company", &Contact::Company},
    {"Street", &Contact::Street},
    {"City", &Contact::City},
    {"State", &Contact::State},
    {"Country", &Contact::Country},
    {"PostalCode", &Contact::PostalCode},
    {"Phone", &Contact::Phone},
    {"Fax", &Contact::Fax},
    {"Email", &Contact::Email},
    {"Extra", &Contact::Extra},
    {"SearchID", &Contact::SearchID},
    {"ListingIndex", &Contact::ListingIndex},
    {"MapPath", &Contact::MapPath},
}};

}  // namespace

std::span<const RecordField<Contact>> Contact::fields() { return kFields; }

automation::Variant Contact::invoke(std::string_view member, automation::CallKind kind,
                                    std::span<automation::Variant> args) {
  // One read/write property per listed field, made once on the first invoke; a name outside the
  // list, such as Division, is not in the table and raises an error.
  static const auto table = detail::field_members<Contact>(kFields);
  return table.invoke(*this, member, kind, args);
}

// Equal only when all eighteen listed fields match, so two contacts that differ only in MapPath
// compare unequal.
bool operator==(const Contact& a, const Contact& b) { return detail::same_fields<Contact>(kFields, a, b); }

}  // namespace dovetrace::records
