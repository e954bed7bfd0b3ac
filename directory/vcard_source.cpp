#include "directory/vcard_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/files/regular_file.h"
#include "platform/text/printable.h"

namespace dovetrace::directory {
namespace {

namespace fs = std::filesystem;

// A card bigger than this is no contact (a photo can be large, but not this large): left out.
constexpr std::uint64_t kLargestCard = 4 * 1024 * 1024;
// How long after the source opens a look-up waits for the folder's first reading to end before it
// is answered from the cards read so far: a small book is read whole by then, and a large one
// answers at once instead of keeping the directory from starting.
constexpr auto kFirstReadingWait = std::chrono::seconds(2);
// How often a folder that is missing is looked for again.
constexpr int kMissingFolderPollMs = 500;

// The key a number is filed under: its last seven digits, which every number that can match a
// query shares with it (a query's E.164 form and its suffix end in the same seven digits as the
// number's own digits do); none for a shorter number, which no query matches.
std::string phone_key(std::string_view digits) {
  return digits.size() < 7 ? std::string() : std::string(digits.substr(digits.size() - 7));
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

// The content lines with folded lines joined (a line break followed by a space or tab continues the line).
std::vector<std::string> unfolded_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
      lines.back().append(line.substr(1));
    else
      lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

// A structured value's components, split at unescaped ";" and unescaped.
std::vector<std::string> components(std::string_view value) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      parts.back() += next == 'n' || next == 'N' ? '\n' : next;
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string part(const std::vector<std::string>& parts, std::size_t i) { return i < parts.size() ? parts[i] : ""; }

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

struct Property {
  std::string name;    // upper case, without its group
  std::string params;  // upper case
  std::string value;
};

std::optional<Property> property_of(const std::string& line) {
  bool quoted = false;
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos) return std::nullopt;
  std::string head = line.substr(0, colon);
  const auto semicolon = head.find(';');
  std::string name = head.substr(0, semicolon);
  if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(0, dot + 1);
  return Property{upper(name), semicolon == std::string::npos ? "" : upper(head.substr(semicolon)),
                  line.substr(colon + 1)};
}

bool is_card_file(const fs::path& path) { return path.extension() == ".vcf" && path.filename().string()[0] != '.'; }

}  // namespace

std::optional<Card> read_vcard(std::string_view text) {
  bool begun = false, ended = false, organisation = false, address_seen = false;
  std::string family, given, full, org;
  Card card;
  for (const auto& line : unfolded_lines(text)) {
    const auto property = property_of(line);
    if (!property) continue;
    const std::string& name = property->name;
    if (name == "BEGIN" && upper(property->value) == "VCARD") begun = true;
    if (!begun || ended) continue;
    if (name == "END" && upper(property->value) == "VCARD") ended = true;
    else if (name == "N") {
      const auto parts = components(property->value);
      family = trimmed(part(parts, 0));
      given = trimmed(part(parts, 1));
    } else if (name == "FN") {
      full = trimmed(components(property->value).front());
    } else if (name == "ORG") {
      org = trimmed(components(property->value).front());
    } else if ((name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") && upper(trimmed(property->value)) == "ORG") {
      organisation = true;
    } else if (name == "ADR" && !address_seen) {
      address_seen = true;
      const auto parts = components(property->value);
      const std::string street = part(parts, 2);
      set_street_line(card.listing, trimmed(street.substr(0, street.find('\n'))));  // the first line of several
      card.listing.city = trimmed(part(parts, 3));
      card.listing.state = trimmed(part(parts, 4));
      card.listing.zip = trimmed(part(parts, 5));
    } else if (name == "TEL") {
      std::string number = trimmed(property->value);
      if (upper(number.substr(0, 4)) == "TEL:") number.erase(0, 4);
      number = number.substr(0, number.find(';'));
      if (!rules::digits_of(number).empty()) card.phones.push_back(number);
    }
  }
  if (!begun || !ended) return std::nullopt;
  if (family.empty() && given.empty() && !full.empty() && !organisation && org.empty()) {
    const auto space = full.rfind(' ');
    family = space == std::string::npos ? full : full.substr(space + 1);
    given = space == std::string::npos ? "" : trimmed(full.substr(0, space));
  }
  if (organisation || (family.empty() && given.empty())) {
    card.listing.business = org.empty() ? full : org;
    if (card.listing.business.empty()) return std::nullopt;
  } else {
    card.listing.first = given;
    card.listing.last = family;
  }
  if (!card.phones.empty()) card.listing.phone = card.phones.front();
  return card;
}

// The cards by file, kept current by a thread of their own: it reads the folder at the start, then
// each file again when inotify says it changed. Files are read and parsed without the lock that
// look-ups take; the lock is held only to swap a card's entries.
class VcardSource::Index {
 public:
  explicit Index(fs::path folder) : folder_(std::move(folder)) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      if (inotify_ >= 0) close(inotify_);
      throw std::runtime_error("cannot watch the address book: " + std::string(std::strerror(errno)));
    }
    reader_ = std::thread([this] { run(); });
  }

  ~Index() {
    stopping_ = true;
    const char stop = 1;
    (void)!write(stop_[1], &stop, 1);
    reader_.join();
    close(stop_[0]);
    close(stop_[1]);
    close(inotify_);
  }

  // Visits the cards that may match `filter` (all of them when no key narrows it down) until
  // `visit(path, card)` returns false.
  template <class Visit>
  void each(const ListingFilter& filter, Visit visit) const {
    {
      std::unique_lock lock(read_mutex_);
      read_once_.wait_until(lock, opened_ + kFirstReadingWait, [&] { return read_through_; });
    }
    std::shared_lock lock(mutex_);
    // The fewest cards that any key of the filter names.
    const Paths* narrowest = nullptr;
    bool keyed = false;
    const auto consider = [&](const Postings& index, const std::string& key) {
      keyed = true;
      const auto found = index.find(key);
      static const Paths none;
      const Paths* paths = found == index.end() ? &none : &found->second;
      if (!narrowest || paths->size() < narrowest->size()) narrowest = paths;
    };
    if (!filter.last_equal.empty()) consider(by_last_, rules::folded(filter.last_equal));
    if (!filter.city_equal.empty()) consider(by_city_, rules::folded(filter.city_equal));
    if (!filter.zip_equal.empty()) consider(by_zip_, rules::zip_key(filter.zip_equal));
    if (filter.phone)
      consider(by_phone_, phone_key(filter.phone->suffix.empty() ? filter.phone->e164 : filter.phone->suffix));
    if ((!filter.business_contains.empty() || filter.kind == ListingFilter::Kind::Businesses) &&
        (!narrowest || businesses_.size() < narrowest->size()))
      narrowest = &businesses_;
    if (narrowest) {
      for (const auto& [order, filed] : *narrowest)
        if (!visit(filed->first, filed->second.card)) return;
      return;
    }
    if (keyed) return;
    if (!filter.last_prefix.empty()) {
      const std::string prefix = rules::folded(filter.last_prefix);
      for (auto named = by_last_.lower_bound(prefix); named != by_last_.end() && named->first.starts_with(prefix);
           ++named)
        for (const auto& [order, filed] : named->second)
          if (!visit(filed->first, filed->second.card)) return;
      return;
    }
    for (const auto& [path, entry] : cards_)
      if (!visit(path, entry.card)) return;
  }

  [[nodiscard]] std::size_t size() const {
    std::shared_lock lock(mutex_);
    return cards_.size();
  }
  [[nodiscard]] std::uint64_t changes() const { return changes_.load(); }

  bool wait_until_read(std::chrono::milliseconds limit) const {
    std::unique_lock lock(read_mutex_);
    return read_once_.wait_for(lock, limit, [&] { return read_through_; });
  }

 private:
  struct Entry {
    Card card;
    std::size_t order = 0;      // where the card comes among those of one key: a hash of its path
    std::uint64_t reading = 0;  // the reading of the whole folder that last saw the file
  };
  using Cards = std::map<std::string, Entry, std::less<>>;
  using Filed = Cards::value_type;
  // Cards of cards_ (whose elements stay where they are until erased) with their order, which does
  // not depend on when they came. Kept beside the pointer: comparing paths, or anything behind the
  // pointer, made filing a card cost more than reading it.
  using Paths = std::set<std::pair<std::size_t, const Filed*>>;
  using Postings = std::map<std::string, Paths, std::less<>>;

  // --- the reader thread's own

  void run() {
    read_everything();
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stopping_) {
      pollfd ready[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      const int polled = poll(ready, 2, folder_missing_ ? kMissingFolderPollMs : -1);
      if (polled < 0 && errno != EINTR) return;
      if (ready[1].revents) return;
      if (polled == 0) {
        if (fs::is_directory(folder_)) read_everything();
        continue;
      }
      if (!(ready[0].revents & POLLIN)) continue;
      const ssize_t got = read(inotify_, buffer, sizeof buffer);
      if (got <= 0) continue;
      bool again = false;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        again = take(*event) || again;
      }
      if (again) read_everything();
      ++changes_;
    }
  }

  // Reads the folder through, as at the start: after the folder itself was replaced or removed, or
  // after inotify lost events. Cards answer as they are read; those of files that are gone are
  // forgotten at the end.
  void read_everything() {
    for (const auto& [wd, folder] : folders_) inotify_rm_watch(inotify_, wd);
    folders_.clear();
    ++reading_;
    // The folder is watched before it is listed, so that a change made while it is read is seen.
    folder_missing_ = !fs::is_directory(folder_);
    if (!folder_missing_) {
      if (!watch_folder(folder_))
        complain(folder_, fmt::format("it cannot be watched ({}): changes are seen at the next start",
                                      std::strerror(errno)));
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder_, error)) {
        if (stopping_) return;
        std::error_code ignored;
        if (entry.path().filename().string()[0] != '.' && entry.is_directory(ignored) && watch_folder(entry.path()))
          read_folder(entry.path());
      }
      read_folder(folder_);
    }
    {
      std::unique_lock lock(mutex_);
      for (auto entry = cards_.begin(); entry != cards_.end();) {
        if (entry->second.reading == reading_) {
          ++entry;
          continue;
        }
        post(*entry, false);
        entry = cards_.erase(entry);
      }
    }
    {
      std::lock_guard lock(read_mutex_);
      read_through_ = true;
    }
    read_once_.notify_all();
  }

  bool watch_folder(const fs::path& folder) {
    const int wd = inotify_add_watch(inotify_, folder.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) return false;
    folders_[wd] = folder;
    return true;
  }

  void read_folder(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (stopping_) return;
      if (is_card_file(entry.path())) store(entry.path().string(), load(entry.path(), false));
    }
  }

  // The card in a file, opened without waiting and checked on what was opened, so that a FIFO or a
  // device put at the path never holds the reader. `tentative`: the file was just made and its writer
  // may still be at work; its IN_CLOSE_WRITE will bring it again, so it is not yet complained of.
  std::optional<Card> load(const fs::path& path, bool tentative) {
    try {
      files::RegularFile file(path, kLargestCard);
      auto card = read_vcard(file.read_all());
      if (!card && !tentative) complain(path, "it holds no vCard (BEGIN:VCARD to END:VCARD, with a name); left out");
      return card;
    } catch (const files::ReadError& e) {
      if (e.reason() != std::errc::no_such_file_or_directory) complain(path, std::string(e.what()) + "; left out");
      return std::nullopt;
    }
  }

  // Once for each file, not at every change, so that a file made to fail over and over cannot
  // flood the log.
  void complain(const fs::path& path, std::string_view why) {
    if (!complained_.insert(path.string()).second) return;
    const std::string text = why.starts_with("Cannot read") ? std::string(why) : path.string() + ": " + std::string(why);
    std::fprintf(stderr, "dovetrace-directory: vcard:%s: %s\n", text::printable(folder_.string()).c_str(),
                 text::printable(text).c_str());
  }

  // Whether the folder must be read through again.
  bool take(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) return true;
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return false;
    const bool root = folder->second == folder_;
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      // A collection that went was forgotten when its parent said so; its path may already hold
      // another one.
      if (root) return true;
      inotify_rm_watch(inotify_, event.wd);
      folders_.erase(folder);
      return false;
    }
    if (event.len == 0) return false;
    const fs::path path = folder->second / event.name;
    if (event.mask & IN_ISDIR) {
      if (!root || event.name[0] == '.') return false;
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        forget_folder(path);
      } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        forget_folder(path);
        if (watch_folder(path)) read_folder(path);
      }
      return false;
    }
    if (!is_card_file(path)) return false;
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
      complained_.erase(path.string());
      store(path.string(), std::nullopt);
    } else if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
      store(path.string(), load(path, false));
    } else if (event.mask & IN_CREATE) {
      // A card linked into place (a temporary file, link(), unlink()) is whole and says no more.
      store(path.string(), load(path, true));
    }
    return false;
  }

  void forget_folder(const fs::path& folder) {
    for (auto watched = folders_.begin(); watched != folders_.end();) {
      if (watched->second != folder) {
        ++watched;
        continue;
      }
      inotify_rm_watch(inotify_, watched->first);
      watched = folders_.erase(watched);
    }
    const std::string prefix = folder.string() + "/";
    std::unique_lock lock(mutex_);
    for (auto entry = cards_.lower_bound(prefix); entry != cards_.end() && entry->first.starts_with(prefix);) {
      post(*entry, false);
      entry = cards_.erase(entry);
    }
  }

  // --- shared with look-ups, under the lock

  // The card now in the file at `path`, or none: a file that is no card leaves nothing of what it held.
  void store(const std::string& path, std::optional<Card> card) {
    std::unique_lock lock(mutex_);
    auto entry = cards_.find(path);
    if (entry != cards_.end()) {
      post(*entry, false);
      if (!card) {
        cards_.erase(entry);
        return;
      }
      entry->second.card = std::move(*card);
    } else {
      if (!card) return;
      entry = cards_.emplace(path, Entry{std::move(*card), std::hash<std::string>{}(path), 0}).first;
    }
    entry->second.reading = reading_;
    post(*entry, true);
  }

  // Files the card's keys in the indexes, or takes them out.
  void post(const Filed& filed, bool add) {
    const Card& card = filed.second.card;
    const std::pair path(filed.second.order, &filed);
    const auto one = [&](Postings& index, std::string key) {
      if (add) {
        index[std::move(key)].insert(path);
        return;
      }
      const auto found = index.find(key);
      if (found == index.end()) return;
      found->second.erase(path);
      if (found->second.empty()) index.erase(found);
    };
    one(by_last_, rules::folded(card.listing.last));
    one(by_city_, rules::folded(card.listing.city));
    one(by_zip_, rules::zip_key(card.listing.zip));
    for (const auto& number : card.phones)
      if (std::string key = phone_key(rules::digits_of(number)); !key.empty()) one(by_phone_, std::move(key));
    if (card.listing.is_business()) {
      if (add) businesses_.insert(path);
      else businesses_.erase(path);
    }
  }

  fs::path folder_;
  int inotify_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread reader_;

  const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();

  // The reader thread's own.
  bool folder_missing_ = false;
  std::map<int, fs::path> folders_;  // by watch
  std::set<std::string> complained_;
  std::uint64_t reading_ = 0;  // how many times the folder was read through

  mutable std::shared_mutex mutex_;
  Cards cards_;  // by path: the order of answers does not depend on when cards came
  Postings by_last_, by_city_, by_zip_, by_phone_;  // folded last name, folded city, postal code key, phone_key
  Paths businesses_;
  std::atomic<std::uint64_t> changes_{0};

  mutable std::mutex read_mutex_;
  mutable std::condition_variable read_once_;
  bool read_through_ = false;
};

VcardSource::VcardSource(std::filesystem::path folder)
    : name_("vcard:" + folder.string()), index_(std::make_unique<Index>(std::move(folder))) {}

VcardSource::~VcardSource() = default;

std::vector<Listing> VcardSource::find(const ListingFilter& filter, std::size_t limit) const {
  std::vector<Listing> found;
  if (limit == 0) return found;
  const auto take = [&](std::string_view path, const Listing& listing) {
    found.push_back(listing);
    found.back().origin = path;
  };
  index_->each(filter, [&](std::string_view path, const Card& card) {
    const bool business = card.listing.is_business();
    if ((filter.kind == ListingFilter::Kind::People && business) ||
        (filter.kind == ListingFilter::Kind::Businesses && !business))
      return true;
    if (filter.phone) {
      // Any of the card's numbers finds it, and the answer shows the one that did.
      ListingFilter rest = filter;
      rest.phone.reset();
      if (!rules::matches(rest, card.listing)) return true;
      for (const auto& number : card.phones) {
        if (!rules::phone_matches(*filter.phone, number)) continue;
        take(path, card.listing);
        found.back().phone = number;
        break;
      }
    } else if (rules::matches(filter, card.listing)) {
      take(path, card.listing);
    }
    return found.size() < limit;
  });
  return found;
}

std::size_t VcardSource::size() const { return index_->size(); }

std::uint64_t VcardSource::changes_seen() const { return index_->changes(); }

bool VcardSource::wait_until_read(std::chrono::milliseconds limit) const { return index_->wait_until_read(limit); }

std::string VcardSource::still_reading() const {
  if (index_->wait_until_read(std::chrono::milliseconds(0))) return {};
  return fmt::format("{}: still reading the address book ({} cards so far)", name_, index_->size());
}

}  // namespace dovetrace::directory
