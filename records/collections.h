#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/object.h"
#include "records/company.h"
#include "records/contact.h"

namespace dovetrace::records {

namespace errors {
// What `Item` raises for a position outside 1..Count.
inline constexpr std::int32_t kInvalidIndex = static_cast<std::int32_t>(0x8002000B);
}  // namespace errors

// Raises kInvalidIndex, "Invalid index.", naming the collection as the source.
[[noreturn]] void throw_invalid_index(std::string_view collection);

// The ordered, reference-holding storage that Contacts and Companies share. Records are held by
// shared pointer so that `Item` hands out the very object `Add` returned, and callers that keep a
// record see later changes to it.
template <class Record>
class RecordCollection : public automation::Object {
 public:
  using const_iterator = typename std::vector<std::shared_ptr<Record>>::const_iterator;

  // 1-based, as automation collections count.
  [[nodiscard]] std::shared_ptr<Record> Item(std::int32_t position) const {
    if (position < 1 || position > Count()) throw_invalid_index(name_);
    return items_[static_cast<std::size_t>(position - 1)];
  }
  [[nodiscard]] std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }

  // Insertion order.
  [[nodiscard]] const_iterator begin() const { return items_.begin(); }
  [[nodiscard]] const_iterator end() const { return items_.end(); }

 protected:
  explicit RecordCollection(std::string_view name) : name_(name) {}

  std::shared_ptr<Record> append(Record record) {
    items_.push_back(std::make_shared<Record>(std::move(record)));
    return items_.back();
  }

 private:
  std::string_view name_;
  std::vector<std::shared_ptr<Record>> items_;
};

class Contacts : public RecordCollection<Contact> {
 public:
  Contacts() : RecordCollection("Rolvane.Contacts") {}

  // Creates a contact from the fields, appends it and returns it. `Key` is the collection key of
  // the record library's interface; every caller passes it empty and it is ignored.
  std::shared_ptr<Contact> Add(std::string ContactID, std::string FullName, std::string FirstName,
                               std::string LastName, std::string Title, std::string Company, std::string Street,
                               std::string City, std::string State, std::string Country, std::string PostalCode,
                               std::string Phone, std::string Fax, std::string Email, std::string Extra,
                               std::string SearchID, std::string ListingIndex, std::string_view Key);

  // Members: Add (the key may be left off), Item (also dispatch id 0), Count.
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
};

class Companies : public RecordCollection<Company> {
 public:
  Companies() : RecordCollection("Rolvane.Companies") {}

  // Creates a company from the fields, appends it and returns it. `Key` is ignored, as in Contacts.
  std::shared_ptr<records::Company> Add(std::string CompanyID, std::string Company, std::string Division,
                                        std::string Department, std::string Street, std::string City,
                                        std::string State, std::string Country, std::string PostalCode,
                                        std::string Phone, std::string Fax, std::string Email, std::string Extra,
                                        std::string SearchID, std::string ListingIndex, std::string_view Key);

  // Members: Add (the key may be left off), Item (also dispatch id 0), Count.
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
};

}  // namespace dovetrace::records
