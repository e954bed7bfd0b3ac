#pragma once

#include <span>
#include <string>

#include "platform/automation/object.h"
#include "records/record_field.h"

namespace dovetrace::records {

// A person's listing. Every field is plain text that reads back exactly what was written; the
// record is a value (copyable, compared field by field) that is also reachable by member name.
class Contact : public automation::Object {
 public:
  // Declared in the order `Contacts.Add` takes them.
  std::string ContactID;  // record id; stored, never read back by the components
  std::string FullName;
  std::string FirstName;
  std::string LastName;
  std::string Title;
  std::string Company;
  std::string Street;
  std::string City;
  std::string State;
  std::string Country;
  std::string PostalCode;
  std::string Phone;
  std::string Fax;
  std::string Email;
  std::string Extra;
  std::string SearchID;
  std::string ListingIndex;
  // Where the listing's map is; filled by the contact server from its tables. Not an `Add` argument.
  std::string MapPath;

  // The record id followed by every field, in `Add` order, then MapPath.
  [[nodiscard]] static std::span<const RecordField<Contact>> fields();

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

  friend bool operator==(const Contact& a, const Contact& b);
};

}  // namespace dovetrace::records
