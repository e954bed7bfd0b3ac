#include "smarttag/people_and_places/word_lists_p.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "smarttag/people_and_places/words_p.h"

namespace dovetrace::smarttag {
namespace {

// `word` with ASCII capitals and the accented Latin capitals of U+00C0..U+00DE made small.
std::string folded(std::string_view word) {
  std::string out(word);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (scan::is_upper(out[i])) {
      out[i] = static_cast<char>(out[i] - 'A' + 'a');
    } else if (static_cast<unsigned char>(out[i]) == 0xC3 && i + 1 < out.size()) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

// Lines of a list, without a trailing CR, empty lines and "#" comments left out.
template <typename Each>
void for_each_line(std::string_view data, Each&& each) {
  for (std::size_t from = 0; from < data.size();) {
    const auto end = std::min(data.find('\n', from), data.size());
    std::string_view line = data.substr(from, end - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && line[0] != '#') each(line);
    from = end + 1;
  }
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const auto tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
    if (tab == std::string_view::npos) return out;
    from = tab + 1;
  }
}

// A sorted table of folded keys with a value each; the keys live in one block of text.
class Table {
 public:
  void add(std::string_view key, std::int64_t value) {
    if (key.empty()) return;
    offsets_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(key.size()), value});
    text_ += folded(key);
  }
  void finish() {
    text_.shrink_to_fit();
    std::stable_sort(offsets_.begin(), offsets_.end(),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    // The first of equal keys stays: the most frequent, for a list in rank order.
    offsets_.erase(std::unique(offsets_.begin(), offsets_.end(),
                               [&](const Entry& a, const Entry& b) { return key(a) == key(b); }),
                   offsets_.end());
    offsets_.shrink_to_fit();
  }
  // The value of `word`, or 0.
  [[nodiscard]] std::int64_t find(std::string_view word) const {
    if (word.empty() || word.size() > scan::kLongestWord) return 0;
    const std::string wanted = folded(word);
    const auto at = std::lower_bound(offsets_.begin(), offsets_.end(), std::string_view(wanted),
                                     [&](const Entry& e, std::string_view w) { return key(e) < w; });
    return at != offsets_.end() && key(*at) == wanted ? at->value : 0;
  }
  [[nodiscard]] std::size_t bytes() const { return text_.capacity() + offsets_.capacity() * sizeof(Entry); }

 private:
  struct Entry {
    std::uint32_t offset, size;
    std::int64_t value;
  };
  [[nodiscard]] std::string_view key(const Entry& e) const { return std::string_view(text_).substr(e.offset, e.size); }
  std::string text_;
  std::vector<Entry> offsets_;
};

const Table& given_names() {
  static const Table table = [] {
    Table t;
    for_each_line(kGivenNamesData, [&](std::string_view line) {
      const auto parts = fields(line);
      std::int64_t births = 0;
      if (parts.size() >= 2) std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), births);
      t.add(parts[0], std::max<std::int64_t>(births, 1));
    });
    for_each_line(kExtraGivenNamesData, [&](std::string_view line) { t.add(line, kCommonGivenName); });
    t.finish();
    return t;
  }();
  return table;
}

const Table& surnames() {
  static const Table table = [] {
    Table t;
    std::int64_t rank = 0;
    for_each_line(kSurnamesData, [&](std::string_view line) { t.add(line, ++rank); });
    t.finish();
    return t;
  }();
  return table;
}

const Table& everyday_words() {
  static const Table table = [] {
    Table t;
    for_each_line(kEverydayWordsData, [&](std::string_view line) { t.add(line, 1); });
    t.finish();
    return t;
  }();
  return table;
}

// Street types: 1 written after the name as a full word, 2 as an abbreviation, 4 before the name.
// Two-letter abbreviations that are more often something else (a state's code, "IS", "UN", "PR")
// are left out, but for the everyday ones.
constexpr auto kTwoLetterAbbreviations = scan::sorted(std::to_array<std::string_view>(
    {"av", "br", "ct", "cv", "dr", "ft", "hl", "ln", "mt", "pl", "pt", "rd", "sq", "st", "wy"}));

const Table& street_types() {
  static const Table table = [] {
    std::vector<std::pair<std::string, std::int64_t>> kinds;
    const auto mark = [&](std::string_view word, std::int64_t kind) {
      if (word.empty()) return;
      const auto key = folded(word);
      if (key.size() == 2 && kind == 2 && !scan::listed(kTwoLetterAbbreviations, key)) return;
      kinds.emplace_back(key, kind);
    };
    for_each_line(kUspsSuffixesData, [&](std::string_view line) {
      const auto parts = fields(line);
      mark(parts[0], 1);
      if (parts.size() > 1 && parts[1] != parts[0]) mark(parts[1], 2);
      if (parts.size() > 2) {
        std::string_view rest = parts[2];
        while (!rest.empty()) {
          const auto space = std::min(rest.find(' '), rest.size());
          // A variant as long as the full name is a spelling of it, a shorter one an abbreviation.
          mark(rest.substr(0, space), space >= parts[0].size() - 1 ? 1 : 2);
          rest.remove_prefix(std::min(space + 1, rest.size()));
        }
      }
    });
    for_each_line(kCanadaStreetTypesData, [&](std::string_view line) {
      const auto parts = fields(line);
      if (parts.size() < 3) return;
      const bool before = parts[2] == "before";
      mark(parts[0], before ? 4 : 1);
      if (parts[1] != parts[0]) mark(parts[1], before ? 4 : 2);
    });
    std::sort(kinds.begin(), kinds.end());
    Table t;
    for (std::size_t i = 0; i < kinds.size();) {
      std::int64_t all = 0;
      std::size_t j = i;
      for (; j < kinds.size() && kinds[j].first == kinds[i].first; ++j) all |= kinds[j].second;
      t.add(kinds[i].first, all);
      i = j;
    }
    t.finish();
    return t;
  }();
  return table;
}

}  // namespace

std::int64_t given_name_births(std::string_view word) { return given_names().find(word); }
std::int32_t surname_rank(std::string_view word) { return static_cast<std::int32_t>(surnames().find(word)); }
bool is_everyday_word(std::string_view word) { return everyday_words().find(word) != 0; }
bool is_listed_street_suffix(std::string_view word) { return (street_types().find(word) & 3) != 0; }
bool is_listed_street_abbreviation(std::string_view word) {
  const auto kind = street_types().find(word);
  return (kind & 2) != 0 && (kind & 1) == 0;
}
bool is_listed_french_street_type(std::string_view word) { return (street_types().find(word) & 4) != 0; }

std::size_t word_tables_bytes() {
  return given_names().bytes() + surnames().bytes() + everyday_words().bytes() + street_types().bytes();
}

}  // namespace dovetrace::smarttag
