/*
 * Records what a command does with a contact store. One object answers as application, namespace,
 * contacts folder and items collection, so Session, GetNamespace, GetDefaultFolder and Items all
 * return itself. Only the MAPI namespace, the contacts folder kind and the contact item kind are
 * accepted; anything else raises an invalid-argument error naming it. Add creates a shared Item
 * and returns a handle that writes into it, and items() copies the records out for a test. The
 * object must be owned by a shared_ptr, since those accessors return shared_from_this.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/error.h"
#include "platform/hosts/address_book.h"

namespace dovetrace::hosts::memory {

// An address book that records what a command did with it: every logon and logoff, and every item
// with its properties in the order they were set and whether it was saved.
class RecordingAddressBook : public address_book::Application,
                             public address_book::Namespace,
                             public address_book::Folder,
                             public address_book::Items,
                             public std::enable_shared_from_this<RecordingAddressBook> {
 public:
  struct Item {
    // Kept in call order with repeats, so setting a property twice leaves two entries.
    std::vector<std::pair<std::string, std::string>> properties;
    int saves = 0;
  };

  address_book::NamespacePtr Session() override { return shared_from_this(); }
  address_book::NamespacePtr GetNamespace(const std::string& type) override {
    if (type != "MAPI") throw unknown("namespace " + type);
    return shared_from_this();
  }
  void Logon(const std::string& profile) override { logons_.push_back(profile); }
  void Logoff() override { ++logoffs_; }
  address_book::FolderPtr GetDefaultFolder(std::int32_t kind) override {
    if (kind != address_book::kContactsFolder) throw unknown("folder kind " + std::to_string(kind));
    return shared_from_this();
  }
  address_book::ItemsPtr Items() override { return shared_from_this(); }
  address_book::ContactItemPtr Add(std::int32_t kind) override {
    if (kind != address_book::kContactItem) throw unknown("item kind " + std::to_string(kind));
    // The item is recorded before its handle is returned, so it appears even when never saved,
    // with saves at 0.
    items_.push_back(std::make_shared<Item>());
    return std::make_shared<ItemHandle>(items_.back());
  }

  [[nodiscard]] const std::vector<std::string>& logons() const { return logons_; }
  [[nodiscard]] int logoffs() const { return logoffs_; }
  // Returns copies, so later writes through a handle do not change a vector already returned.
  [[nodiscard]] std::vector<Item> items() const {
    std::vector<Item> out;
    for (const auto& item : items_) out.push_back(*item);
    return out;
  }

 private:
  class ItemHandle : public address_book::ContactItem {
   public:
    explicit ItemHandle(std::shared_ptr<Item> item) : item_(std::move(item)) {}
    // The name is checked against the address book's item properties first; an unknown name raises
    // and records nothing.
    void set_property(std::string_view name, const std::string& value) override {
      if (!address_book::is_item_property(name)) throw unknown("property " + std::string(name));
      item_->properties.emplace_back(name, value);
    }
    void Save() override { ++item_->saves; }

   private:
    std::shared_ptr<Item> item_;
  };

  static automation::AutomationError unknown(const std::string& what) {
    return automation::AutomationError(automation::errors::kInvalidArgument, "Outlook.Application", "Unknown " + what);
  }

  std::vector<std::string> logons_;
  int logoffs_ = 0;
  std::vector<std::shared_ptr<Item>> items_;
};

}  // namespace dovetrace::hosts::memory
