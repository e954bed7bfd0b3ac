#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/text/text_units.h"
#include "platform/text/text_units_p.h"
#include "smarttag/matcher/name_set_p.h"

namespace dovetrace::smarttag::detail {
namespace {

// Block layout: magic, five counts, then the arrays of 32-bit values in the order of the members,
// then the two byte arrays. Native byte order: the cache lives on the machine that wrote it.
constexpr std::string_view kMagic = "DTNAMES3";
constexpr std::size_t kCounts = 5;
constexpr std::size_t kHeaderBytes = 8 + kCounts * 4;

// The first states, breadth first, get a full row of next states (no fail links to follow there),
// as many as fit in this many cells: near the root is where a scan spends most of its steps. A
// megabyte of rows stays in the processor's second-level cache; four megabytes measured slower
// than one, and a limit of three letters deep (174 rows for 100,000 names) slower still.
constexpr std::size_t kMaxDenseCells = std::size_t{1} << 18;

template <class T>
void append(std::string& out, const std::vector<T>& values) {
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

}  // namespace

std::shared_ptr<const NameSet> NameSet::build(std::span<const std::string> entries, std::size_t first_index) {
  if (entries.size() > std::numeric_limits<std::uint32_t>::max() / 2 ||
      first_index + entries.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("too many company names");

  // 1. Every name upper-cased into one buffer, then the entries sorted by it: names that
  //    upper-case alike end up side by side (one pattern), and the sorted
  //    patterns give the trie level by level with each state's children next to
  //    each other.
  std::string upper;
  std::vector<std::size_t> upper_end;
  upper_end.reserve(entries.size());
  std::string one;
  // Whether the symbols can fold Latin-1 small letters by their second byte alone: only when no
  // name holds a byte of either case's range except as the second byte of C3 (which a small letter
  // after it never is, once upper-cased). Then the scan need not look at the byte before.
  bool pairs_only = true;
  for (const auto& entry : entries) {
    text::detail::upper_case_latin1_into(entry, one);
    for (std::size_t j = 0; j < one.size(); ++j) {
      const auto byte = static_cast<unsigned char>(one[j]);
      if (byte >= 0x80 && byte <= 0xBE && byte != 0x97 && byte != 0xB7 &&
          (j == 0 || static_cast<unsigned char>(one[j - 1]) != 0xC3))
        pairs_only = false;
    }
    upper += one;
    upper_end.push_back(upper.size());
  }
  const auto name = [&](std::uint32_t e) {
    const std::size_t begin = e == 0 ? 0 : upper_end[e - 1];
    return std::string_view(upper).substr(begin, upper_end[e] - begin);
  };
  std::vector<std::uint32_t> order;
  order.reserve(entries.size());
  for (std::uint32_t e = 0; e < entries.size(); ++e)
    if (!entries[e].empty()) order.push_back(e);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int by_name = name(a).compare(name(b));
    return by_name != 0 ? by_name < 0 : a < b;
  });

  // 2. Patterns in sorted order, each with its entries in dictionary order.
  std::vector<std::uint32_t> pattern_entry;  // one entry of each pattern, for its name
  std::vector<std::uint32_t> pattern_bytes, pattern_units, entries_begin, entry_list;
  entry_list.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || name(order[i]) != name(order[i - 1])) {
      const std::string_view pattern = name(order[i]);
      if (pattern.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("company name too long");
      pattern_entry.push_back(order[i]);
      pattern_bytes.push_back(static_cast<std::uint32_t>(pattern.size()));
      pattern_units.push_back(static_cast<std::uint32_t>(text::utf16_length(pattern)));
      entries_begin.push_back(static_cast<std::uint32_t>(entry_list.size()));
    }
    entry_list.push_back(static_cast<std::uint32_t>(first_index + order[i]));
  }
  entries_begin.push_back(static_cast<std::uint32_t>(entry_list.size()));
  order = {};
  const auto pattern_count = static_cast<std::uint32_t>(pattern_entry.size());
  const auto pattern = [&](std::uint32_t p) { return name(pattern_entry[p]); };

  // 3. Symbols: one per byte that occurs in a name, and one for every other byte when there is
  //    any. ASCII small letters take their capital's symbol, so ASCII text
  //    needs no upper-casing.
  std::vector<std::uint8_t> class_of(256, 0);
  {
    bool used[256] = {};
    for (const char c : upper) used[static_cast<unsigned char>(c)] = true;
    std::uint32_t next = 0;
    for (int b = 0; b < 256; ++b)
      if (used[b]) class_of[b] = static_cast<std::uint8_t>(next++);
    const std::uint32_t other = next;
    for (int b = 0; b < 256; ++b)
      if (!used[b]) class_of[b] = static_cast<std::uint8_t>(std::min<std::uint32_t>(other, 255));
    for (int b = 'a'; b <= 'z'; ++b) class_of[b] = class_of[b - 0x20];
    if (pairs_only)
      for (int b = 0xA0; b <= 0xBE; ++b)
        if (b != 0xB7) class_of[b] = class_of[b - 0x20];
  }
  // Rows of next states a power of two long, so that finding a row is a shift, not a multiplication,
  // on the path from one byte to the next.
  std::uint32_t classes = 0;
  for (const auto c : class_of) classes = std::max<std::uint32_t>(classes, c + 1u);
  classes = std::bit_ceil(classes);

  // 4. The trie, breadth first: a state stands for the patterns [lo, hi) that share its prefix of
  //    `depth` bytes; its children are numbered in a row as they are found.
  struct Node {
    std::uint32_t state, lo, hi;
  };
  std::vector<std::uint32_t> child_begin{1}, pattern_of{kNone};
  std::vector<std::uint8_t> label{0};
  std::vector<Node> level{{0, 0, pattern_count}}, next_level;
  for (std::uint32_t depth = 0; !level.empty(); ++depth) {
    next_level.clear();
    for (const Node& node : level) {
      child_begin[node.state] = static_cast<std::uint32_t>(label.size());
      std::uint32_t lo = node.lo;
      if (lo < node.hi && pattern(lo).size() == depth) pattern_of[node.state] = lo++;  // sorts first
      while (lo < node.hi) {
        const char byte = pattern(lo)[depth];
        std::uint32_t hi = lo + 1;
        while (hi < node.hi && pattern(hi)[depth] == byte) ++hi;
        const auto child = static_cast<std::uint32_t>(label.size());
        label.push_back(class_of[static_cast<unsigned char>(byte)]);
        pattern_of.push_back(kNone);
        child_begin.push_back(0);
        next_level.push_back({child, lo, hi});
        lo = hi;
      }
    }
    std::swap(level, next_level);
  }
  if (label.size() > kStateMask) throw std::length_error("company names too long in all");
  const auto states = static_cast<std::uint32_t>(label.size());
  child_begin.push_back(states);  // the last state's children end where the states do
  upper = {};

  std::uint32_t dense_states = 1;
  while (dense_states < states && std::size_t{dense_states + 1} * classes <= kMaxDenseCells)
    ++dense_states;

  // 5. Fail links, output links and the dense rows, in breadth-first order: every state they
  //    refer to is shallower, so done already.
  std::vector<std::uint32_t> fail(states, 0), output(states, 0), dense(std::size_t{dense_states} * classes, 0);
  const auto step = [&](std::uint32_t state, std::uint8_t symbol) {
    for (;;) {
      if (state < dense_states) return dense[std::size_t{state} * classes + symbol];
      for (std::uint32_t child = child_begin[state]; child < child_begin[state + 1]; ++child)
        if (label[child] == symbol) return child;
      state = fail[state];
    }
  };
  for (std::uint32_t parent = 0; parent < states; ++parent) {
    if (parent < dense_states) {
      std::uint32_t* row = &dense[std::size_t{parent} * classes];
      if (parent != 0) std::copy_n(&dense[std::size_t{fail[parent]} * classes], classes, row);
      for (std::uint32_t child = child_begin[parent]; child < child_begin[parent + 1]; ++child)
        row[label[child]] = child;
    }
    for (std::uint32_t child = child_begin[parent]; child < child_begin[parent + 1]; ++child) {
      fail[child] = parent == 0 ? 0 : step(fail[parent], label[child]);
      output[child] = pattern_of[child] != kNone ? child : output[fail[child]];
    }
  }

  // 6. Patterns renumbered in the order of the states that end them, their tables with them, and
  //    the hits in terms of patterns: a state's nearest one, and each one's next shorter one.
  std::vector<std::uint32_t> pattern_at(states, 0), by_state;
  by_state.reserve(pattern_count);
  for (std::uint32_t state = 0; state < states; ++state)
    if (pattern_of[state] != kNone) {
      pattern_at[state] = static_cast<std::uint32_t>(by_state.size()) + 1;
      by_state.push_back(pattern_of[state]);
    }
  pattern_of = {};
  std::vector<std::uint32_t> next_hit(pattern_count, 0);
  for (std::uint32_t state = 1; state < states; ++state)
    if (pattern_at[state] != 0) next_hit[pattern_at[state] - 1] = pattern_at[output[fail[state]]];
  for (std::uint32_t state = 0; state < states; ++state) output[state] = pattern_at[output[state]];
  pattern_at = {};
  for (std::uint32_t& cell : dense)
    if (output[cell] != 0) cell |= ~kStateMask;
  {
    std::vector<std::uint32_t> bytes(pattern_count), units(pattern_count), begin(pattern_count + 1), list;
    list.reserve(entry_list.size());
    for (std::uint32_t p = 0; p < pattern_count; ++p) {
      const std::uint32_t old = by_state[p];
      bytes[p] = pattern_bytes[old];
      units[p] = pattern_units[old];
      begin[p] = static_cast<std::uint32_t>(list.size());
      list.insert(list.end(), entry_list.begin() + entries_begin[old], entry_list.begin() + entries_begin[old + 1]);
    }
    begin[pattern_count] = static_cast<std::uint32_t>(list.size());
    pattern_bytes = std::move(bytes);
    pattern_units = std::move(units);
    entries_begin = std::move(begin);
    entry_list = std::move(list);
  }

  auto set = std::make_shared<NameSet>();
  std::string block;
  const std::size_t size = kHeaderBytes +
                           4 * (dense.size() + child_begin.size() + 2 * std::size_t{states} +
                                4 * std::size_t{pattern_count} + 1 + entry_list.size()) +
                           states + 256;
  block.reserve(size);
  block.append(kMagic);
  for (const std::uint32_t count :
       {states, dense_states, classes, pattern_count, static_cast<std::uint32_t>(entry_list.size())})
    block.append(reinterpret_cast<const char*>(&count), 4);
  append(block, dense);
  append(block, child_begin);
  append(block, fail);
  append(block, output);
  append(block, next_hit);
  append(block, pattern_bytes);
  append(block, pattern_units);
  append(block, entries_begin);
  append(block, entry_list);
  append(block, label);
  append(block, class_of);
  auto owned = std::make_shared<const std::string>(std::move(block));
  if (!set->view(*owned)) throw std::logic_error("company name set laid out wrongly");
  set->storage_ = owned;
  return set;
}

bool NameSet::view(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes || bytes.substr(0, kMagic.size()) != kMagic) return false;
  std::uint32_t counts[kCounts];
  std::memcpy(counts, bytes.data() + kMagic.size(), sizeof counts);
  const auto [states, dense_states, classes, patterns, entries] = counts;
  if (states == 0 || states > kStateMask || dense_states == 0 || dense_states > states ||
      !std::has_single_bit(classes) || classes > 256)
    return false;
  // In 64 bits, so that no count can wrap the sum.
  const std::uint64_t words = std::uint64_t{dense_states} * classes + (std::uint64_t{states} + 1) +
                              2 * std::uint64_t{states} + 4 * std::uint64_t{patterns} + 1 + entries;
  if (bytes.size() != kHeaderBytes + 4 * words + states + 256) return false;
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(std::uint32_t) != 0) return false;
  const auto* word = reinterpret_cast<const std::uint32_t*>(bytes.data() + kHeaderBytes);
  const auto take = [&](std::uint64_t count) {
    const std::uint32_t* at = word;
    word += count;
    return at;
  };
  dense_ = take(std::uint64_t{dense_states} * classes);
  child_begin_ = take(std::uint64_t{states} + 1);
  fail_ = take(states);
  output_ = take(states);
  next_hit_ = take(patterns);
  pattern_bytes_ = take(patterns);
  pattern_units_ = take(patterns);
  entries_begin_ = take(std::uint64_t{patterns} + 1);
  entry_list_ = take(entries);
  label_ = reinterpret_cast<const std::uint8_t*>(word);
  class_of_ = label_ + states;
  folds_latin1_ = true;
  for (int b = 0xA0; b <= 0xBE; ++b)
    if (b != 0xB7 && class_of_[b] != class_of_[b - 0x20]) folds_latin1_ = false;
  states_ = states;
  dense_states_ = dense_states;
  classes_ = classes;
  row_shift_ = std::countr_zero(classes);
  longest_pattern_ = 0;
  for (std::uint32_t p = 0; p < patterns; ++p) longest_pattern_ = std::max(longest_pattern_, pattern_bytes_[p]);
  patterns_ = patterns;
  entries_ = entries;
  bytes_ = bytes;
  return true;
}

// What a scan relies on: every index inside its array, fail links that only ever lead to shallower
// states (lower numbers), so that following them ends, and hits that name patterns, each next one
// shorter, so that a chain of them ends too. A dense cell's mark must agree with its state's hits.
bool NameSet::valid(std::size_t entry_count) const {
  for (int b = 0; b < 256; ++b)
    if (class_of_[b] >= classes_) return false;
  if (child_begin_[0] != 1 || child_begin_[states_] != states_ || fail_[0] != 0 || output_[0] != 0) return false;
  for (std::uint32_t s = 0; s < states_; ++s) {
    if (child_begin_[s] > child_begin_[s + 1]) return false;
    if (s != 0 && fail_[s] >= s) return false;
    if (output_[s] > patterns_) return false;
  }
  for (std::size_t cell = 0; cell < std::size_t{dense_states_} * classes_; ++cell) {
    const std::uint32_t state = dense_[cell] & kStateMask;
    if (state >= states_ || (dense_[cell] != state) != (output_[state] != 0)) return false;
  }
  for (std::uint32_t p = 0; p < patterns_; ++p)
    if (next_hit_[p] > patterns_ || (next_hit_[p] != 0 && pattern_bytes_[next_hit_[p] - 1] >= pattern_bytes_[p]))
      return false;
  if (entries_begin_[0] != 0 || entries_begin_[patterns_] != entries_) return false;
  for (std::uint32_t p = 0; p < patterns_; ++p)
    if (entries_begin_[p] > entries_begin_[p + 1]) return false;
  for (std::uint32_t e = 0; e < entries_; ++e)
    if (entry_list_[e] >= entry_count) return false;
  return true;
}

std::shared_ptr<const NameSet> NameSet::load(std::string_view bytes, std::shared_ptr<const void> storage,
                                             std::size_t entry_count) {
  auto set = std::make_shared<NameSet>();
  if (!set->view(bytes) || !set->valid(entry_count)) return nullptr;
  set->storage_ = std::move(storage);
  return set;
}

}  // namespace dovetrace::smarttag::detail
