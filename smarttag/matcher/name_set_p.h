#pragma once

// The compiled form of a run of dictionary entries: an Aho-Corasick automaton over the upper-cased
// bytes of the names, with the tables that turn its hits into entries. Everything is a handful of
// flat arrays in one block of bytes, so a set is cached by writing that block and loaded by mapping
// it; only the matcher uses this.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dovetrace::smarttag::detail {

class NameSet {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // A dense cell holds its next state in these bits, and the top bit when that state ends a pattern.
  static constexpr std::uint32_t kStateMask = 0x7FFFFFFFu;

  // Entries [first_index, first_index + entries.size()) of a dictionary. Empty entries are passed
  // over; entries that upper-case alike share one pattern.
  [[nodiscard]] static std::shared_ptr<const NameSet> build(std::span<const std::string> entries,
                                                            std::size_t first_index);
  // A set from bytes that serialize() wrote, viewed in place (`storage` keeps them alive), or
  // nothing when they are not one: every index is checked, so damaged bytes cannot make a scan read
  // outside the arrays or loop. Entries beyond `entry_count` are refused too.
  [[nodiscard]] static std::shared_ptr<const NameSet> load(std::string_view bytes, std::shared_ptr<const void> storage,
                                                           std::size_t entry_count);
  // The set as one block of bytes (what load() reads).
  [[nodiscard]] std::string_view bytes() const { return bytes_; }

  // Calls on_hit(pattern, end) for every occurrence of every pattern in upper_case_latin1(text), by
  // increasing end (a byte offset just past the hit), longer patterns first at one end. ASCII
  // letters are folded by the symbols; Latin-1 small letters (U+00E0..U+00FE, encoded C3 A0..C3 BE)
  // by their second byte, by the symbols too when no name holds such a byte outside such a pair,
  // otherwise here, unless the text is upper-cased already (`upper_cased`). U+00FF is
  // the one letter whose capital changes its first byte: a text that holds it must come upper-cased.
  template <bool upper_cased = false, class OnHit>
  void scan(std::string_view text, OnHit&& on_hit) const {
    if (upper_cased || folds_latin1_)
      run<false>(text, on_hit);
    else
      run<true>(text, on_hit);
  }

  [[nodiscard]] std::uint32_t pattern_count() const { return patterns_; }
  [[nodiscard]] std::uint32_t pattern_bytes(std::uint32_t pattern) const { return pattern_bytes_[pattern]; }
  [[nodiscard]] std::uint32_t pattern_units(std::uint32_t pattern) const { return pattern_units_[pattern]; }
  // The entries (dictionary indexes, increasing) whose upper-cased name is this pattern.
  [[nodiscard]] std::span<const std::uint32_t> entries_of(std::uint32_t pattern) const {
    return {entry_list_ + entries_begin_[pattern], entries_begin_[pattern + 1] - entries_begin_[pattern]};
  }
  [[nodiscard]] std::uint32_t state_count() const { return states_; }

  NameSet(const NameSet&) = delete;
  NameSet& operator=(const NameSet&) = delete;
  NameSet() = default;

 private:
  // The scan; `fold_pairs` folds Latin-1 small letters by looking at the byte before, where the
  // symbols do not fold them already.
  template <bool fold_pairs, class OnHit>
  void run(std::string_view text, OnHit& on_hit) const {
    // The arrays in locals: the callback could otherwise make the compiler load them again for
    // every byte.
    const std::uint8_t* const class_of = class_of_;
    const std::uint32_t* const dense = dense_;
    const std::uint32_t* const child_begin = child_begin_;
    const std::uint32_t* const fail = fail_;
    const std::uint32_t* const output = output_;
    const std::uint32_t* const next_hit = next_hit_;
    const std::uint8_t* const label = label_;
    const std::uint32_t dense_states = dense_states_;
    const int row_shift = std::countr_zero(classes_);  // rows are a power of two long
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const auto report = [&](std::uint32_t hit, std::size_t end) {
      for (; hit != 0; hit = next_hit[hit - 1]) on_hit(hit - 1, end);
    };
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < size; ++i) {
      unsigned byte = bytes[i];
      if constexpr (fold_pairs) {
        if (i > 0 && bytes[i - 1] == 0xC3 && byte >= 0xA0 && byte <= 0xBE && byte != 0xB7) [[unlikely]]
          byte -= 0x20;
      }
      const std::uint8_t symbol = class_of[byte];
      for (;;) {
        if (state < dense_states) {
          // The cell says whether its state ends a pattern: most steps then read nothing else.
          const std::uint32_t cell = dense[(std::size_t{state} << row_shift) + symbol];
          state = cell & kStateMask;
          if (cell != state) [[unlikely]]
            report(output[state], i + 1);
          break;
        }
        // Children of a state are consecutive states; their labels say which symbol leads there.
        std::uint32_t child = child_begin[state];
        const std::uint32_t end = child_begin[state + 1];
        while (child < end && label[child] != symbol) ++child;
        if (child < end) {
          state = child;
          if (output[state] != 0) [[unlikely]]
            report(output[state], i + 1);
          break;
        }
        state = fail[state];
      }
    }
  }

  // Points the arrays into bytes_; false when the sizes do not add up.
  bool view(std::string_view bytes);
  bool valid(std::size_t entry_count) const;

  std::shared_ptr<const void> storage_;
  std::string_view bytes_;

  std::uint32_t states_ = 0, dense_states_ = 0, classes_ = 0, patterns_ = 0, entries_ = 0;
  bool folds_latin1_ = false;  // the symbols of Latin-1 small letters' second bytes are their capitals'
  const std::uint32_t* dense_ = nullptr;          // dense_states_ rows of classes_ (a power of two) cells
  const std::uint32_t* child_begin_ = nullptr;    // states_ + 1
  const std::uint32_t* fail_ = nullptr;           // states_
  // Hits as a pattern plus one, 0 for none: a state's nearest pattern on its fail chain, and after a
  // pattern the next shorter one there. A hit names its pattern without a search.
  const std::uint32_t* output_ = nullptr;         // states_
  const std::uint32_t* next_hit_ = nullptr;       // patterns_
  const std::uint32_t* pattern_bytes_ = nullptr;  // patterns_
  const std::uint32_t* pattern_units_ = nullptr;  // patterns_
  const std::uint32_t* entries_begin_ = nullptr;  // patterns_ + 1, into entry_list_
  const std::uint32_t* entry_list_ = nullptr;     // entries_
  const std::uint8_t* label_ = nullptr;           // states_: the symbol on the edge into a state
  const std::uint8_t* class_of_ = nullptr;        // 256: the symbol of a byte
};

}  // namespace dovetrace::smarttag::detail
