// Reading directory answers: the whole of ReadListings (load the text into a document, then fill
// the contacts and companies) against a bare libxml2 parse of the same text, side by side, for
// answers of three sizes.

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/random_words.h"
#include "service/results/listings.h"
#include "service/results/status.h"

namespace {

using dovetrace::records::Companies;
using dovetrace::records::Contacts;

constexpr std::uint32_t kSeed = 2203;

using dovetrace::bench::RandomWords;
using dovetrace::bench::Words;
const Words kFirstNames = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David",
                           "Elizabeth", "William", "Barbara", "Zoë", "André", "Hélène"};
const Words kSurnames = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Wilson",
                         "Anderson", "Taylor", "Nguyen", "Müller", "O'Brien"};
const Words kStreets = {"Main St", "Oak Ave", "Pine Rd", "Maple Dr", "Cedar Ln", "Elm St", "Lake Blvd", "Hill Ct"};
const Words kCities = {"Seattle", "Portland", "Spokane", "Boise", "Toronto", "Montréal", "Regina", "Halifax"};
const Words kStates = {"WA", "OR", "WA", "ID", "ON", "QC", "SK", "NS", "NF", "NL"};
const Words kBusinesses = {"Acme", "Summit Logistics", "Blue Harbor Foods", "Iron Ridge Motors", "Nova Labs"};
const Words kDepartments = {"Sales", "Service", "Parts", "Accounting", "Shipping", "Head Office"};

class Generator : public RandomWords {
 public:
  using RandomWords::RandomWords;

  // An answer of `count` top-level listings: mostly people, some businesses with departments
  // (two levels below the business at most), as the directory answers a broad search.
  std::string answer(std::size_t count, std::size_t& records) {
    std::string listings;
    records = 0;
    for (std::size_t i = 0; i < count; ++i) listings += below(4) == 0 ? business(1, records) : person(records);
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>{}</SEARCH_ID>"
        "<SEARCH_TYPE>R</SEARCH_TYPE><COUNT>{}</COUNT></INFO><LISTINGS>{}</LISTINGS></RESULTS>",
        below(1'000'000), count, listings);
  }

 private:
  std::string address() {
    const std::string& state = pick(kStates);
    const bool canadian = state == "ON" || state == "QC" || state == "SK" || state == "NS" || state == "NL";
    return fmt::format("<ADDRESS><NUM>{}</NUM><STREET>{}</STREET><CITY>{}</CITY><STATE>{}</STATE><ZIP>{}</ZIP></ADDRESS>"
                       "<PHONE>{}</PHONE>",
                       1 + below(9800), pick(kStreets), pick(kCities), state, canadian ? "K1A0B1" : digits(5),
                       digits(10));
  }
  std::string person(std::size_t& records) {
    ++records;
    return fmt::format("<LISTING><NAME><FIRST>{}</FIRST><LAST>{}</LAST></NAME>{}</LISTING>", pick(kFirstNames),
                       pick(kSurnames), address());
  }
  std::string business(int level, std::size_t& records) {
    const std::string name = level == 1 ? pick(kBusinesses) : pick(kDepartments);
    std::string inner;
    const std::size_t departments = level < 3 ? below(3) : 0;
    for (std::size_t i = 0; i < departments; ++i) inner += business(level + 1, records);
    if (departments == 0) ++records;
    return fmt::format("<LISTING><NAME><BUS>{}</BUS></NAME>{}{}</LISTING>", name, address(), inner);
  }

};

struct Answer {
  std::string text;
  std::size_t records = 0;
};

const Answer& answer(std::size_t listings) {
  static std::map<std::size_t, Answer> answers;
  auto [it, added] = answers.try_emplace(listings);
  if (added) {
    Generator generator(kSeed + static_cast<std::uint32_t>(listings));
    it->second.text = generator.answer(listings, it->second.records);
  }
  return it->second;
}

// The parse options the XML layer uses, so both sides do the same work.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Records per CPU second, kept across benchmarks for the summary: the best of the repetitions, since
// on a shared machine noise only ever slows a run down.
std::map<std::size_t, double> bare_rate;
std::map<std::size_t, double> read_rate;

// A benchmark that gives the wrong answer measures nothing: check the count before timing.
void check_records(std::size_t listings) {
  const auto document = dovetrace::results::LoadAnswer(answer(listings).text);
  Contacts contacts;
  Companies companies;
  if (document) dovetrace::results::ReadListings(*document, contacts, companies);
  if (!document || static_cast<std::size_t>(contacts.Count() + companies.Count()) != answer(listings).records) {
    fmt::print(stderr, "ReadListings read the wrong number of records from {} listings\n", listings);
    std::abort();
  }
}

// CPU time of this thread: on a machine shared with builds, wall time measures the neighbours too.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Work>
double records_per_second(benchmark::State& state, std::size_t listings, Work work) {
  const Answer& a = answer(listings);
  const double begin = cpu_seconds();
  for (auto _ : state) work(a.text);
  const double rate = static_cast<double>(a.records * state.iterations()) / (cpu_seconds() - begin);
  state.counters["records_per_cpu_s"] = rate;
  state.counters["records"] = static_cast<double>(a.records);
  return rate;
}

void BM_BareParse(benchmark::State& state) {
  const auto listings = static_cast<std::size_t>(state.range(0));
  check_records(listings);
  const double rate = records_per_second(state, listings, [](const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", kParseOptions);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  });
  bare_rate[listings] = std::max(bare_rate[listings], rate);
}

void BM_ReadListings(benchmark::State& state) {
  const auto listings = static_cast<std::size_t>(state.range(0));
  check_records(listings);
  const double rate = records_per_second(state, listings, [](const std::string& text) {
    const auto document = dovetrace::results::LoadAnswer(text);
    Contacts contacts;
    Companies companies;
    dovetrace::results::ReadListings(*document, contacts, companies);
    benchmark::DoNotOptimize(contacts.Count());
  });
  read_rate[listings] = std::max(read_rate[listings], rate);
  if (bare_rate.count(listings) != 0) state.counters["x_bare"] = bare_rate[listings] / rate;
}

constexpr std::int64_t kSizes[] = {10, 1000, 10000};

void print_summary() {
  fmt::print("\nReading answers, records per CPU second, best run (seed {}); target: ReadListings within 2x of the "
             "bare parse\n",
             kSeed);
  fmt::print("{:>9}  {:>8}  {:>10}  {:>16}  {:>16}  {:>6}\n", "listings", "records", "bytes", "bare parse",
             "ReadListings", "ratio");
  for (const std::int64_t signed_size : kSizes) {
    const auto size = static_cast<std::size_t>(signed_size);
    if (bare_rate.count(size) == 0 || read_rate.count(size) == 0) continue;
    fmt::print("{:>9}  {:>8}  {:>10}  {:>16.0f}  {:>16.0f}  {:>5.2f}x\n", size, answer(size).records,
               answer(size).text.size(), bare_rate[size], read_rate[size], bare_rate[size] / read_rate[size]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  xmlInitParser();
  for (const std::int64_t size : kSizes) {
    // The baseline runs first so that ReadListings' run can state the ratio.
    benchmark::RegisterBenchmark("BareParse", BM_BareParse)->Arg(size)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ReadListings", BM_ReadListings)->Arg(size)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
