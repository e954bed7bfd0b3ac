#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/hosts/address_book.h"

namespace dovetrace::hosts::vcard {

// The properties of one contact item by their object-model names ("FullName", "HomeAddressCity", ...).
using ItemProperties = std::map<std::string, std::string, std::less<>>;

// One contact as a vCard 4.0 text (RFC 6350): FN, N, ORG, ADR and TEL of type home or work, UID and
// REV, and KIND:org for a company (a company name and no person's name); every value escaped, lines folded at 75 octets without splitting a UTF-8 sequence, CRLF line ends.
[[nodiscard]] std::string format_vcard(const ItemProperties& item, std::string_view uid, std::string_view rev);

// Where new cards get their identity and revision time; tests fix both.
struct CardStamps {
  std::function<std::string()> new_uid;  // default: a random UUID
  std::function<std::string()> now_rev;  // default: the UTC time as 20261213T101500Z
};

// The mail program's contacts as a folder of vCard files, one contact a file named after its UID: the
// layout desktop address books and sync tools share. The logon's profile name picks a collection folder
// inside `root` ("default" for an empty name); a name that is not a plain folder name is refused, so a
// stored profile can never point the writes outside `root`. Each card is written atomically.
class VcardAddressBook : public address_book::Application {
 public:
  explicit VcardAddressBook(std::filesystem::path root, CardStamps stamps = {});

  address_book::NamespacePtr Session() override;
  address_book::NamespacePtr GetNamespace(const std::string& type) override;

 private:
  address_book::NamespacePtr session_;
};

}  // namespace dovetrace::hosts::vcard
