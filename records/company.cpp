/*
 * Lists Company's sixteen text fields under the names automation uses: the fifteen Add arguments
 * in order, then MapPath. That one list backs fields(), the per-field read/write properties behind
 * invoke, and operator==. A field left out of it can neither be reached by name nor take part in
 * comparison.
 */
#include "records/company.h"

#include <array>

#include "records/record_members_p.h"

namespace dovetrace::records {
namespace {

constexpr std::array<RecordField<Company>, 16> kFields{{
    {"CompanyID", &Company::CompanyID},
    {"Company", &Company::Company},
    {"Division", &Company::Division},
    {"Department", &Company::Department},
    {"Street", &Company::Street},
    {"City", &Company::City},
    {"State", &Company::State},
    {"Country", &Company::Country},
    {"PostalCode", &Company::PostalCode},
    {"Phone", &Company::Phone},
    {"Fax", &Company::Fax},
    {"Email", &Company::Email},
    {"Extra", &Company::Extra},
    {"SearchID", &Company::SearchID},
    {"ListingIndex", &Company::ListingIndex},
    {"MapPath", &Company::MapPath},
}};

}  // namespace

std::span<const RecordField<Company>> Company::fields() { return kFields; }

automation::Variant Company::invoke(std::string_view member, automation::CallKind kind,
                                    std::span<automation::Variant> args) {
  // Built on the first invoke; inside a Company member the bare name Company means the field,
  // hence records::Company.
  static const auto table = detail::field_members<records::Company>(kFields);
  return table.invoke(*this, member, kind, args);
}

bool operator==(const Company& a, const Company& b) { return detail::same_fields<Company>(kFields, a, b); }

}  // namespace dovetrace::records
