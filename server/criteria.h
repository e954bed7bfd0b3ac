#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"
#include "server/database.h"

namespace dovetrace::server {

// Each character of `source` that is the k-th of `find` becomes the k-th of `replacement`, or is
// dropped when `replacement` is shorter; every other character stays. MapChars("(206) 555 1234",
// " ()", "-") is "206-555-1234".
[[nodiscard]] std::string MapChars(std::string_view source, std::string_view find, std::string_view replacement);

// The criteria of a query from its input nodes: node i carries, as its text, the value for column
// i. Only the table's criterion columns count, and only when their text is not empty (a single
// space is a criterion); Phone and Fax are compared in the form "206-555-1234". Throws BadCriteria,
// before anything is queried, when there are fewer nodes than the table has columns.
[[nodiscard]] std::vector<Criterion> read_criteria(const Table& table, const xml::NodeList& input);

}  // namespace dovetrace::server
