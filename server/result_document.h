#pragma once

#include "platform/xml/xml.h"
#include "records/collections.h"

namespace dovetrace::server {

// The answer to a query, by the number of rows:
//   none  <Contact/>                                   (an empty root)
//   one   <Contact><ContactID>..</ContactID>..<MapPath>..</MapPath></Contact>
//   more  <Contacts><Contact>..</Contact><Contact>..</Contact></Contacts>
// with the table's fields in table order; companies alike (<Company/>, <Companies>). Plain elements
// only: no attribute, namespace or declaration.
[[nodiscard]] xml::Document result_document(const records::Contacts& rows);
[[nodiscard]] xml::Document result_document(const records::Companies& rows);

// The records that a query's rows become, in row order: the table's columns in table order.
void add_row(records::Contacts& rows, std::span<const std::string_view> row);
void add_row(records::Companies& rows, std::span<const std::string_view> row);

}  // namespace dovetrace::server
