/*
 * Writes address-book contacts as vCard 4.0 files through a small object model. The book hands out
 * one session, and Logon picks a collection folder under the root. GetDefaultFolder then builds an
 * items collection for that folder, each Add makes an item with a fresh UID, and Save formats the
 * collected properties and writes <uid>.vcf atomically. The session's collection name and refusal
 * flag are the only state kept across calls; folders and items capture their path when handed out.
 * Every failure surfaces as an AutomationError carrying kSource and an error number.
 */
#include "platform/hosts/vcard/vcard_address_book.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <ctime>
#include <random>

#include "platform/automation/error.h"
#include "platform/files/atomic_file.h"

namespace dovetrace::hosts::vcard {

namespace ab = address_book;
using automation::AutomationError;
namespace errors = automation::errors;

namespace {

// Source name put in every AutomationError raised here.
constexpr std::string_view kSource = "Outlook.Application";
// Fold limit in octets per physical line, the CRLF not counted.
constexpr std::size_t kLineOctets = 75;

// Backslash, comma and semicolon get a backslash, and CR LF, lone CR and lone LF each become the
// two characters \n, so a value can never end a line or a component early. Example: O'Brien, Jr;
// MD becomes O'Brien\, Jr\; MD.
std::string escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\r':
        // A CR LF pair yields a single \n, not two.
        if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Appends one content line, folded: no physical line exceeds 75 octets, and a fold never falls inside
// a UTF-8 sequence (continuation lines start with one space, which unfolding removes).
void append_folded(std::string& out, std::string_view line) {
  // The first physical line may hold 75 octets; continuation lines hold 74 after their leading
  // space, so every line stays within 75.
  std::size_t limit = kLineOctets;
  while (line.size() > limit) {
    // cut indexes the first octet of the next piece, so stepping back past continuation bytes
    // moves the cut to the start of a character. Example: when line[cut] is the second byte of ß,
    // cut drops by one and the whole ß moves to the next line.
    std::size_t cut = limit;
    while (cut > 0 && is_continuation(static_cast<unsigned char>(line[cut]))) --cut;
    if (cut == 0) cut = limit;  // not UTF-8 at all: cut where the limit says
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    limit = kLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
}

// A missing property and an empty one read the same, as an empty string.
std::string value_of(const ItemProperties& item, std::string_view name) {
  auto it = item.find(name);
  return it == item.end() ? std::string() : it->second;
}

// The address and telephone of one kind ("Home" or "Business"), when the item has any of them.
void append_place(std::string& out, const ItemProperties& item, std::string_view prefix, std::string_view type) {
  // The five parts fill ADR's last five components, after an empty post-office box and extended
  // address.
  std::array<std::string, 5> parts;
  constexpr std::array<std::string_view, 5> kParts = {"Street", "City", "State", "PostalCode", "Country"};
  bool any = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i] = value_of(item, fmt::format("{}Address{}", prefix, kParts[i]));
    any = any || !parts[i].empty();
  }
  // ADR is written only when at least one part is non-empty. The phone is checked on its own, so a
  // card may carry TEL without ADR.
  if (any)
    append_folded(out, fmt::format("ADR;TYPE={}:;;{};{};{};{};{}", type, escape(parts[0]), escape(parts[1]),
                                   escape(parts[2]), escape(parts[3]), escape(parts[4])));
  const std::string phone = value_of(item, fmt::format("{}TelephoneNumber", prefix));
  if (!phone.empty()) append_folded(out, fmt::format("TEL;VALUE=text;TYPE={},voice:{}", type, escape(phone)));
}

// Each random_device draw is cut to its low byte. The 16 bytes print as 32 hex digits with dashes
// before bytes 4, 6, 8 and 10, grouped 8-4-4-4-12.
std::string random_uuid() {
  std::random_device random;
  std::array<unsigned char, 16> bytes{};
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

// Uses gmtime_r, so the machine's time zone does not matter. tm_year counts from 1900 and tm_mon
// from 0, hence the adjustments.
std::string utc_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                     utc.tm_min, utc.tm_sec);
}

// A profile must name a single folder directly under the root. Rejecting . and .., any slash and
// NUL keeps the collection path from leaving the root or going more than one level down.
bool is_plain_folder_name(std::string_view name) {
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Collects properties in memory; nothing touches the disk before Save.
class CardItem : public ab::ContactItem {
 public:
  CardItem(std::filesystem::path folder, std::string uid, std::function<std::string()> now_rev)
      : folder_(std::move(folder)), uid_(std::move(uid)), now_rev_(std::move(now_rev)) {}

  // Only names accepted by is_item_property are kept, and setting a name again replaces its
  // earlier value.
  void set_property(std::string_view name, const std::string& value) override {
    if (!ab::is_item_property(name))
      throw AutomationError(errors::kUnknownName, std::string(kSource), fmt::format("Unknown property: {}", name));
    properties_.insert_or_assign(std::string(name), value);
  }

  // Each Save rewrites the whole card under the same UID with a fresh REV, so saving one item
  // twice updates a single file.
  void Save() override {
    std::error_code ignored;
    // create_directories returns true only when it made a directory, and only then is the
    // collection folder narrowed to owner-only. A failure to create is ignored here and surfaces
    // from the write.
    if (std::filesystem::create_directories(folder_, ignored))
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    try {
      // The card is written with mode 0600. Any exception from formatting or writing is rethrown
      // as an AutomationError with kFail.
      files::write_file_atomically(folder_ / (uid_ + ".vcf"), format_vcard(properties_, uid_, now_rev_()), 0600);
    } catch (const std::exception& e) {
      throw AutomationError(errors::kFail, std::string(kSource), e.what());
    }
  }

 private:
  std::filesystem::path folder_;
  std::string uid_;
  std::function<std::string()> now_rev_;
  ItemProperties properties_;
};

class CardItems : public ab::Items {
 public:
  CardItems(std::filesystem::path folder, CardStamps stamps) : folder_(std::move(folder)), stamps_(std::move(stamps)) {}
  // Each Add draws a new UID, so two adds of identical properties make two files.
  ab::ContactItemPtr Add(std::int32_t item_kind) override {
    if (item_kind != ab::kContactItem)
      throw AutomationError(errors::kInvalidArgument, std::string(kSource),
                            fmt::format("Only contact items (kind {}) can be added here", ab::kContactItem));
    return std::make_shared<CardItem>(folder_, stamps_.new_uid(), stamps_.now_rev);
  }

 private:
  std::filesystem::path folder_;
  CardStamps stamps_;
};

class CardFolder : public ab::Folder {
 public:
  explicit CardFolder(std::shared_ptr<CardItems> items) : items_(std::move(items)) {}
  ab::ItemsPtr Items() override { return items_; }

 private:
  std::shared_ptr<CardItems> items_;
};

class CardSession : public ab::Namespace {
 public:
  CardSession(std::filesystem::path root, CardStamps stamps) : root_(std::move(root)), stamps_(std::move(stamps)) {}

  // An empty profile means default. A refused name sets refused_, which blocks GetDefaultFolder
  // until a later Logon succeeds or Logoff runs.
  void Logon(const std::string& profile) override {
    const std::string folder = profile.empty() ? "default" : profile;
    refused_ = !is_plain_folder_name(folder);
    if (refused_)
      throw AutomationError(errors::kInvalidArgument, std::string(kSource),
                            fmt::format("The profile name \"{}\" is not a folder name", profile));
    collection_ = folder;
  }
  // Clears both the collection and any refusal, returning to the state in which the default
  // collection is used.
  void Logoff() override {
    collection_.clear();
    refused_ = false;
  }

  ab::FolderPtr GetDefaultFolder(std::int32_t folder_kind) override {
    if (folder_kind != ab::kContactsFolder)
      throw AutomationError(errors::kInvalidArgument, std::string(kSource),
                            fmt::format("Only the contacts folder (kind {}) is kept here", ab::kContactsFolder));
    // After a refused logon no collection stands in for the one the profile named: cards written to
    // "default" would land where the user never asked for them.
    if (refused_)
      throw AutomationError(errors::kFail, std::string(kSource), "Not logged on: the profile was refused");
    // With no Logon yet, or after Logoff, the default collection is used.
    const std::string collection = collection_.empty() ? "default" : collection_;
    // Each call builds a new folder and items object holding the path as of now, so a later Logon
    // does not move items already handed out. Nothing is created on disk until a Save.
    return std::make_shared<CardFolder>(std::make_shared<CardItems>(root_ / collection, stamps_));
  }

 private:
  std::filesystem::path root_;
  CardStamps stamps_;
  std::string collection_;
  bool refused_ = false;
};

}  // namespace

// Lines come in a fixed order: BEGIN, VERSION, optional KIND, UID, FN, N, optional ORG, the home
// place, the work place, REV, END. Every line carrying a value goes through append_folded.
std::string format_vcard(const ItemProperties& item, std::string_view uid, std::string_view rev) {
  std::string out = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  // A company's item carries its name and no person's name; address books list such a card as an
  // organisation only when it says so.
  if (!value_of(item, "CompanyName").empty() && value_of(item, "FirstName").empty() &&
      value_of(item, "LastName").empty())
    out += "KIND:org\r\n";
  append_folded(out, fmt::format("UID:{}", escape(uid)));
  append_folded(out, fmt::format("FN:{}", escape(value_of(item, "FullName"))));
  // N has five components: family name, given name, then three left empty.
  append_folded(out, fmt::format("N:{};{};;;", escape(value_of(item, "LastName")), escape(value_of(item, "FirstName"))));
  const std::string company = value_of(item, "CompanyName");
  if (!company.empty()) append_folded(out, fmt::format("ORG:{}", escape(company)));
  append_place(out, item, "Home", "home");
  append_place(out, item, "Business", "work");
  append_folded(out, fmt::format("REV:{}", rev));
  out += "END:VCARD\r\n";
  return out;
}

// Any stamp the caller leaves empty falls back to a random UUID or the current UTC time.
VcardAddressBook::VcardAddressBook(std::filesystem::path root, CardStamps stamps) {
  if (!stamps.new_uid) stamps.new_uid = random_uuid;
  if (!stamps.now_rev) stamps.now_rev = utc_now;
  session_ = std::make_shared<CardSession>(std::move(root), std::move(stamps));
}

// Session and GetNamespace return the same session, so logon state is shared between them.
ab::NamespacePtr VcardAddressBook::Session() { return session_; }

// Only the exact name MAPI is accepted.
ab::NamespacePtr VcardAddressBook::GetNamespace(const std::string& type) {
  if (type != "MAPI")
    throw AutomationError(errors::kInvalidArgument, std::string(kSource),
                          fmt::format("Unknown namespace \"{}\"", type));
  return session_;
}

}  // namespace dovetrace::hosts::vcard
