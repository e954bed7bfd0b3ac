#pragma once

#include <cstdint>
#include <string>

namespace dovetrace::hosts::companion {

// What the viewer writes into the companion word processor's database: recipients in "Group", their
// membership of a named group in "GroupTable", and per-member values in "GroupCustomFields".
// Everything done through one Database is one transaction: it takes effect at commit(), and a database
// dropped without commit() is left as it was.

// The database's error for an item that is not in one of its collections (a stored query, a table).
inline constexpr std::int32_t kItemNotFound = 3265;

// One row of "Group", fields in the order they are written.
struct GroupRow {
  std::string ContactID, FullName, Company, Bus1_FullWithoutCountry, BusPhone1, BusFax1, JobTitle, EMail1,
      Department, Prefix, FirstName, LastName;
  friend bool operator==(const GroupRow&, const GroupRow&) = default;
};

class Database {
 public:
  virtual ~Database() = default;
  // Deletes the rows the stored query "GetAllGroupMembers" lists for the group (its memberships and
  // their custom values; the "Group" rows stay) and returns how many members there were.
  virtual std::int64_t delete_group_members(const std::string& group) = 0;
  virtual void add_group_row(const GroupRow& row) = 0;
  virtual void add_group_member(const std::string& contact_id, const std::string& group,
                                const std::string& recipient_type) = 0;
  // Sets a member's custom value: edits the first matching row, or adds one.
  virtual void set_custom_field(const std::string& contact_id, const std::string& group, const std::string& name,
                                const std::string& value) = 0;
  // Stores a named query text in the database, as its query definitions do; an existing name fails.
  virtual void create_query(const std::string& name, const std::string& sql) = 0;
  virtual void commit() = 0;
};

}  // namespace dovetrace::hosts::companion
