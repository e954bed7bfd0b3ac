// The person-name and street-address recognizers: their precision and recall on a corpus of letters
// kept beside this file, and their cost per paragraph, side by side with the recognizer as the host
// calls it (Recognize2 alone against Recognize2 followed by both recognizers on the same paragraph).

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/hosts/word.h"
#include "platform/testing/temp_dir.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace {

using dovetrace::hosts::memory::RecordingSite;
using dovetrace::smarttag::SmartTagRecognizer;

[[noreturn]] void fail(const std::string& why) {
  fmt::print(stderr, "people_and_places_bench: {}\n", why);
  std::exit(1);
}

// A paragraph of the corpus with its marks taken out: the text and the marked spans by kind.
struct Paragraph {
  std::string section;  // the title of the "## " line above it; empty before the first
  std::string text;
  std::set<std::pair<std::size_t, std::size_t>> people, addresses;
};

// "{P|name}" and "{A|address}" mark the spans; "\n" is a manual line break.
Paragraph read_paragraph(const std::string& line) {
  Paragraph paragraph;
  for (std::size_t at = 0; at < line.size();) {
    if (line.compare(at, 2, "\\n") == 0) {
      paragraph.text += '\n';
      at += 2;
    } else if (line[at] == '{' && at + 2 < line.size() && line[at + 2] == '|') {
      const char kind = line[at + 1];
      const auto close = line.find('}', at);
      if (close == std::string::npos || (kind != 'P' && kind != 'A')) fail("a bad mark in: " + line);
      const auto begin = paragraph.text.size();
      const Paragraph inner = read_paragraph(line.substr(at + 3, close - at - 3));
      paragraph.text += inner.text;
      (kind == 'P' ? paragraph.people : paragraph.addresses).insert({begin, paragraph.text.size()});
      at = close + 1;
    } else {
      paragraph.text += line[at++];
    }
  }
  return paragraph;
}

// The corpus read: the one beside this file, or another of the same form (--corpus PATH).
std::string corpus_path = DOVETRACE_PEOPLE_AND_PLACES_CORPUS;

const std::vector<Paragraph>& corpus() {
  static const std::vector<Paragraph> paragraphs = [] {
    std::ifstream in(corpus_path);
    if (!in) fail("cannot read the corpus " + corpus_path);
    std::vector<Paragraph> read;
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("## ")) section = line.substr(3, line.find(':') - 3);
      if (line.empty() || line[0] == '#') continue;
      read.push_back(read_paragraph(line));
      read.back().section = section;
    }
    return read;
  }();
  return paragraphs;
}

struct Score {
  int found = 0, marked = 0, right = 0;
  std::vector<std::string> wrong, missed;
  [[nodiscard]] double precision() const { return found ? static_cast<double>(right) / found : 1.0; }
  [[nodiscard]] double recall() const { return marked ? static_cast<double>(right) / marked : 1.0; }
};

void score(const std::string& text, const std::set<std::pair<std::size_t, std::size_t>>& marked,
           const std::set<std::pair<std::size_t, std::size_t>>& found, Score& out) {
  const auto shown = [&](const auto& span) { return text.substr(span.first, span.second - span.first); };
  out.found += static_cast<int>(found.size());
  out.marked += static_cast<int>(marked.size());
  for (const auto& span : found) {
    if (marked.contains(span)) ++out.right;
    else out.wrong.push_back(shown(span));
  }
  for (const auto& span : marked)
    if (!found.contains(span)) out.missed.push_back(shown(span));
}

void print_score(const char* kind, const Score& s) {
  fmt::print("{:<10} marked {:>3}  found {:>3}  right {:>3}  precision {:.3f}  recall {:.3f}\n", kind, s.marked,
             s.found, s.right, s.precision(), s.recall());
  for (const auto& text : s.wrong) fmt::print("    tagged, not marked: \"{}\"\n", text);
  for (const auto& text : s.missed) fmt::print("    marked, not tagged: \"{}\"\n", text);
}

// Precision and recall of each recognizer over the paragraphs of one section (all when `section` is
// null), spans compared exactly.
void print_precision_and_recall(const std::string* section) {
  Score people, addresses;
  int paragraphs = 0;
  for (const auto& paragraph : corpus()) {
    if (section && paragraph.section != *section) continue;
    ++paragraphs;
    std::set<std::pair<std::size_t, std::size_t>> found_people, found_addresses;
    for (const auto& name : dovetrace::smarttag::find_person_names(paragraph.text))
      found_people.insert({name.begin, name.end});
    for (const auto& address : dovetrace::smarttag::find_street_addresses(paragraph.text))
      found_addresses.insert({address.begin, address.end});
    score(paragraph.text, paragraph.people, found_people, people);
    score(paragraph.text, paragraph.addresses, found_addresses, addresses);
  }
  const std::string title = !section ? "all paragraphs" : section->empty() ? "tuning paragraphs" : *section;
  fmt::print("\n{}: {} paragraphs\n", title, paragraphs);
  print_score("people", people);
  print_score("addresses", addresses);
  Score all{people.found + addresses.found, people.marked + addresses.marked, people.right + addresses.right, {}, {}};
  fmt::print("{:<10} precision {:.3f} (goal >= 0.95)  recall {:.3f} (goal >= 0.9)\n", "both", all.precision(),
             all.recall());
}

// The recognizer as the host creates it: the system's own types asked for, the sample company
// dictionary, an open document without the word processor's own tags (as in Writer).
class RecognizerWorld {
 public:
  RecognizerWorld() {
    namespace settings = dovetrace::settings;
    settings::SaveSetting(settings::kApplication, dovetrace::smarttag::kMenuLevelSection,
                          dovetrace::smarttag::kMenuLevelKey, "2");
    settings::SaveSetting(settings::kApplication, "Dovetrace", "CommonPath", common_.path().string());
    dovetrace::smarttag::create_company_dictionary(dovetrace::smarttag::dictionary_path(common_.path().string()));
    dovetrace::hosts::word::install_global_application(std::make_shared<dovetrace::hosts::memory::MemoryApplication>(
        "Microsoft Word", dovetrace::hosts::memory::MemoryDocument::create("")));
    // The settings store re-reads a file younger than its clock's grain on every read; a user's
    // settings are older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recognizer_.emplace();
    if (recognizer_->idle()) fail("the recognizer is idle: the menu level setting was not read");
    // The word lists are read into their tables once a process, on the first name looked for: not
    // part of the cost per paragraph.
    benchmark::DoNotOptimize(dovetrace::smarttag::find_person_names("Dear Laura Whitfield"));
  }
  SmartTagRecognizer& recognizer() { return *recognizer_; }

 private:
  dovetrace::testing::ScopedRegistry registry_;
  dovetrace::testing::TempDir common_;
  dovetrace::testing::TempDir cache_;
  dovetrace::testing::ScopedEnv cache_home_{"XDG_CACHE_HOME", cache_.path().string()};
  std::optional<SmartTagRecognizer> recognizer_;
};

RecognizerWorld& world() {
  static RecognizerWorld created;
  return created;
}

// One iteration: every paragraph of the corpus once; the time per paragraph is reported.
void BM_Recognize2(benchmark::State& state) {
  auto& recognizer = world().recognizer();
  const std::string application(dovetrace::smarttag::kWord11);
  RecordingSite site;
  for (auto _ : state) {
    for (const auto& paragraph : corpus()) {
      site.clear();
      recognizer.Recognize2(paragraph.text, 1, 1033, site, application);
      benchmark::DoNotOptimize(site.commits().data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_Recognize2_PeopleAndAddresses(benchmark::State& state) {
  auto& recognizer = world().recognizer();
  const std::string application(dovetrace::smarttag::kWord11);
  RecordingSite site;
  for (auto _ : state) {
    for (const auto& paragraph : corpus()) {
      site.clear();
      recognizer.Recognize2(paragraph.text, 1, 1033, site, application);
      dovetrace::smarttag::commit_people_and_addresses(paragraph.text,
                                                       static_cast<dovetrace::hosts::RecognizerSite2&>(site));
      benchmark::DoNotOptimize(site.commits().data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

BENCHMARK(BM_Recognize2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Recognize2_PeopleAndAddresses)->Unit(benchmark::kMicrosecond);

// Keeps the time per paragraph of each run for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        per_paragraph_us[run.benchmark_name()] =
            run.real_accumulated_time * 1e6 / static_cast<double>(run.iterations) / corpus().size();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> per_paragraph_us;
};

// The resident set of the process, in kB.
long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Every tag of every paragraph, one a line: section, paragraph number (from 1), kind, text (a line
// break as "\n"), for judging by hand.
void print_tags() {
  const auto shown = [](std::string_view text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string() : std::string(1, c);
    return out;
  };
  std::size_t number = 0;
  for (const auto& paragraph : corpus()) {
    ++number;
    for (const auto& name : dovetrace::smarttag::find_person_names(paragraph.text))
      fmt::print("{}\t{}\tperson\t{}\n", paragraph.section, number,
                 shown(std::string_view(paragraph.text).substr(name.begin, name.end - name.begin)));
    for (const auto& address : dovetrace::smarttag::find_street_addresses(paragraph.text))
      fmt::print("{}\t{}\taddress\t{}\n", paragraph.section, number,
                 shown(std::string_view(paragraph.text).substr(address.begin, address.end - address.begin)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Our own options first: --corpus PATH, --tags (print every tag and stop), --memory.
  bool tags_only = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--corpus" && i + 1 < argc) corpus_path = argv[++i];
    else if (arg == "--tags") tags_only = true;
    else if (arg == "--memory") {
      // The lists are read into their tables on the first name looked for.
      const long before = resident_kb();
      benchmark::DoNotOptimize(dovetrace::smarttag::find_person_names("Dear Laura Whitfield"));
      benchmark::DoNotOptimize(dovetrace::smarttag::find_street_addresses("12 Main St"));
      fmt::print("Memory of the compiled lists and their tables: {:.1f} MB resident (goal <= 20 MB): {}\n",
                 (resident_kb() - before) / 1024.0, resident_kb() - before <= 20 * 1024 ? "met" : "MISSED");
      return 0;
    } else rest.push_back(argv[i]);
  }
  if (tags_only) {
    print_tags();
    return 0;
  }
  argc = static_cast<int>(rest.size());
  argv = rest.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& times = reporter.per_paragraph_us;
  if (times.contains("BM_Recognize2") && times.contains("BM_Recognize2_PeopleAndAddresses")) {
    const double alone = times.at("BM_Recognize2");
    const double both = times.at("BM_Recognize2_PeopleAndAddresses");
    fmt::print("\nPer paragraph: Recognize2 {:.2f} us; Recognize2 and both recognizers {:.2f} us: {:.2f}x "
               "(goal <= 1.5x): {}\n",
               alone, both, both / alone, both <= 1.5 * alone ? "met" : "MISSED");
  }
  fmt::print("\nCorpus: {}\n", corpus_path);
  std::vector<std::string> sections;
  for (const auto& paragraph : corpus())
    if (sections.empty() || sections.back() != paragraph.section) sections.push_back(paragraph.section);
  for (const auto& section : sections) print_precision_and_recall(&section);
  print_precision_and_recall(nullptr);
  return 0;
}
