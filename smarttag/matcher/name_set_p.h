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
#include <utility>
#include <vector>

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

  // The same in two halves at once, for a text long enough to pay: a step waits for the one before
  // it (its state is an address), two independent chains of steps keep the processor busy in each
  // other's waits. The second half's hits wait in `later` (cleared first) until the first half's
  // are out.
  using Later = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // pattern, end
  template <bool upper_cased = false, class OnHit>
  void scan(std::string_view text, Later& later, OnHit&& on_hit) const {
    if (text.size() < kTwoChainBytes)
      scan<upper_cased>(text, on_hit);
    else if (upper_cased || folds_latin1_)
      run_halves<false>(text, later, on_hit);
    else
      run_halves<true>(text, later, on_hit);
  }
  // Texts shorter than this are scanned in one chain: stitching the halves would cost more.
  static constexpr std::size_t kTwoChainBytes = 128;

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
  // The arrays a step reads, copied into a local: the callback could otherwise make the compiler
  // load them again for every byte.
  struct Walk {
    const std::uint8_t* class_of;
    const std::uint32_t* dense;
    const std::uint32_t* child_begin;
    const std::uint32_t* fail;
    const std::uint32_t* output;
    const std::uint8_t* label;
    std::uint32_t dense_states;
    int row_shift;

    // One step over the byte at `at`: the next state, and in `hit` its hits (the nearest pattern
    // plus one; 0 for none). `fold_pairs` folds Latin-1 small letters by looking at the byte
    // before, where the symbols do not fold them already.
    template <bool fold_pairs>
    [[gnu::always_inline]] std::uint32_t step(std::uint32_t state, const unsigned char* bytes, std::size_t at,
                                              std::uint32_t& hit) const {
      unsigned byte = bytes[at];
      if constexpr (fold_pairs) {
        if (at > 0 && bytes[at - 1] == 0xC3 && byte >= 0xA0 && byte <= 0xBE && byte != 0xB7) [[unlikely]]
          byte -= 0x20;
      }
      const std::uint8_t symbol = class_of[byte];
      for (;;) {
        if (state < dense_states) {
          // The cell says whether its state ends a pattern: most steps then read nothing else.
          const std::uint32_t cell = dense[(std::size_t{state} << row_shift) + symbol];
          state = cell & kStateMask;
          hit = 0;
          if (cell != state) [[unlikely]]
            hit = output[state];
          return state;
        }
        // Children of a state are consecutive states; their labels say which symbol leads there.
        std::uint32_t child = child_begin[state];
        const std::uint32_t end = child_begin[state + 1];
        while (child < end && label[child] != symbol) ++child;
        if (child < end) {
          hit = output[child];
          return child;
        }
        state = fail[state];
      }
    }
  };
  [[nodiscard]] Walk walk() const {
    return {class_of_, dense_, child_begin_, fail_, output_, label_, dense_states_, row_shift_};
  }

  template <class OnHit>
  void report(std::uint32_t hit, std::size_t end, OnHit& on_hit) const {
    for (; hit != 0; hit = next_hit_[hit - 1]) on_hit(hit - 1, end);
  }

  template <bool fold_pairs, class OnHit>
  void run(std::string_view text, OnHit& on_hit) const {
    const Walk walk = this->walk();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::uint32_t hit;
      state = walk.step<fold_pairs>(state, bytes, i, hit);
      if (hit != 0) [[unlikely]]
        report(hit, i + 1, on_hit);
    }
  }

  // The first half's chain goes on past the middle for the hits that begin before it, until it is
  // in the second chain's state at the same place (from there on they are one) or no pattern is
  // long enough to reach back over the middle.
  template <bool fold_pairs, class OnHit>
  void run_halves(std::string_view text, Later& later, OnHit& on_hit) const {
    constexpr std::size_t kSeam = 64;  // the second chain's first states, to meet them
    const Walk walk = this->walk();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const std::size_t middle = size / 2;  // the second half is as long or a byte longer
    std::uint32_t seam[kSeam];
    later.clear();
    const auto keep = [&](std::uint32_t pattern, std::size_t end) {
      later.emplace_back(pattern, static_cast<std::uint32_t>(end));
    };
    std::uint32_t first = 0, second = 0;
    for (std::size_t i = 0; i < middle; ++i) {
      std::uint32_t first_hit, second_hit;
      first = walk.step<fold_pairs>(first, bytes, i, first_hit);
      second = walk.step<fold_pairs>(second, bytes, middle + i, second_hit);
      if (i < kSeam) seam[i] = second;
      if (first_hit != 0) [[unlikely]]
        report(first_hit, i + 1, on_hit);
      if (second_hit != 0) [[unlikely]]
        report(second_hit, middle + i + 1, keep);
    }
    if (size - middle > middle) {
      std::uint32_t hit;
      second = walk.step<fold_pairs>(second, bytes, size - 1, hit);
      if (middle < kSeam) seam[middle] = second;
      if (hit != 0) [[unlikely]]
        report(hit, size, keep);
    }
    // Over the seam: the first chain's hits that begin before the middle come before the second
    // chain's at the same end (they are longer), the second chain's in their order.
    std::size_t next_later = 0;
    const auto before_middle = [&](std::uint32_t pattern, std::size_t end) {
      if (end - pattern_bytes_[pattern] >= middle) return;  // the second chain has it
      while (next_later < later.size() && later[next_later].second < end) {
        on_hit(later[next_later].first, later[next_later].second);
        ++next_later;
      }
      on_hit(pattern, end);
    };
    for (std::size_t at = middle; at < size && at + 1 - middle < longest_pattern_; ++at) {
      std::uint32_t hit;
      first = walk.step<fold_pairs>(first, bytes, at, hit);
      if (hit != 0) [[unlikely]]
        report(hit, at + 1, before_middle);
      if (at - middle < kSeam && first == seam[at - middle]) break;
    }
    for (; next_later < later.size(); ++next_later) on_hit(later[next_later].first, later[next_later].second);
  }

  // Points the arrays into bytes_; false when the sizes do not add up.
  bool view(std::string_view bytes);
  bool valid(std::size_t entry_count) const;

  std::shared_ptr<const void> storage_;
  std::string_view bytes_;

  std::uint32_t states_ = 0, dense_states_ = 0, classes_ = 0, patterns_ = 0, entries_ = 0;
  int row_shift_ = 0;                 // rows are a power of two long: classes_ is 1 << row_shift_
  std::uint32_t longest_pattern_ = 0;  // in bytes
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
