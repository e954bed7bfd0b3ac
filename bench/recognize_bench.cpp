// Recognition of letter text, per paragraph, for three dictionary sizes, side by side with the
// company search it replaces (one upper-cased search per dictionary entry): the one-scan company
// matcher alone, and the whole recognizer as the host calls it (Recognize2, with its settings
// reads, the company dictionary loaded from its file, Office's own tags and the phone number).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "addin/company_dictionary_writer.h"
#include "bench/random_words.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/hosts/word.h"
#include "platform/launcher/launcher.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_dir.h"
#include "platform/xml/xml.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/matcher/company_matcher.h"
#include "smarttag/matcher/testing/literal_search.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace {

using dovetrace::smarttag::CompanyMatch;
using dovetrace::smarttag::CompanyMatcher;
using dovetrace::smarttag::literal_company_matches;
using dovetrace::smarttag::SmartTagRecognizer;
using dovetrace::hosts::memory::MemoryApplication;
using dovetrace::hosts::memory::MemoryDocument;
using dovetrace::hosts::memory::RecordingSite;
using dovetrace::testing::ScopedEnv;
using dovetrace::testing::ScopedRegistry;
using dovetrace::testing::TempDir;

constexpr std::size_t kParagraphs = 2000;
constexpr std::size_t kParagraphLength = 500;
constexpr std::size_t kLargestDictionary = 100000;
constexpr std::uint32_t kSeed = 1971;

using dovetrace::bench::RandomWords;
using dovetrace::bench::Words;

const Words kFirstNames = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David",
                           "Elizabeth", "William", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas",
                           "Sarah", "Charles", "Karen", "Daniel", "Nancy", "Matthew", "Lisa", "Anthony", "Betty",
                           "Mark", "Margaret", "José", "Zoë", "André", "Hélène", "Søren", "Agnès", "François"};
const Words kSurnames = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Wilson",
                         "Anderson", "Taylor", "Thomas", "Moore", "Martin", "Jackson", "Thompson", "White", "Harris",
                         "Clark", "Lewis", "Robinson", "Walker", "Young", "Allen", "King", "Wright", "Scott",
                         "Nguyen", "Hill", "Müller", "Lefèvre", "Østergaard", "Núñez", "O'Brien", "Fitzgerald"};
const Words kStreets = {"Main", "Oak", "Pine", "Maple", "Cedar", "Elm", "Washington", "Lake", "Hill", "Park",
                        "Sunset", "Lincoln", "Jackson", "Church", "Highland", "Mill", "Ridge", "Spring", "Walnut",
                        "Chestnut", "Franklin", "Madison", "Meadow", "Forest", "River"};
const Words kStreetTypes = {"Street", "St.", "Avenue", "Ave.", "Road", "Lane", "Boulevard", "Drive", "Court", "Way"};
const Words kCities = {"Seattle", "Portland", "Spokane", "Tacoma", "Boise", "Denver", "Austin", "Chicago",
                       "Boston", "Albany", "Toronto", "Montréal", "Québec", "Zürich", "Malmö", "San José",
                       "Springfield", "Fairview", "Riverside", "Georgetown", "Salem", "Madison", "Bellevue"};
const Words kStates = {"WA", "OR", "ID", "CO", "TX", "IL", "MA", "NY", "ON", "QC", "CA", "MN", "OH", "BC"};
const Words kMonths = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                       "October", "November", "December"};
const Words kWeekdays = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
const Words kDocuments = {"invoice", "contract", "proposal", "purchase order", "quotation", "lease", "report",
                          "statement", "agreement", "estimate"};
const Words kNouns = {"shipment", "renovation", "account", "project", "delivery", "order", "audit", "meeting",
                      "schedule", "budget", "warranty claim", "installation"};
const Words kAdjectives = {"new", "revised", "upcoming", "annual", "second", "final", "joint", "regional"};
const Words kDepartments = {"sales", "purchasing", "accounting", "legal", "shipping", "service", "personnel"};

// Company names: a prefix, maybe a suffix joined to it, a trade and a legal form; or a surname
// with a trade. Some carry Latin-1 letters, as real dictionaries do.
const Words kNamePrefixes = {"North", "South", "East", "West", "Blue", "Red", "Green", "Silver", "Golden", "Iron",
                             "Stone", "River", "Lake", "Summit", "Pioneer", "Harbor", "Eagle", "Falcon", "Cedar",
                             "Maple", "Oak", "Pine", "Willow", "Granite", "Crystal", "Sun", "Star", "Bright",
                             "Prime", "Union", "Liberty", "Atlas", "Apex", "Vertex", "Nova", "Orion", "Delta",
                             "Sierra", "Coastal", "Prairie", "Alpine", "Metro", "Urban", "Royal", "Crown",
                             "Élan", "Björn", "Château"};
const Words kNameSuffixes = {"", "field", "stone", "bridge", "water", "wood", "point", "ridge", "view", "gate",
                             "brook", "crest", "haven", "land", "line", "works", "way", "side", "port", "dale"};
const Words kTrades = {"Logistics", "Paper", "Systems", "Holdings", "Foods", "Motors", "Partners", "Consulting",
                       "Software", "Insurance", "Bank", "Realty", "Construction", "Electric", "Plumbing", "Dental",
                       "Pharmacy", "Bakery", "Hardware", "Printing", "Travel", "Media", "Labs", "Energy",
                       "Textiles", "Furniture", "Design", "Supply", "Capital", "Legal", "Freight", "Marine",
                       "Optics", "Robotics", "Analytics", "Catering", "Florists", "Security", "Cleaning", "Café"};
const Words kLegalForms = {"", "", "Inc.", "LLC", "Co.", "Ltd.", "Group", "Corporation", "& Sons", "GmbH"};

class Generator : public RandomWords {
 public:
  using RandomWords::RandomWords;


  std::string company_name() {
    std::string name = below(5) == 0 ? pick(kSurnames) + " " + pick(kTrades)
                                     : pick(kNamePrefixes) + pick(kNameSuffixes) + " " + pick(kTrades);
    const std::string& form = pick(kLegalForms);
    return form.empty() ? name : name + " " + form;
  }

  // A dictionary as users build it: the three names the first file holds, then generated names
  // in no particular order.
  Words dictionary(std::size_t size) {
    Words names = {"Avery", "Microsoft", "Quorvel"};
    std::set<std::string> seen(names.begin(), names.end());
    while (names.size() < size) {
      std::string name = company_name();
      if (seen.insert(name).second) names.push_back(std::move(name));
    }
    return names;
  }

  // About kParagraphLength characters of business letter, naming companies from the dictionary:
  // often one of the first hundred (so every dictionary size finds some), sometimes any of them.
  std::string paragraph(const Words& dictionary) {
    std::string text;
    while (text.size() < kParagraphLength) {
      if (!text.empty()) text += ' ';
      text += sentence(dictionary);
    }
    return text;
  }

 private:
  std::string person() { return pick(kFirstNames) + " " + pick(kSurnames); }
  std::string company(const Words& dictionary) {
    if (below(3) == 0) return company_name();  // not in the dictionary, or by chance
    return dictionary[below(below(2) == 0 ? 100 : dictionary.size())];
  }
  std::string address() {
    return fmt::format("{} {} {}, {}, {} {}", 1 + below(9800), pick(kStreets), pick(kStreetTypes), pick(kCities),
                       pick(kStates), digits(5));
  }

  std::string sentence(const Words& dictionary) {
    switch (below(8)) {
      case 0:
        return fmt::format("Dear {},", person());
      case 1:
        return fmt::format("Thank you for your letter of {} {} regarding the {} at {}.", pick(kMonths),
                           1 + below(28), pick(kNouns), address());
      case 2:
        return fmt::format("Please call me at ({}) {}-{} or write to {} at {}.", digits(3), digits(3), digits(4),
                           person(), company(dictionary));
      case 3:
        return fmt::format("Our {} department met with {} last {} to discuss the {} {}.", pick(kDepartments),
                           company(dictionary), pick(kWeekdays), pick(kAdjectives), pick(kNouns));
      case 4:
        return fmt::format("I have enclosed a copy of the {} from {} and the {} signed by {}.", pick(kDocuments),
                           company(dictionary), pick(kDocuments), person());
      case 5:
        return fmt::format("We look forward to working with you and {} on the {} {}.", company(dictionary),
                           pick(kAdjectives), pick(kNouns));
      case 6:
        return fmt::format("The {} will be sent to {} at {} no later than {} {}.", pick(kDocuments), person(),
                           address(), pick(kWeekdays), pick(kMonths));
      default:
        return fmt::format("Sincerely, {}, {} manager, {}", person(), pick(kDepartments), company(dictionary));
    }
  }

};

struct Corpus {
  Words names;  // the largest dictionary; smaller ones are its first entries
  Words paragraphs;
};

const Corpus& corpus() {
  static const Corpus built = [] {
    Generator generator(kSeed);
    Corpus c;
    c.names = generator.dictionary(kLargestDictionary);
    for (std::size_t i = 0; i < kParagraphs; ++i) c.paragraphs.push_back(generator.paragraph(c.names));
    return c;
  }();
  return built;
}

const Words& dictionary(std::size_t size) {
  static std::map<std::size_t, Words> dictionaries;
  auto [it, added] = dictionaries.try_emplace(size);
  if (added) it->second.assign(corpus().names.begin(), corpus().names.begin() + static_cast<std::ptrdiff_t>(size));
  return it->second;
}

const CompanyMatcher& matcher(std::size_t size) {
  static std::map<std::size_t, CompanyMatcher> matchers;
  auto it = matchers.find(size);
  if (it == matchers.end()) it = matchers.emplace(size, CompanyMatcher(dictionary(size))).first;
  return it->second;
}

// Figures kept across benchmarks for the summary: microseconds per paragraph unless named otherwise.
std::map<std::size_t, double> literal_us;
std::map<std::size_t, double> matcher_us;
std::map<std::size_t, double> recognize_us;
std::map<std::size_t, double> build_ms;
std::map<std::size_t, double> load_ms;       // first creation: the dictionary compiled and cached
std::map<std::size_t, double> warm_load_ms;  // the next creation, with the compiled dictionary cached
std::map<std::size_t, double> reload_ms;     // a call that reloads after one added name
std::map<std::size_t, double> matches_per_paragraph;
std::map<std::size_t, double> commits_per_paragraph;
std::optional<double> settings_reads_us;
std::optional<double> settings_stat_us;

// CPU time of this thread: on a machine shared with builds, wall time measures the neighbours too.
double wall_milliseconds() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_microseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

long peak_kb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

[[noreturn]] void fail(const std::string& message) {
  fmt::print(stderr, "recognize_bench: {}\n", message);
  std::abort();
}

// What the recognizer finds when the word processor creates it: a private settings folder that
// asks for the system's own types and names a common folder for the dictionary, and an open
// document carrying a few of Office's own tags, so that every step of a call runs.
class RecognizerWorld {
 public:
  RecognizerWorld() {
    namespace settings = dovetrace::settings;
    using dovetrace::smarttag::kMenuLevelKey;
    using dovetrace::smarttag::kMenuLevelSection;
    settings::SaveSetting(settings::kApplication, kMenuLevelSection, kMenuLevelKey, "2");
    settings::SaveSetting(settings::kApplication, "Dovetrace", "CommonPath", common_.path().string());

    auto document = MemoryDocument::create(
        "Dear Mary Smith, John Brown and I will visit you at 100 Main Street, Seattle, WA 98101 on Monday.");
    document->add_tag(std::string(dovetrace::smarttag::kOfficePersonUrn), "Mary Smith");
    document->add_tag(std::string(dovetrace::smarttag::kOfficePersonUrn), "John Brown");
    document->add_tag(std::string(dovetrace::smarttag::kOfficeAddressUrn), "100 Main Street, Seattle, WA 98101");
    dovetrace::hosts::word::install_global_application(
        std::make_shared<MemoryApplication>("Microsoft Word", std::move(document)));

    // The settings store re-reads a file younger than its clock's grain on every read; a user's
    // settings are older than that, so the timed calls start once this one is too.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  [[nodiscard]] std::filesystem::path dictionary_file() const {
    return dovetrace::smarttag::dictionary_path(common_.path().string());
  }

  // Writes the names as the dictionary file (ISO-8859-1, as the first file declares it).
  void write_dictionary(const Words& names) const {
    const auto path = dovetrace::smarttag::dictionary_path(common_.path().string());
    auto document =
        dovetrace::xml::Document::load_text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Companies/>\r\n");
    const auto companies = *document.document_element();
    for (const auto& name : names) companies.append_child(document.create_element("Company")).set_text(name);
    document.save(path);
    if (dovetrace::smarttag::load_company_names(path) != names)
      fail(fmt::format("the dictionary file of {} names does not read back as written", names.size()));
  }

  // Writes the dictionary and creates a recognizer on it, as the host does when a document opens:
  // once on a cache that does not hold it yet (timed as `cold`), then again (timed as `warm`).
  std::unique_ptr<SmartTagRecognizer> recognizer(const Words& names, double& cold, double& warm) const {
    write_dictionary(names);
    double begin = wall_milliseconds();
    auto created = std::make_unique<SmartTagRecognizer>();
    cold = wall_milliseconds() - begin;
    created.reset();
    begin = wall_milliseconds();
    created = std::make_unique<SmartTagRecognizer>();
    warm = wall_milliseconds() - begin;
    if (created->idle()) fail("the recognizer is idle: the menu level setting was not read");
    if (created->company_count() != names.size())
      fail(fmt::format("the recognizer loaded {} of {} names", created->company_count(), names.size()));
    return created;
  }

 private:
  ScopedRegistry registry_;
  TempDir common_;
  // Compiled dictionaries go to a folder of the run's own, which starts empty (a cold cache).
  TempDir cache_;
  ScopedEnv cache_home_{"XDG_CACHE_HOME", cache_.path().string()};
};

const RecognizerWorld& world() {
  static const RecognizerWorld created;
  return created;
}

SmartTagRecognizer& recognizer(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<SmartTagRecognizer>> recognizers;
  auto& created = recognizers[size];
  if (!created) created = world().recognizer(dictionary(size), load_ms[size], warm_load_ms[size]);
  return *created;
}

// A benchmark that gives the wrong answer measures nothing: check a sample before timing.
constexpr std::size_t kSample = 40;

void check_agreement(std::size_t size) {
  static std::set<std::size_t> checked;
  if (!checked.insert(size).second) return;
  std::size_t found = 0;
  for (std::size_t i = 0; i < kSample; ++i) {
    const auto& text = corpus().paragraphs[i];
    const auto fast = matcher(size).find_all(text);
    if (fast != literal_company_matches(dictionary(size), text))
      fail(fmt::format("the company matcher disagrees with the literal search on paragraph {} ({} names)", i, size));
    found += fast.size();
  }
  matches_per_paragraph[size] = static_cast<double>(found) / kSample;
}

using Places = std::vector<std::pair<std::int64_t, std::int64_t>>;  // start, length

std::string describe(const Places& places) {
  std::string out;
  for (const auto& [start, length] : places) out += fmt::format(" {}+{}", start, length);
  return out.empty() ? " (none)" : out;
}

// The whole recognizer must commit exactly the literal search's companies, in its order.
void check_recognizer(std::size_t size) {
  static std::set<std::size_t> checked;
  if (!checked.insert(size).second) return;
  SmartTagRecognizer& recognize = recognizer(size);
  const std::string company_urn(dovetrace::smarttag::kCompanyUrn);
  RecordingSite site;
  std::size_t commits = 0;
  for (std::size_t i = 0; i < kSample; ++i) {
    const auto& text = corpus().paragraphs[i];
    site.clear();
    recognize.Recognize2(text, 1, 1033, site, std::string(dovetrace::smarttag::kWord11));
    Places committed;
    for (const auto& commit : site.commits())
      if (commit.urn == company_urn) committed.emplace_back(commit.start, commit.length);
    Places expected;
    for (const auto& match : literal_company_matches(dictionary(size), text))
      expected.emplace_back(match.start, match.length);
    if (committed != expected)
      fail(fmt::format("Recognize2 commits other companies than the literal search on paragraph {} ({} names):\n"
                       "  Recognize2:{}\n  literal:   {}",
                       i, size, describe(committed), describe(expected)));
    commits += site.commits().size();
  }
  commits_per_paragraph[size] = static_cast<double>(commits) / kSample;
}

template <typename Search>
double run_paragraphs(benchmark::State& state, Search search) {
  const auto& paragraphs = corpus().paragraphs;
  std::size_t next = 0;
  const double begin = cpu_microseconds();
  for (auto _ : state) {
    search(paragraphs[next]);
    next = next + 1 == paragraphs.size() ? 0 : next + 1;
  }
  const double per_paragraph = (cpu_microseconds() - begin) / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_paragraph"] = per_paragraph;
  return per_paragraph;
}

// One paragraph per iteration, cycling through the corpus, so the reported time is per paragraph
// and the slow baseline's run time stays bounded by the minimum benchmark time.
void BM_LiteralSearch(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  check_agreement(size);
  const Words& names = dictionary(size);
  literal_us[size] = run_paragraphs(state, [&](const std::string& text) {
    benchmark::DoNotOptimize(literal_company_matches(names, text));
  });
}

void BM_CompanyMatcher(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  check_agreement(size);
  const CompanyMatcher& fast = matcher(size);
  std::vector<CompanyMatch> found;
  matcher_us[size] = run_paragraphs(state, [&](const std::string& text) {
    fast.find_all(text, found);
    benchmark::DoNotOptimize(found.data());
  });
  if (literal_us.count(size) != 0) state.counters["x_literal"] = literal_us[size] / matcher_us[size];
}

// The recognizer as the host calls it: each call reads "CommonPath" and "LastSavedCompany" from
// the settings, searches the companies, Office's own tags and the phone number, and commits.
void BM_Recognize2(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  check_recognizer(size);
  SmartTagRecognizer& recognize = recognizer(size);
  const std::string application(dovetrace::smarttag::kWord11);
  RecordingSite site;
  recognize_us[size] = run_paragraphs(state, [&](const std::string& text) {
    site.clear();
    recognize.Recognize2(text, 1, 1033, site, application);
    benchmark::DoNotOptimize(site.commits().data());
  });
  if (literal_us.count(size) != 0) state.counters["x_literal"] = literal_us[size] / recognize_us[size];
}

// A running recognizer after the add-in appended one name: the call that notices "LastSavedCompany"
// reloads the names (from the cache, where the add-in left them) and compiles only the names added
// since its main set.
void BM_ReloadAfterAddedName(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  SmartTagRecognizer& recognize = recognizer(size);
  Words names = dictionary(size);
  const std::string application(dovetrace::smarttag::kWord11);
  RecordingSite site;
  // The file holds the dictionary of the size measured last; this recognizer's comes back first.
  world().write_dictionary(names);
  dovetrace::settings::SaveSetting(dovetrace::settings::kApplication, "Dovetrace", "LastSavedCompany", "x");
  recognize.Recognize2("x", 1, 1033, site, application);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // As Tag As Company adds it: the file changed under its lock, the names handed to the cache, and
    // "LastSavedCompany" set.
    names.push_back(fmt::format("Newly Added Partners {}", names.size()));
    if (!dovetrace::addin::add_company(world().dictionary_file(), names.back())) fail("the name was not added");
    const std::string text = "A letter to " + names.back() + ".";
    state.ResumeTiming();
    const double begin = wall_milliseconds();
    site.clear();
    recognize.Recognize2(text, 1, 1033, site, application);
    total += wall_milliseconds() - begin;
    if (site.commits().size() != 1 || recognize.company_count() != names.size())
      fail(fmt::format("the reload after an added name did not find it ({} names)", size));
  }
  // The main set comes from the running matcher, or from the cache when an earlier run of this
  // benchmark already saw the same names; compiled again it would be neither. Dictionaries too small
  // for the cache are always compiled whole, which costs less than reading a cache would.
  if (const auto& origin = recognize.companies()->origin();
      size >= dovetrace::smarttag::MatcherCache{}.min_entries && !origin.reused_base && !origin.cached_base)
    fail(fmt::format("the reload compiled the whole dictionary again ({} names)", size));
  reload_ms[size] = total / static_cast<double>(state.iterations());
  state.counters["wall_ms_per_reload"] = reload_ms[size];
  // Back to the dictionary the other benchmarks check against.
  world().write_dictionary(dictionary(size));
  dovetrace::settings::SaveSetting(dovetrace::settings::kApplication, "Dovetrace", "LastSavedCompany", "x");
  site.clear();
  recognize.Recognize2("x", 1, 1033, site, application);
}

// The floor under every Recognize2 call: the one setting it reads each time ("LastSavedCompany",
// which tells it to reload the dictionary), as it reads it, from settings already in memory.
void BM_SettingsReads(benchmark::State& state) {
  namespace settings = dovetrace::settings;
  world();
  // A save a moment ago (the reload benchmark's) leaves a file too young to trust for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  (void)settings::GetSetting(settings::kApplication, "Dovetrace", "LastSavedCompany", "");
  const double begin = cpu_microseconds();
  for (auto _ : state)
    benchmark::DoNotOptimize(settings::GetSetting(settings::kApplication, "Dovetrace", "LastSavedCompany", ""));
  settings_reads_us = (cpu_microseconds() - begin) / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_read"] = *settings_reads_us;
}

// The baseline: one look at the settings file's stamp, which every cached read used to cost.
void BM_SettingsFileStat(benchmark::State& state) {
  world();
  const auto hive = dovetrace::registry::hive_file(dovetrace::registry::Root::CurrentUser);
  struct stat st {};
  const double begin = cpu_microseconds();
  for (auto _ : state) benchmark::DoNotOptimize(::stat(hive.c_str(), &st));
  settings_stat_us = (cpu_microseconds() - begin) / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_stat"] = *settings_stat_us;
}

// Building happens when a recognizer loads or reloads the dictionary.
void BM_BuildMatcher(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Words& names = dictionary(size);
  const double begin = cpu_microseconds();
  for (auto _ : state) benchmark::DoNotOptimize(CompanyMatcher(names));
  build_ms[size] = (cpu_microseconds() - begin) / 1e3 / static_cast<double>(state.iterations());
}

constexpr std::int64_t kSizes[] = {100, 10000, 100000};

void register_benchmarks() {
  for (const std::int64_t size : kSizes) {
    // The baseline runs first so that the others can state the ratio.
    benchmark::RegisterBenchmark("LiteralSearch", BM_LiteralSearch)->Arg(size)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CompanyMatcher", BM_CompanyMatcher)->Arg(size)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Recognize2", BM_Recognize2)->Arg(size)->Unit(benchmark::kMicrosecond);
  }
  for (const std::int64_t size : kSizes) {
    benchmark::RegisterBenchmark("ReloadAfterAddedName", BM_ReloadAfterAddedName)
        ->Arg(size)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("SettingsFileStat", BM_SettingsFileStat)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SettingsReads", BM_SettingsReads)->Unit(benchmark::kMicrosecond);
  for (const std::int64_t size : kSizes) {
    benchmark::RegisterBenchmark("BuildMatcher", BM_BuildMatcher)->Arg(size)->Unit(benchmark::kMillisecond);
  }
}

// The targets, per paragraph of letter text: the matcher alone and the whole recognizer, with
// 10,000 and 100,000 names; building the matcher for 100,000 names; start-up with them cached, and
// the reload after one added name.
const std::map<std::size_t, double> kTargetMatcherUs = {{10000, 2}, {100000, 4}};
const std::map<std::size_t, double> kTargetRecognizeUs = {{10000, 6}, {100000, 10}};
constexpr double kTargetBuildMs = 400;
// A cached settings read asks the kernel nothing.
constexpr double kTargetSettingsReadMicroseconds = 0.2;
constexpr double kTargetWarmLoadMs = 20;
constexpr double kTargetReloadMs = 50;

std::string figure(const std::map<std::size_t, double>& figures, std::size_t size, const char* format) {
  const auto it = figures.find(size);
  return it == figures.end() ? "-" : fmt::format(fmt::runtime(format), it->second);
}

std::string ratio(std::size_t size, const std::map<std::size_t, double>& faster) {
  if (literal_us.count(size) == 0 || faster.count(size) == 0) return "-";
  const double times = literal_us.at(size) / faster.at(size);
  return times < 10 ? fmt::format("{:.1f}x", times) : fmt::format("{:.0f}x", times);
}

void print_summary() {
  fmt::print("\nRecognition, CPU time per paragraph of about {} characters ({} paragraphs, seed {}):\n",
             kParagraphLength, kParagraphs, kSeed);
  fmt::print("{:>8}  {:>10}  {:>10}  {:>12}  {:>12}  {:>15}  {:>10}  {:>12}  {:>10}  {:>10}\n", "names", "companies",
             "commits", "literal (us)", "matcher (us)", "Recognize2 (us)", "literal /", "literal /", "load (ms)",
             "build (ms)");
  fmt::print("{:>8}  {:>10}  {:>10}  {:>12}  {:>12}  {:>15}  {:>10}  {:>12}  {:>10}  {:>10}\n", "", "/paragraph",
             "/paragraph", "", "", "", "matcher", "Recognize2", "", "");
  for (const std::int64_t signed_size : kSizes) {
    const auto size = static_cast<std::size_t>(signed_size);
    fmt::print("{:>8}  {:>10}  {:>10}  {:>12}  {:>12}  {:>15}  {:>10}  {:>12}  {:>10}  {:>10}\n", size,
               figure(matches_per_paragraph, size, "{:.2f}"), figure(commits_per_paragraph, size, "{:.2f}"),
               figure(literal_us, size, "{:.1f}"), figure(matcher_us, size, "{:.2f}"),
               figure(recognize_us, size, "{:.2f}"), ratio(size, matcher_us), ratio(size, recognize_us),
               figure(load_ms, size, "{:.1f}"), figure(build_ms, size, "{:.1f}"));
  }
  fmt::print("companies: the literal search's matches; commits: every tag Recognize2 commits (companies, Office's\n"
             "person and address tags, the phone number); load: creating the recognizer the first time (dictionary\n"
             "file read, matcher compiled and cached), wall time; build: the matcher alone, without the cache.\n");
  fmt::print("\nStart-up and reload, wall time:\n{:>8}  {:>15}  {:>15}  {:>24}\n", "names", "cold cache (ms)",
             "warm cache (ms)", "reload, 1 name added (ms)");
  for (const std::int64_t signed_size : kSizes) {
    const auto size = static_cast<std::size_t>(signed_size);
    fmt::print("{:>8}  {:>15}  {:>15}  {:>24}\n", size, figure(load_ms, size, "{:.1f}"),
               figure(warm_load_ms, size, "{:.1f}"), figure(reload_ms, size, "{:.1f}"));
  }
  const auto target = [](const char* what, const std::map<std::size_t, double>& figures, std::size_t size,
                         double limit, const char* unit) {
    const auto it = figures.find(size);
    if (it == figures.end()) return;
    fmt::print("Target: {} with {} names at most {:g} {}: {:.2f} {}: {}\n", what, size, limit, unit, it->second, unit,
               it->second <= limit ? "met" : "MISSED");
  };
  for (const auto& [size, limit] : kTargetMatcherUs) target("the matcher alone per paragraph", matcher_us, size, limit, "us");
  for (const auto& [size, limit] : kTargetRecognizeUs) target("Recognize2 per paragraph", recognize_us, size, limit, "us");
  target("building the matcher (no cache)", build_ms, kLargestDictionary, kTargetBuildMs, "ms");
  target("creation with a warm cache", warm_load_ms, kLargestDictionary, kTargetWarmLoadMs, "ms");
  target("reload after one added name", reload_ms, kLargestDictionary, kTargetReloadMs, "ms");
  if (settings_reads_us) {
    const bool met = *settings_reads_us <= kTargetSettingsReadMicroseconds;
    fmt::print("Settings read of every Recognize2 call (\"LastSavedCompany\", cached): {:.3f} us; target at most "
               "{:.1f} us: {}\n",
               *settings_reads_us, kTargetSettingsReadMicroseconds, met ? "met" : "MISSED");
    if (settings_stat_us)
      fmt::print("  baseline, one stat of the settings file (what each cached read used to cost): {:.3f} us ({:.0f}x)\n",
                 *settings_stat_us, *settings_stat_us / *settings_reads_us);
  }
}

}  // namespace

// For the command-line comparison in run_recognize_bench.sh: the dictionary as the recognizer reads
// it, the same names one a line for grep, and about 1 MB of letter text, one paragraph a line.
int write_command_line_corpus(const std::filesystem::path& folder, std::size_t names) {
  std::filesystem::create_directories(folder);
  const Words& chosen = dictionary(names);
  auto document =
      dovetrace::xml::Document::load_text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Companies/>\r\n");
  const auto companies = *document.document_element();
  for (const auto& name : chosen) companies.append_child(document.create_element("Company")).set_text(name);
  document.save(folder / "CompanyDictionary.xml");
  std::ofstream list(folder / "names.txt", std::ios::binary);
  for (const auto& name : chosen) list << name << '\n';
  std::ofstream text(folder / "text.txt", std::ios::binary);
  std::size_t written = 0;
  for (std::size_t i = 0; written < (std::size_t{1} << 20); i = (i + 1) % corpus().paragraphs.size()) {
    text << corpus().paragraphs[i] << '\n';
    written += corpus().paragraphs[i].size() + 1;
  }
  return 0;
}

// For the build figures in run_recognize_bench.sh: the dictionary's names made, then the matcher
// built from them, without the cache; prints the build's wall time and the process's peak resident
// memory before and after it, in kB.
int build_matcher(std::size_t names) {
  const Words& chosen = dictionary(names);
  const long before_kb = peak_kb();
  const double begin = wall_milliseconds();
  const CompanyMatcher built(chosen);
  const double took = wall_milliseconds() - begin;
  fmt::print("{:.1f} {} {}\n", took, before_kb, peak_kb());
  return built.entry_count() == names ? 0 : 1;
}

// Runs a command and prints its wall time in ms and its peak resident memory in kB (both, because
// only a child's own figures are wanted, not the shell's around it).
int peak_of(char** command) {
  const double begin = wall_milliseconds();
  std::vector<std::string> args;
  for (char** word = command + 1; *word; ++word) args.emplace_back(*word);
  dovetrace::launcher::StartPlan plan(command[0], std::move(args));
  plan.in = dovetrace::launcher::Stream::inherit();
  plan.out = dovetrace::launcher::Stream::null();
  int status = -1;
  struct rusage usage {};
  try {
    status = dovetrace::launcher::spawn(plan).wait(&usage);
  } catch (const std::runtime_error&) {
    return 1;
  }
  fmt::print("{:.1f} {}\n", wall_milliseconds() - begin, usage.ru_maxrss);
  const int code = dovetrace::launcher::exit_code(status);
  return code == 0 || code == 1 ? 0 : 1;  // grep says 1 when nothing matched
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--write-command-line-corpus")
    return write_command_line_corpus(argv[2], static_cast<std::size_t>(std::stoul(argv[3])));
  if (argc == 3 && std::string_view(argv[1]) == "--build-matcher")
    return build_matcher(static_cast<std::size_t>(std::stoul(argv[2])));
  if (argc >= 3 && std::string_view(argv[1]) == "--peak-of") return peak_of(argv + 2);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
