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

std::uint64_t hash_of(std::string_view key) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// Two-letter street abbreviations that are more often something else (a state's code, "IS", "UN",
// "PR") are left out, but for the everyday ones.
constexpr auto kTwoLetterAbbreviations = scan::sorted(std::to_array<std::string_view>(
    {"av", "br", "ct", "cv", "dr", "ft", "hl", "ln", "mt", "pl", "pt", "rd", "sq", "st", "wy"}));

// What the lists say of every word they hold, under its folded form, in one block of text found
// through an open-addressing hash index: a lookup costs one hash and about one compare, whatever
// the lists' size, and one lookup answers every question about a word.
class Table {
 public:
  Table() {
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
    text_.shrink_to_fit();
    entries_.shrink_to_fit();
  }

  // The facts of `word`, all empty when no list holds it.
  [[nodiscard]] const WordFacts& find(std::string_view word) const {
    static constexpr WordFacts kNone{};
    char buffer[scan::kLongestWord];
    if (word.empty() || !fold_into(word, buffer)) return kNone;
    const auto slot = slots_[position(std::string_view(buffer, word.size()))];
    return slot == 0 ? kNone : entries_[slot - 1].facts;
  }
  [[nodiscard]] std::size_t bytes() const {
    return text_.capacity() + entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(std::uint32_t);
  }

 private:
  struct Entry {
    std::uint32_t offset, size;
    WordFacts facts;
  };
  [[nodiscard]] std::string_view key(const Entry& e) const { return std::string_view(text_).substr(e.offset, e.size); }

  // The entry of `word`, made when it is new; null for no word. The index stays at most half full.
  WordFacts* at(std::string_view word) {
    if (word.empty() || word.size() > scan::kLongestWord) return nullptr;
    const std::string key_text = folded(word);
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    auto& slot = slots_[position(key_text)];
    if (slot == 0) {
      entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(key_text.size()), {}});
      text_ += key_text;
      slot = static_cast<std::uint32_t>(entries_.size());
    }
    return &entries_[slot - 1].facts;
  }
  void grow() {
    slots_.assign(std::max<std::size_t>(slots_.size() * 2, 1024), 0);
    for (std::uint32_t i = 0; i < entries_.size(); ++i) slots_[position(key(entries_[i]))] = i + 1;
  }
  // Where the slot holding `wanted` is, or the empty one where it would go.
  [[nodiscard]] std::size_t position(std::string_view wanted) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash_of(wanted) & mask;; at = (at + 1) & mask) {
      const auto slot = slots_[at];
      if (slot == 0 || key(entries_[slot - 1]) == wanted) return at;
    }
  }

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
};

const Table& table() {
  static const Table made;
  return made;
}

}  // namespace

const WordFacts& facts_of(std::string_view word) { return table().find(word); }
std::int64_t given_name_births(std::string_view word) { return facts_of(word).births; }
std::int32_t surname_rank(std::string_view word) { return facts_of(word).surname_rank; }
bool is_everyday_word(std::string_view word) { return (facts_of(word).kinds & WordFacts::kEveryday) != 0; }
bool is_listed_street_suffix(std::string_view word) {
  return (facts_of(word).kinds & (WordFacts::kSuffix | WordFacts::kAbbreviation)) != 0;
}
bool is_listed_street_abbreviation(std::string_view word) {
  const auto kinds = facts_of(word).kinds;
  return (kinds & WordFacts::kAbbreviation) != 0 && (kinds & WordFacts::kSuffix) == 0;
}
bool is_listed_french_street_type(std::string_view word) { return (facts_of(word).kinds & WordFacts::kFrench) != 0; }
std::size_t word_tables_bytes() { return table().bytes(); }

}  // namespace dovetrace::smarttag
