#include "smarttag/matcher/matcher_cache_p.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/regular_file.h"

namespace dovetrace::smarttag {

MatcherCache MatcherCache::user_default() {
  MatcherCache cache;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    cache.folder = std::filesystem::path(xdg) / "quorvel";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache.folder = std::filesystem::path(home) / ".cache" / "quorvel";
  }
  return cache;
}

namespace detail {
namespace {

// File layout, little-endian as the machine that wrote it (the library's own bytes are tied to the
// platform anyway): magic, key, base key, from, end, automaton size, automaton digest, automaton.
constexpr std::string_view kMagic = "DTCOMP01";
constexpr std::size_t kHeaderSize = 8 + 16 + 16 + 8 + 8 + 8 + 16;
// A compiled dictionary of millions of names stays far below this; anything larger is not ours.
constexpr std::uint64_t kMaxAutomaton = std::uint64_t{1} << 31;
constexpr std::string_view kLatestName = "companies-latest";

std::string hex(const Key& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : key) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::filesystem::path set_path(const MatcherCache& cache, const Key& key) {
  return cache.folder / ("companies-" + hex(key) + ".db");
}

Key digest(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  Key key;
  std::memcpy(key.data(), canonical.digest, key.size());
  return key;
}

void put(std::string& out, std::uint64_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }
void put(std::string& out, const Key& key) { out.append(reinterpret_cast<const char*>(key.data()), key.size()); }
std::uint64_t get_u64(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}
Key get_key(std::string_view bytes, std::size_t at) {
  Key key;
  std::memcpy(key.data(), bytes.data() + at, key.size());
  return key;
}

// Someone else's file in the cache could carry any bytes; only the user's own, writable by no one
// else, is read.
bool trusted(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The whole file, or nothing when it is missing, not trusted or larger than `limit`.
std::optional<std::string> read_trusted(const std::filesystem::path& path, std::uint64_t limit) {
  struct stat folder_info {};
  if (::stat(path.parent_path().c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode) || !trusted(folder_info))
    return std::nullopt;
  // Without waiting: a FIFO planted here must not hold the recognizer in open().
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && trusted(info) &&
      static_cast<std::uint64_t>(info.st_size) <= limit) {
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (done == content.size()) bytes = std::move(content);
  }
  ::close(fd);
  return bytes;
}

// A file's bytes in pages of our own (page-aligned, as the automaton's words need): a mapping of the
// file itself would follow what another program does to it in place (a truncation faults on access,
// an overwrite changes what was checked), and a recognizer lives as long as a word processor's session.
struct PrivateCopy {
  char* data = nullptr;
  std::size_t size = 0;
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  PrivateCopy() = default;
  ~PrivateCopy() {
    if (data != nullptr) ::munmap(data, size);
  }
};

std::shared_ptr<PrivateCopy> copy_trusted(const std::filesystem::path& path, std::uint64_t limit) {
  struct stat folder_info {};
  if (::stat(path.parent_path().c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode) || !trusted(folder_info))
    return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::shared_ptr<PrivateCopy> copy;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && trusted(info) && info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) <= limit) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data != MAP_FAILED) {
      copy = std::make_shared<PrivateCopy>();
      copy->data = static_cast<char*>(data);
      copy->size = size;
      std::size_t done = 0;
      while (done < size) {
        const ssize_t got = ::read(fd, copy->data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      if (done != size) copy.reset();  // cut short meanwhile: not the file that was measured
      else ::mprotect(copy->data, size, PROT_READ);
    }
  }
  ::close(fd);
  return copy;
}

bool make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::create_directories(folder, error)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  }
  return !error && std::filesystem::is_directory(folder, error);
}

// The file written new rather than over the old one, so that it is the user's alone again even if
// the old one had other owners or permissions (which made it unreadable for us).
void replace_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  // Unflushed: every file here is checked against its digest when read, and made again when it fails.
  files::write_file_atomically(path, bytes, 0600, std::nullopt, files::Durability::unflushed);
}

bool is_set_file(std::string_view name) { return name.starts_with("companies-") && name.ends_with(".db"); }
bool is_names_file(std::string_view name) { return name.starts_with("names-") && name.ends_with(".list"); }

// Each change of a large dictionary writes a names list and a compiled set of megabytes: of each
// kind only the files just written are kept, and the newest one before them, which a process that
// started before the write may be about to read. Temporary files that a killed writer left go too.
void keep_newest(const MatcherCache& cache, bool (*kind)(std::string_view),
                 const std::vector<std::filesystem::path>& keep) {
  files::remove_stale_temporaries(cache.folder, [](std::string_view name) {
    return name.starts_with(".companies-") || name.starts_with(".names-");
  });
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> others;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(cache.folder, error)) {
    if (!kind(item.path().filename().string()) || std::find(keep.begin(), keep.end(), item.path()) != keep.end())
      continue;
    std::error_code ignored;
    const auto written = item.last_write_time(ignored);
    if (!ignored) others.emplace_back(written, item.path());
  }
  std::sort(others.begin(), others.end(), std::greater<>());
  for (std::size_t i = 1; i < others.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(others[i].second, ignored);
  }
}

}  // namespace

struct DictionaryKeys::State {
  XXH3_state_t* hash = XXH3_createState();
  ~State() { XXH3_freeState(hash); }
};

DictionaryKeys::DictionaryKeys(std::string_view library) : state_(std::make_unique<State>()) {
  if (state_->hash == nullptr) throw std::bad_alloc();
  XXH3_128bits_reset(state_->hash);
  add(kMagic);
  add(library);
}

DictionaryKeys::~DictionaryKeys() = default;

void DictionaryKeys::add(std::string_view entry) {
  // Each entry with its length first, so that no two lists of entries give the same stream.
  const std::uint64_t size = entry.size();
  XXH3_128bits_update(state_->hash, &size, sizeof size);
  XXH3_128bits_update(state_->hash, entry.data(), entry.size());
}

Key DictionaryKeys::key() const {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->hash));
  Key key;
  std::memcpy(key.data(), canonical.digest, key.size());
  return key;
}

std::optional<CachedSet> read_cached_set(const MatcherCache& cache, const Key& key) {
  if (cache.folder.empty()) return std::nullopt;
  // Checked and used in a copy of our own, which nothing done to the file later reaches.
  const auto copy = copy_trusted(set_path(cache, key), kHeaderSize + kMaxAutomaton);
  if (!copy || copy->size < kHeaderSize) return std::nullopt;
  const std::string_view file(copy->data, copy->size);
  if (file.substr(0, kMagic.size()) != kMagic || get_key(file, 8) != key) return std::nullopt;
  CachedSet set;
  set.base = get_key(file, 24);
  const std::uint64_t from = get_u64(file, 40), end = get_u64(file, 48), size = get_u64(file, 56);
  if (from > end || end == 0 || size != file.size() - kHeaderSize) return std::nullopt;
  const std::string_view automaton = file.substr(kHeaderSize);
  if (digest(automaton) != get_key(file, 64)) return std::nullopt;
  set.from = static_cast<std::size_t>(from);
  set.end = static_cast<std::size_t>(end);
  set.automaton = automaton;
  set.storage = copy;
  return set;
}

void write_cached_set(const MatcherCache& cache, const Key& key, const CachedSet& set) {
  if (cache.folder.empty() || !make_private_folder(cache.folder)) return;
  std::string file;
  file.reserve(kHeaderSize + set.automaton.size());
  file.append(kMagic);
  put(file, key);
  put(file, set.base);
  put(file, std::uint64_t{set.from});
  put(file, std::uint64_t{set.end});
  put(file, std::uint64_t{set.automaton.size()});
  put(file, digest(set.automaton));
  file.append(set.automaton);
  const auto path = set_path(cache, key);
  try {
    replace_private_file(path, file);
  } catch (const std::exception&) {
    return;  // a full disk or a read-only home: the dictionary is compiled again next time
  }
  // Recent additions are read with the main set they extend.
  std::vector<std::filesystem::path> keep{path};
  if (set.from > 0) keep.push_back(set_path(cache, set.base));
  keep_newest(cache, is_set_file, keep);
}

std::optional<LatestSet> read_latest_set(const MatcherCache& cache) {
  if (cache.folder.empty()) return std::nullopt;
  const auto bytes = read_trusted(cache.folder / kLatestName, 64);
  if (!bytes || bytes->size() != kMagic.size() + 8 + 16 || !bytes->starts_with(kMagic)) return std::nullopt;
  return LatestSet{static_cast<std::size_t>(get_u64(*bytes, kMagic.size())), get_key(*bytes, kMagic.size() + 8)};
}

void write_latest_set(const MatcherCache& cache, const LatestSet& latest) {
  if (cache.folder.empty() || !make_private_folder(cache.folder)) return;
  std::string file(kMagic);
  put(file, std::uint64_t{latest.end});
  put(file, latest.key);
  try {
    replace_private_file(cache.folder / kLatestName, file);
  } catch (const std::exception&) {
  }
}

}  // namespace detail

namespace {

constexpr std::string_view kNamesMagic = "DTNAME01";

std::filesystem::path names_path(const MatcherCache& cache, const FileDigest& file) {
  detail::Key key;
  std::memcpy(key.data(), file.bytes.data(), key.size());
  return cache.folder / ("names-" + detail::hex(key) + ".list");
}

}  // namespace

// Layout: magic, name count, each name as its byte length and bytes, then the digest of all that
// came before. Every length is checked against what is left, so a damaged file is refused whole.
std::optional<FileDigest> file_digest(const std::filesystem::path& path, std::uint64_t max_size) {
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) return std::nullopt;
  std::optional<FileDigest> digest;
  try {
    files::RegularFile file(path, max_size);
    XXH3_128bits_reset(state);
    file.read_pieces([&](std::string_view piece) { XXH3_128bits_update(state, piece.data(), piece.size()); });
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state));
    digest.emplace();
    std::memcpy(digest->bytes.data(), canonical.digest, digest->bytes.size());
  } catch (const files::ReadError&) {
  }
  XXH3_freeState(state);
  return digest;
}

std::optional<std::vector<std::string>> cached_names(const MatcherCache& cache, const FileDigest& file_bytes) {
  if (cache.folder.empty()) return std::nullopt;
  const auto bytes = detail::read_trusted(names_path(cache, file_bytes), detail::kMaxAutomaton);
  if (!bytes || bytes->size() < kNamesMagic.size() + 8 + 16 || !bytes->starts_with(kNamesMagic)) return std::nullopt;
  const std::string_view file(*bytes);
  const std::string_view body = file.substr(0, file.size() - 16);
  if (detail::digest(body) != detail::get_key(file, body.size())) return std::nullopt;
  const std::uint64_t count = detail::get_u64(body, kNamesMagic.size());
  if (count > body.size() / 8) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  std::size_t at = kNamesMagic.size() + 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (body.size() - at < 8) return std::nullopt;
    const std::uint64_t length = detail::get_u64(body, at);
    at += 8;
    if (length > body.size() - at) return std::nullopt;
    names.emplace_back(body.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  if (at != body.size()) return std::nullopt;
  return names;
}

void cache_names(const MatcherCache& cache, const FileDigest& file_bytes, const std::vector<std::string>& names) {
  if (cache.folder.empty() || names.size() < cache.min_entries || !detail::make_private_folder(cache.folder)) return;
  std::string file(kNamesMagic);
  detail::put(file, std::uint64_t{names.size()});
  for (const auto& name : names) {
    detail::put(file, std::uint64_t{name.size()});
    file += name;
  }
  detail::put(file, detail::digest(file));
  const auto path = names_path(cache, file_bytes);
  try {
    detail::replace_private_file(path, file);
  } catch (const std::exception&) {
    return;
  }
  detail::keep_newest(cache, detail::is_names_file, {path});
}

}  // namespace dovetrace::smarttag
