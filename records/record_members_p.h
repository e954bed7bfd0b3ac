#pragma once

// Shared by the record classes' sources only: what every text-only record does the same way.

#include <algorithm>
#include <span>
#include <string>

#include "platform/automation/object.h"
#include "records/record_field.h"

namespace dovetrace::records::detail {

// One read/write property per field; writing converts the value to text as automation does.
template <class Record>
automation::DispatchTable<Record> field_members(std::span<const RecordField<Record>> fields) {
  automation::DispatchTable<Record> table;
  for (const auto& field : fields) {
    auto member = field.member;
    std::string name(field.name);
    table.property(
        name,
        [member, name](Record& record, std::span<automation::Variant> args) {
          automation::expect_args(args, 0, name);
          return automation::Variant(record.*member);
        },
        [member](Record& record, const automation::Variant& value) { record.*member = value.to_string(); });
  }
  return table;
}

template <class Record>
bool same_fields(std::span<const RecordField<Record>> fields, const Record& a, const Record& b) {
  return std::all_of(fields.begin(), fields.end(),
                     [&](const RecordField<Record>& field) { return a.*field.member == b.*field.member; });
}

}  // namespace dovetrace::records::detail
