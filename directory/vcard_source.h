#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "directory/source.h"

namespace dovetrace::directory {

// What the directory reads of one vCard (3.0 or 4.0): a person from N (or FN), a business from ORG
// when the card is one (KIND:org, or no person's name); the first ADR, its street line split into
// house number and street; every TEL. Lines may be folded; values may be escaped. A text that is no
// vCard gives nullopt.
struct Card {
  Listing listing;  // phone: the first number
  std::vector<std::string> phones;
};
[[nodiscard]] std::optional<Card> read_vcard(std::string_view text);

// "vcard:DIR": an address book kept as a vdir, one .vcf file a contact, as desktop address books,
// khard and vdirsyncer keep it; the .vcf files of DIR and of the folders inside it (the collections)
// are read. The folder is indexed by a thread of the source's own, which starts reading it when the
// source opens, and each file is read again when it changes (inotify), so a look-up never reads the
// disk and a large book does not hold up the directory's start: a look-up that comes while it is
// read the first time waits a little (2 s) and is then answered from the cards read so far. Cards
// are found by last name, city, postal code, number and business without a pass over all of them.
// A folder that is missing is an empty address book until it appears; one replaced (renamed away,
// another renamed in) is read again.
class VcardSource : public Source {
 public:
  explicit VcardSource(std::filesystem::path folder);
  ~VcardSource() override;
  VcardSource(const VcardSource&) = delete;
  VcardSource& operator=(const VcardSource&) = delete;

  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) const override;
  [[nodiscard]] std::string still_reading() const override;

  // How many cards are indexed, and how many times a change was taken in (for tests and the benchmark).
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::uint64_t changes_seen() const;
  // Waits until the folder has been read through once: false when `limit` passed first.
  bool wait_until_read(std::chrono::milliseconds limit) const;

 private:
  class Index;
  std::string name_;
  std::unique_ptr<Index> index_;
};

}  // namespace dovetrace::directory
