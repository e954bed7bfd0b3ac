#include "smarttag/people_and_places/word_lists_p.h"

#include <algorithm>
#include <array>
#include <bit>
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

// Folds `word` into `out` (at least kLongestWord bytes); false when it is longer.
bool fold_into(std::string_view word, char* out) {
  if (word.size() > scan::kLongestWord) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (scan::is_upper(c)) {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < word.size()) {
      out[i] = c;
      const auto next = static_cast<unsigned char>(word[++i]);
      c = static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20 : next);
    }
    out[i] = c;
  }
  return true;
}

// FNV-1a with a final mix, never 0 (the mark of an empty slot).
std::uint64_t hash_of(std::string_view key) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h == 0 ? 1 : h;
}

// Two-letter street abbreviations that are more often something else (a state's code, "IS", "UN",
// "PR") are left out, but for the everyday ones.
constexpr auto kTwoLetterAbbreviations = scan::sorted(std::to_array<std::string_view>(
    {"av", "br", "ct", "cv", "dr", "ft", "hl", "ln", "mt", "pl", "pt", "rd", "sq", "st", "wy"}));

// What the lists say of every word they hold, in an open-addressing hash table keyed by the 64-bit
// hash of the folded word: a lookup reads one slot, about one cache line, whatever the lists' size,
// and one lookup answers every question about a word. Two words of one hash (a chance of about one
// in 2^64 for a word looked up) would share their facts; no key text is kept.
class Table {
 public:
  enum class Lists { streets, all };
  // The street types alone, or every list: finding a street address needs only the first, which
  // are a few hundred words, where the names are a hundred thousand.
  explicit Table(Lists lists) {
    if (lists == Lists::all) add_names();
    add_street_types();
  }

  // The facts of `word`, all empty when no list holds it.
  [[nodiscard]] const WordFacts& find(std::string_view word) const {
    static constexpr WordFacts kNone{};
    char buffer[scan::kLongestWord];
    if (word.empty() || !fold_into(word, buffer)) return kNone;
    const auto& slot = slots_[position(hash_of(std::string_view(buffer, word.size())))];
    return slot.hash == 0 ? kNone : slot.facts;
  }
  [[nodiscard]] std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  void add_names() {
    // Sized for every line at once: growing on the way copies the table at each doubling.
    std::size_t lines = 0;
    for (const std::string_view data :
         {kGivenNamesData, kExtraGivenNamesData, kSurnamesData, kEverydayWordsData, kNotPeopleData})
      lines += static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 1;
    slots_.resize(std::bit_ceil(2 * lines + 4096));
    for_each_line(kGivenNamesData, [&](std::string_view line) {
      const auto parts = fields(line);
      std::int64_t births = 0;
      if (parts.size() >= 2) std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), births);
      if (auto* facts = at(parts[0]))
        facts->births = static_cast<std::int32_t>(std::clamp<std::int64_t>(births, 1, INT32_MAX));
    });
    for_each_line(kExtraGivenNamesData, [&](std::string_view line) {
      if (auto* facts = at(line)) facts->births = std::max<std::int32_t>(facts->births, kCommonGivenName);
    });
    std::int32_t rank = 0;
    for_each_line(kSurnamesData, [&](std::string_view line) {
      ++rank;
      auto* facts = at(line);
      if (facts && facts->surname_rank == 0) facts->surname_rank = rank;  // the first is the most frequent
    });
    for_each_line(kEverydayWordsData, [&](std::string_view line) {
      if (auto* facts = at(line)) facts->kinds |= WordFacts::kEveryday;
    });
    for_each_line(kNotPeopleData, [&](std::string_view line) {
      if (auto* facts = at(line)) facts->kinds |= WordFacts::kNotPerson;
    });
  }

  void add_street_types() {
    const auto mark = [&](std::string_view word, std::uint8_t kind) {
      if (word.size() == 2 && kind == WordFacts::kAbbreviation && !scan::listed(kTwoLetterAbbreviations, folded(word)))
        return;
      if (auto* facts = at(word)) facts->kinds |= kind;
    };
    for_each_line(kUspsSuffixesData, [&](std::string_view line) {
      const auto parts = fields(line);
      mark(parts[0], WordFacts::kSuffix);
      if (parts.size() > 1 && parts[1] != parts[0]) mark(parts[1], WordFacts::kAbbreviation);
      if (parts.size() > 2) {
        std::string_view rest = parts[2];
        while (!rest.empty()) {
          const auto space = std::min(rest.find(' '), rest.size());
          // A variant about as long as the full name is a spelling of it, a shorter one an abbreviation.
          mark(rest.substr(0, space), space + 1 >= parts[0].size() ? WordFacts::kSuffix : WordFacts::kAbbreviation);
          rest.remove_prefix(std::min(space + 1, rest.size()));
        }
      }
    });
    for_each_line(kCanadaStreetTypesData, [&](std::string_view line) {
      const auto parts = fields(line);
      if (parts.size() < 3) return;
      const bool before = parts[2] == "before";
      mark(parts[0], before ? WordFacts::kFrench : WordFacts::kSuffix);
      if (parts[1] != parts[0]) mark(parts[1], before ? WordFacts::kFrench : WordFacts::kAbbreviation);
    });
  }

  struct Slot {
    std::uint64_t hash = 0;  // 0: empty
    WordFacts facts;
  };

  // The facts of `word`, made when new; null for no word. The table stays at most half full.
  WordFacts* at(std::string_view word) {
    if (word.empty() || word.size() > scan::kLongestWord) return nullptr;
    const auto hash = hash_of(folded(word));
    if ((count_ + 1) * 2 > slots_.size()) grow();
    auto& slot = slots_[position(hash)];
    if (slot.hash == 0) {
      slot.hash = hash;
      ++count_;
    }
    return &slot.facts;
  }
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 1024));
    old.swap(slots_);
    for (const auto& slot : old)
      if (slot.hash != 0) slots_[position(slot.hash)] = slot;
  }
  // Where the slot of `hash` is, or the empty one where it would go.
  [[nodiscard]] std::size_t position(std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = (hash >> 20) & mask;; at = (at + 1) & mask)
      if (slots_[at].hash == 0 || slots_[at].hash == hash) return at;
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

const Table& table() {
  static const Table made(Table::Lists::all);
  return made;
}

const Table& street_table() {
  static const Table made(Table::Lists::streets);
  return made;
}

}  // namespace

const WordFacts& facts_of(std::string_view word) { return table().find(word); }
std::int64_t given_name_births(std::string_view word) { return facts_of(word).births; }
std::int32_t surname_rank(std::string_view word) { return facts_of(word).surname_rank; }
bool is_everyday_word(std::string_view word) { return (facts_of(word).kinds & WordFacts::kEveryday) != 0; }
bool is_listed_street_suffix(std::string_view word) {
  return (street_table().find(word).kinds & (WordFacts::kSuffix | WordFacts::kAbbreviation)) != 0;
}
bool is_listed_street_abbreviation(std::string_view word) {
  const auto kinds = street_table().find(word).kinds;
  return (kinds & WordFacts::kAbbreviation) != 0 && (kinds & WordFacts::kSuffix) == 0;
}
bool is_listed_french_street_type(std::string_view word) {
  return (street_table().find(word).kinds & WordFacts::kFrench) != 0;
}
std::size_t word_tables_bytes() { return table().bytes() + street_table().bytes(); }

}  // namespace dovetrace::smarttag
