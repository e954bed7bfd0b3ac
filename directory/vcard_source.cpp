#include "directory/vcard_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

namespace dovetrace::directory {
namespace {

namespace fs = std::filesystem;

// A card bigger than this is no contact (a photo can be large, but not this large): left out.
constexpr std::uintmax_t kLargestCard = 4 * 1024 * 1024;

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

// The cards by file, kept current by a thread that reads inotify's events.
class VcardSource::Index {
 public:
  explicit Index(fs::path folder) : folder_(std::move(folder)) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      if (inotify_ >= 0) close(inotify_);
      throw std::runtime_error("cannot watch the address book: " + std::string(std::strerror(errno)));
    }
    {
      std::unique_lock lock(mutex_);
      open_folder();
    }
    watcher_ = std::thread([this] { watch(); });
  }

  ~Index() {
    const char stop = 1;
    (void)!write(stop_[1], &stop, 1);
    watcher_.join();
    close(stop_[0]);
    close(stop_[1]);
    close(inotify_);
  }

  // Visits the cards, or only those of one last name (folded) when `last` is not empty, until
  // `visit` returns false.
  template <class Visit>
  void each(const std::string& last, Visit visit) {
    std::shared_lock lock(mutex_);
    if (!watched_root_) {
      // The folder was missing; look again, since it may have been made since.
      lock.unlock();
      {
        std::unique_lock write(mutex_);
        if (!watched_root_) open_folder();
      }
      lock.lock();
    }
    if (!last.empty()) {
      const auto named = by_last_.find(last);
      if (named == by_last_.end()) return;
      for (const auto& path : named->second)
        if (!visit(cards_.at(path))) return;
      return;
    }
    for (const auto& [path, card] : cards_)
      if (!visit(card)) return;
  }

  [[nodiscard]] std::size_t size() const {
    std::shared_lock lock(mutex_);
    return cards_.size();
  }
  [[nodiscard]] std::uint64_t changes() const { return changes_.load(); }

 private:
  // Called with the lock held: watches the folder and its collections and reads every card.
  void open_folder() {
    if (!fs::is_directory(folder_)) return;
    watch_folder(folder_);
    watched_root_ = true;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      if (entry.is_directory(error) && entry.path().filename().string()[0] != '.') {
        watch_folder(entry.path());
        read_folder(entry.path());
      }
    }
    read_folder(folder_);
  }

  void watch_folder(const fs::path& folder) {
    const int wd = inotify_add_watch(inotify_, folder.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                         IN_DELETE_SELF | IN_ONLYDIR);
    if (wd >= 0) folders_[wd] = folder;
  }

  void read_folder(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (is_card_file(entry.path())) read_card(entry.path());
  }

  void read_card(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    std::optional<Card> card;
    if (!error && size <= kLargestCard) {
      std::string text(static_cast<std::size_t>(size), '\0');
      std::ifstream in(path, std::ios::binary);
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(in.gcount()));
      card = read_vcard(text);
    }
    forget_card(path.string());
    if (card) {
      by_last_[rules::folded(card->listing.last)].insert(path.string());
      cards_[path.string()] = std::move(*card);
    }
  }

  void forget_card(const std::string& path) {
    const auto found = cards_.find(path);
    if (found == cards_.end()) return;
    const auto named = by_last_.find(rules::folded(found->second.listing.last));
    if (named != by_last_.end()) {
      named->second.erase(path);
      if (named->second.empty()) by_last_.erase(named);
    }
    cards_.erase(found);
  }

  void forget_folder(const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    std::vector<std::string> gone;
    for (const auto& [path, card] : cards_)
      if (path.starts_with(prefix)) gone.push_back(path);
    for (const auto& path : gone) forget_card(path);
  }

  void watch() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd ready[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents) return;
      const ssize_t got = read(inotify_, buffer, sizeof buffer);
      if (got <= 0) continue;
      std::unique_lock lock(mutex_);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        take(*event);
      }
      ++changes_;
    }
  }

  void take(const inotify_event& event) {
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return;
    if (event.mask & (IN_DELETE_SELF | IN_IGNORED)) {
      forget_folder(folder->second);
      if (folder->second == folder_) watched_root_ = false;
      folders_.erase(folder);
      return;
    }
    if (event.len == 0) return;
    const fs::path path = folder->second / event.name;
    if (event.mask & IN_ISDIR) {
      if (folder->second == folder_ && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.name[0] != '.') {
        watch_folder(path);
        read_folder(path);
      } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        forget_folder(path);
      }
      return;
    }
    if (!is_card_file(path)) return;
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) forget_card(path.string());
    else if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) read_card(path);
  }

  fs::path folder_;
  int inotify_ = -1;
  int stop_[2] = {-1, -1};
  mutable std::shared_mutex mutex_;
  bool watched_root_ = false;
  std::map<int, fs::path> folders_;
  std::map<std::string, Card> cards_;  // by path: the order of answers does not depend on when cards came
  std::unordered_map<std::string, std::set<std::string>> by_last_;  // paths by folded last name
  std::atomic<std::uint64_t> changes_{0};
  std::thread watcher_;
};

VcardSource::VcardSource(std::filesystem::path folder)
    : name_("vcard:" + folder.string()), index_(std::make_unique<Index>(std::move(folder))) {}

VcardSource::~VcardSource() = default;

std::vector<Listing> VcardSource::find(const ListingFilter& filter, std::size_t limit) const {
  std::vector<Listing> found;
  if (limit == 0) return found;
  // An exact last name, as most look-ups give, goes straight to its cards.
  index_->each(rules::folded(filter.last_equal), [&](const Card& card) {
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
        found.push_back(card.listing);
        found.back().phone = number;
        break;
      }
    } else if (rules::matches(filter, card.listing)) {
      found.push_back(card.listing);
    }
    return found.size() < limit;
  });
  return found;
}

std::size_t VcardSource::size() const { return index_->size(); }

std::uint64_t VcardSource::changes_seen() const { return index_->changes(); }

}  // namespace dovetrace::directory
