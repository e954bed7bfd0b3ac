#pragma once

#include <string>
#include <string_view>

namespace dovetrace::records {

// One text field of a record: the name callers use through automation and where the value lives.
// A record's field list drives its member table, its equality and its collection's `Add`, so the
// three can never disagree about which fields exist.
template <class Record>
struct RecordField {
  std::string_view name;
  std::string Record::*member;
};

}  // namespace dovetrace::records
