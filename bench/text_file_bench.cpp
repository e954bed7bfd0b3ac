// The plain-text word processor: typing 100 address blocks into letters of growing size, against a
// bare append of the same bytes (one write per paragraph, one fsync at the end), side by side. The
// cost must follow what is typed, not the letter's size: the ratio stays flat as the letter grows.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/hosts/textfile/text_file_word.h"
#include "platform/testing/temp_dir.h"

namespace {

constexpr int kRecords = 100;
const std::string kRecord = "Mary Smith\r\n47 Cedar Ln\r\nSeattle, WA  98101\r\n206-555-0100";

void fresh_letter(const std::filesystem::path& file, long bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(static_cast<std::size_t>(bytes), 'x') << '\n';
}

void BM_TextFileWord(benchmark::State& state) {
  const dovetrace::testing::TempDir dir;
  const auto file = dir.path() / "letter.txt";
  for (auto _ : state) {
    state.PauseTiming();
    fresh_letter(file, state.range(0));
    state.ResumeTiming();
    dovetrace::hosts::textfile::TextFileApplication word(file);
    for (int i = 0; i < kRecords; ++i) {
      word.Selection()->TypeText(kRecord);
      word.Selection()->TypeParagraph();
      word.Selection()->TypeParagraph();
    }
  }
  state.counters["letter_MB"] = static_cast<double>(state.range(0)) / 1e6;
}

// The baseline: the letter read once (as the word processor reads it) and the blocks appended.
void BM_BareAppend(benchmark::State& state) {
  const dovetrace::testing::TempDir dir;
  const auto file = dir.path() / "letter.txt";
  std::string block;
  for (char c : kRecord)
    if (c != '\r') block += c;
  block += '\n';
  for (auto _ : state) {
    state.PauseTiming();
    fresh_letter(file, state.range(0));
    state.ResumeTiming();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    benchmark::DoNotOptimize(text.str().data());
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    for (int i = 0; i < kRecords; ++i) {
      benchmark::DoNotOptimize(::write(fd, block.data(), block.size()));
      benchmark::DoNotOptimize(::write(fd, "\n", 1));
    }
    ::fsync(fd);
    ::close(fd);
  }
  state.counters["letter_MB"] = static_cast<double>(state.range(0)) / 1e6;
}

BENCHMARK(BM_BareAppend)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFileWord)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
