#pragma once

#include <span>
#include <string>

#include "platform/automation/object.h"
#include "records/record_field.h"

namespace dovetrace::records {

// A business listing; the counterpart of Contact with the organisation's levels instead of a
// person's names.
//
// The field holding the company's name is called `Company` like the class, as callers know it.
// C++ allows that for a class without user-declared constructors; inside the class the name means
// the field, so the class itself is spelled `records::Company` there.
class Company : public automation::Object {
 public:
  // Declared in the order `Companies.Add` takes them.
  std::string CompanyID;  // record id; stored, never read back by the components
  std::string Company;    // the company's name; may hold CR LF between the levels of a listing
  std::string Division;
  std::string Department;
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
  [[nodiscard]] static std::span<const RecordField<records::Company>> fields();

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

  friend bool operator==(const records::Company& a, const records::Company& b);
};

}  // namespace dovetrace::records
