#include "server/result_document.h"

#include <string>
#include <vector>

#include "server/tables.h"

namespace dovetrace::server {

namespace {

// The record member behind each table column, found by name once.
template <class Record>
std::vector<std::string Record::*> members_for(const Table& table) {
  std::vector<std::string Record::*> members;
  for (auto column : table.columns)
    for (const auto& field : Record::fields())
      if (field.name == column) members.push_back(field.member);
  return members;
}

template <class Record>
void append_fields(const xml::Document& document, const xml::Node& parent, const Table& table, const Record& record) {
  static const auto members = members_for<Record>(table);
  for (std::size_t i = 0; i < members.size(); ++i)
    parent.append_child(document.create_element(table.columns[i])).set_text(record.*members[i]);
}

template <class Record>
xml::Document build(const Table& table, const records::RecordCollection<Record>& rows) {
  xml::Document document;
  if (rows.Count() == 1) {
    auto root = document.append_child(document.create_element(table.record_element));
    append_fields(document, root, table, **rows.begin());
  } else if (rows.Count() == 0) {
    document.append_child(document.create_element(table.record_element));
  } else {
    auto root = document.append_child(document.create_element(table.name));
    for (const auto& record : rows)
      append_fields(document, root.append_child(document.create_element(table.record_element)), table, *record);
  }
  return document;
}

std::string text(std::string_view value) { return std::string(value); }

}  // namespace

xml::Document result_document(const records::Contacts& rows) { return build(contacts_table(), rows); }
xml::Document result_document(const records::Companies& rows) { return build(companies_table(), rows); }

void add_row(records::Contacts& rows, std::span<const std::string_view> r) {
  rows.Add(text(r[0]), text(r[1]), text(r[2]), text(r[3]), text(r[4]), text(r[5]), text(r[6]), text(r[7]),
           text(r[8]), text(r[9]), text(r[10]), text(r[11]), text(r[12]), text(r[13]), "", "", "", "")
      ->MapPath = text(r[14]);
}

void add_row(records::Companies& rows, std::span<const std::string_view> r) {
  rows.Add(text(r[0]), text(r[1]), text(r[2]), text(r[3]), text(r[4]), text(r[5]), text(r[6]), text(r[7]),
           text(r[8]), text(r[9]), text(r[10]), text(r[11]), "", "", "", "")
      ->MapPath = text(r[12]);
}

}  // namespace dovetrace::server
