// Telephone numbers of other countries ("PhoneRegions"): recall on the library's example numbers of
// twenty regions in every written form, the false phone tags per MB of ordinary mail with four
// regions (each tag judged by hand, the verdicts kept in phone_regions_judged.tsv beside this file),
// and Recognize2 per paragraph with four regions against none, the same paragraphs in the same run.
//
//   phone_regions_bench --corpus BODIES [--judged FILE] [--write-unjudged FILE] [benchmark options]
//
// BODIES holds the mail bodies, one paragraph a line (run_phone_regions_bench.sh makes it).

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/recognizer_world.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/hosts/word.h"
#include "platform/testing/temp_dir.h"
#include "platform/text/utf16.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/phone_regions/phone_regions.h"
#include "smarttag/phone_regions/region_numbers.h"
#include "smarttag/phone_regions/testing/example_sentences.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace {

using dovetrace::hosts::memory::RecordingSite;
using dovetrace::smarttag::SmartTagRecognizer;

[[noreturn]] void fail(const std::string& why) {
  fmt::print(stderr, "phone_regions_bench: {}\n", why);
  std::exit(1);
}

using dovetrace::smarttag::testing::kSentences;
using dovetrace::smarttag::testing::kTwentyRegions;
// The regions given to the second recognizer; both the false-tag count and the four-region timing
// use this one list.
const std::vector<std::string> kFourRegions = {"GB", "DE", "FR", "AU"};

// Set only by main from the command line. corpus_path has to be set before the first call to
// paragraphs(), because that call reads the file once and keeps the result.
std::string corpus_path, judged_path, unjudged_path;

const std::vector<std::string>& paragraphs() {
  // Read on the first call only. Empty lines are dropped, so they count neither as paragraphs nor
  // toward the byte totals; an unreadable file ends the process.
  static const std::vector<std::string> read = [] {
    std::ifstream in(corpus_path);
    if (!in) fail("cannot read the corpus \"" + corpus_path + "\"");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(std::move(line));
    return lines;
  }();
  return read;
}

// The recognizer as the host creates it, and one more with four regions, made in the same settings.
class RecognizerWorld {
 public:
  // Members are built in declaration order, so four_ is made only after world_'s constructor has
  // finished setting up. Only four_ gets regions; the host-like recognizer keeps none.
  RecognizerWorld() { four_.set_phone_regions(kFourRegions); }
  SmartTagRecognizer& none() { return world_.recognizer(); }
  SmartTagRecognizer& four() { return four_; }

 private:
  dovetrace::bench::RecognizerWorld world_;
  SmartTagRecognizer four_;
};

RecognizerWorld& world() {
  static RecognizerWorld created;
  return created;
}

// Uses a fresh site on each call, so the commits returned belong to this text alone. It passes the
// same 1033 and kWord11 application name that the timed runs use.
std::vector<dovetrace::hosts::memory::Commit> recognize(SmartTagRecognizer& recognizer, const std::string& text) {
  RecordingSite site;
  recognizer.Recognize2(text, 1, 1033, site, std::string(dovetrace::smarttag::kWord11));
  return site.commits();
}

// The text a tag covers (positions in UTF-16 units, 1-based).
std::string covered(const std::string& text, std::int64_t start, std::int64_t length) {
  // start counts from 1, hence start - 1. For example, start 5 and length 3 cover UTF-16 units 4
  // to 6. These are turned into byte offsets, which move further than the unit counts once a
  // multi-byte character comes earlier in the text.
  const auto begin = dovetrace::text::byte_offset_of_utf16(text, static_cast<std::size_t>(start - 1));
  const auto end = dovetrace::text::byte_offset_of_utf16(text, static_cast<std::size_t>(start - 1 + length));
  return text.substr(begin, end - begin);
}

void print_recall() {
  // Builds the shared setup before any of the per-region recognizers below is constructed.
  world();
  int numbers = 0, tagged = 0;
  std::vector<std::string> missed;
  for (const auto& region : kTwentyRegions) {
    // A new recognizer for each region, given the list that twenty_regions_first returns for that
    // region.
    SmartTagRecognizer recognizer;
    recognizer.set_phone_regions(dovetrace::smarttag::testing::twenty_regions_first(region));
    for (const auto& example : dovetrace::smarttag::example_numbers(region))
      for (const auto& written : {example.national, example.international, example.e164})
        for (const auto& sentence : kSentences) {
          // Each example's three written forms times each sentence count as one number. The
          // sentence is a runtime format string whose {} receives the written form.
          const std::string text = fmt::format(fmt::runtime(sentence), written);
          ++numbers;
          const auto commits = recognize(recognizer, text);
          // A number is found only if some commit has the phone URN, covers exactly the written
          // text and carries an E164 value equal to the example's. A tag over a longer span, or
          // with a different E.164 form, counts as missed.
          const bool found = std::any_of(commits.begin(), commits.end(), [&](const auto& c) {
            const auto e164 = c.values.find("E164");
            return c.urn == dovetrace::smarttag::kPhoneUrn && covered(text, c.start, c.length) == written &&
                   e164 != c.values.end() && e164->second == example.e164;
          });
          if (found) ++tagged;
          else missed.push_back(region + ": " + text);
        }
  }
  const double recall = static_cast<double>(tagged) / numbers;
  fmt::print("\nRecall on the example numbers of {} regions (fixed line and mobile; national, international and "
             "E.164; {} sentences each): {} of {}: {:.3f} (goal >= 0.98): {}\n",
             kTwentyRegions.size(), kSentences.size(), tagged, numbers, recall, recall >= 0.98 ? "met" : "MISSED");
  for (const auto& text : missed) fmt::print("    missed: {}\n", text);
}

// "phone", "phone-elsewhere" or "not", the tagged text and its paragraph, tab-separated, one tag a line.
std::map<std::pair<std::string, std::string>, std::string> read_verdicts() {
  std::map<std::pair<std::string, std::string>, std::string> verdicts;
  // Without --judged the map stays empty, so every tag below is unjudged.
  if (judged_path.empty()) return verdicts;
  std::ifstream in(judged_path);
  if (!in) fail("cannot read the judged tags \"" + judged_path + "\"");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find('\t');
    // When the first tab is missing, second is set to npos too, so lines with one or two fields
    // both stop at the next check. The key is fields two and three; the value is field one. A
    // later line with the same key replaces an earlier one.
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) fail("a judged line without three fields: " + line);
    verdicts[{line.substr(first + 1, second - first - 1), line.substr(second + 1)}] = line.substr(0, first);
  }
  return verdicts;
}

void print_false_tags() {
  auto& recognizer = world().four();
  const auto verdicts = read_verdicts();
  std::size_t bytes = 0, tags = 0, wrong = 0, elsewhere = 0;
  std::map<std::pair<std::string, std::string>, int> unjudged;
  std::map<std::pair<std::string, std::string>, int> wrong_tags;
  for (const auto& paragraph : paragraphs()) {
    // The + 1 counts the newline that getline removed, so the total approaches the file's size
    // less its empty lines.
    bytes += paragraph.size() + 1;
    for (const auto& commit : recognize(recognizer, paragraph)) {
      // Commits without an E164 value are skipped and counted nowhere.
      if (!commit.values.contains("E164")) continue;  // the North American expression's, as before
      ++tags;
      // The key matches the judged file's second and third fields. Repeats of the same text in the
      // same paragraph share one verdict but are each counted in tags and in wrong.
      const std::pair key{covered(paragraph, commit.start, commit.length), paragraph};
      const auto verdict = verdicts.find(key);
      // unjudged counts occurrences per key. The summary reports unjudged.size(), the number of
      // distinct keys, whereas tags counts every occurrence.
      if (verdict == verdicts.end()) ++unjudged[key];
      else if (verdict->second == "not") ++wrong, ++wrong_tags[key];
      else if (verdict->second == "phone-elsewhere") ++elsewhere;
      else if (verdict->second != "phone") fail("a verdict other than phone, phone-elsewhere or not: " + verdict->second);
    }
  }
  const double megabytes = static_cast<double>(bytes) / 1e6;
  const double per_mb = static_cast<double>(wrong) / megabytes;
  fmt::print("\nFalse phone tags with PhoneRegions \"GB,DE,FR,AU\" over {:.2f} MB of ordinary mail ({} paragraphs): "
             "{} tags from the regions, {} not a telephone number, {} not judged; {} of an unlisted country read "
             "as a listed one's (the tag right, its E.164 form not)\n",
             megabytes, paragraphs().size(), tags, wrong, unjudged.size(), elsewhere);
  for (const auto& [key, count] : wrong_tags) fmt::print("    not a phone ({}x): \"{}\" in: {}\n", count, key.first, key.second);
  // A single unjudged key withholds the per-MB figure. The written file puts "?" in the verdict
  // column, so each line must be given phone, phone-elsewhere or not before it is read back as a
  // judged file; any other verdict stops the run.
  if (!unjudged.empty()) {
    fmt::print("False phone tags per MB: not known until every tag is judged: MISSED\n");
    if (!unjudged_path.empty()) {
      std::ofstream out(unjudged_path);
      for (const auto& [key, count] : unjudged) out << "?\t" << key.first << '\t' << key.second << '\n';
      fmt::print("    the tags to judge are in {}\n", unjudged_path);
    }
    return;
  }
  fmt::print("False phone tags per MB: {:.2f} (goal <= 2): {}\n", per_mb, per_mb <= 2 ? "met" : "MISSED");
}

// Paragraphs timed: the first ones of the corpus, about a megabyte.
const std::vector<std::string>& timed_paragraphs() {
  // The limit is checked before a paragraph is added, so the last one taken can push past it. At
  // 999,990 bytes a 50-byte paragraph is still taken, giving 1,000,040.
  static const std::vector<std::string> chosen = [] {
    std::vector<std::string> some;
    std::size_t bytes = 0;
    for (const auto& paragraph : paragraphs()) {
      if (bytes > 1000000) break;
      bytes += paragraph.size();
      some.push_back(paragraph);
    }
    return some;
  }();
  return chosen;
}

// Both benchmarks run through here, so they time the same paragraphs with the same site handling.
// Clearing before each paragraph keeps commits from piling up across the loop.
void run_paragraphs(benchmark::State& state, SmartTagRecognizer& recognizer) {
  const std::string application(dovetrace::smarttag::kWord11);
  RecordingSite site;
  for (auto _ : state)
    for (const auto& paragraph : timed_paragraphs()) {
      site.clear();
      recognizer.Recognize2(paragraph, 1, 1033, site, application);
      benchmark::DoNotOptimize(site.commits().data());
    }
  // One item is one paragraph, so the reported rate is paragraphs per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * timed_paragraphs().size()));
}

void BM_Recognize2_NoRegion(benchmark::State& state) { run_paragraphs(state, world().none()); }
void BM_Recognize2_FourRegions(benchmark::State& state) { run_paragraphs(state, world().four()); }
BENCHMARK(BM_Recognize2_NoRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognize2_FourRegions)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's best time per paragraph over its repetitions (a busy machine disturbs the
// best run least).
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        // For example, 2.0 s accumulated over 4 iterations of 1,000 paragraphs gives 2.0e6 / 4 /
        // 1000 = 500 us.
        const double us = run.real_accumulated_time * 1e6 / static_cast<double>(run.iterations) /
                          static_cast<double>(timed_paragraphs().size());
        // Keyed by function name, so every repetition of a benchmark lands on one entry. A 0 means
        // no run has been seen yet; after that the smaller value is kept.
        auto& best = per_paragraph_us[run.run_name.function_name];
        best = best == 0 ? us : std::min(best, us);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> per_paragraph_us;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value and exits if there is none.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--corpus") corpus_path = value();
    else if (arg == "--judged") judged_path = value();
    else if (arg == "--write-unjudged") unjudged_path = value();
    else rest.push_back(argv[i]);
  }
  if (corpus_path.empty()) fail("--corpus FILE is needed");
  int rest_count = static_cast<int>(rest.size());
  // Our own options have already been taken out; anything Initialize does not recognize ends the
  // run with status 1.
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  // These measures run before the benchmarks and build the corpus, the timed world and the word
  // lists, so none of that loading is counted in the timings.
  print_recall();
  print_false_tags();
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& times = reporter.per_paragraph_us;
  // The ratio is printed only when both benchmarks ran; a --benchmark_filter can leave one of them
  // out.
  if (times.contains("BM_Recognize2_NoRegion") && times.contains("BM_Recognize2_FourRegions")) {
    const double none = times.at("BM_Recognize2_NoRegion");
    const double four = times.at("BM_Recognize2_FourRegions");
    fmt::print("\nRecognize2 per paragraph over {} paragraphs of the corpus: no region {:.3f} us, \"GB,DE,FR,AU\" "
               "{:.3f} us: {:.2f}x (goal <= 1.5x): {}\n",
               timed_paragraphs().size(), none, four, four / none, four <= 1.5 * none ? "met" : "MISSED");
  }
  return 0;
}
