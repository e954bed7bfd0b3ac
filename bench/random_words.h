#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dovetrace::bench {

using Words = std::vector<std::string>;

// The seeded choices that the benchmarks' text generators are built from, so every run measures
// the same text.
class RandomWords {
 public:
  explicit RandomWords(std::uint32_t seed) : random_(seed) {}

  const std::string& pick(const Words& words) { return words[below(words.size())]; }
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + below(10));
    return s;
  }

 private:
  std::mt19937 random_;
};

}  // namespace dovetrace::bench
