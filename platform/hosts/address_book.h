#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dovetrace::hosts::address_book {

// What the viewer uses of the mail program's contacts: an application whose session logs on with a
// profile name and hands out the default contacts folder, where new contact items are added, filled
// property by property and saved. Members carry the mail program's own names.
inline constexpr std::int32_t kContactsFolder = 10;  // GetDefaultFolder
inline constexpr std::int32_t kContactItem = 2;      // Items.Add

// The properties a contact item accepts, by their object-model names. Setting any other name raises.
inline constexpr std::string_view kItemProperties[] = {
    "FullName",          "FirstName",           "LastName",                  "CompanyName",
    "HomeAddressStreet", "HomeAddressCity",     "HomeAddressState",          "HomeAddressPostalCode",
    "HomeAddressCountry", "HomeTelephoneNumber", "BusinessAddressStreet",    "BusinessAddressCity",
    "BusinessAddressState", "BusinessAddressPostalCode", "BusinessAddressCountry", "BusinessTelephoneNumber",
};
[[nodiscard]] bool is_item_property(std::string_view name);

class ContactItem {
 public:
  virtual ~ContactItem() = default;
  virtual void set_property(std::string_view name, const std::string& value) = 0;
  virtual void Save() = 0;
};
using ContactItemPtr = std::shared_ptr<ContactItem>;

class Items {
 public:
  virtual ~Items() = default;
  [[nodiscard]] virtual ContactItemPtr Add(std::int32_t item_kind) = 0;
};
using ItemsPtr = std::shared_ptr<Items>;

class Folder {
 public:
  virtual ~Folder() = default;
  [[nodiscard]] virtual ItemsPtr Items() = 0;
};
using FolderPtr = std::shared_ptr<Folder>;

class Namespace {
 public:
  virtual ~Namespace() = default;
  virtual void Logon(const std::string& profile) = 0;
  virtual void Logoff() = 0;
  [[nodiscard]] virtual FolderPtr GetDefaultFolder(std::int32_t folder_kind) = 0;
};
using NamespacePtr = std::shared_ptr<Namespace>;

class Application {
 public:
  virtual ~Application() = default;
  [[nodiscard]] virtual NamespacePtr Session() = 0;
  [[nodiscard]] virtual NamespacePtr GetNamespace(const std::string& type) = 0;
};
using ApplicationPtr = std::shared_ptr<Application>;

// How a command reaches the mail program: a new application object on every call, as creating it by
// its program id does. Programs install the vCard adapter; tests install a recording one. Without an
// installed factory, create_application raises "class not registered".
using Factory = std::function<ApplicationPtr()>;
void install_factory(Factory factory);
[[nodiscard]] ApplicationPtr create_application();

}  // namespace dovetrace::hosts::address_book
