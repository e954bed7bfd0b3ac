// dovetrace-directory's look-ups side by side with baselines in the same run, each with its goal:
//   ldap      a name look-up through the directory's HTTP endpoint against slapd, against the same
//             filter sent by a bare libldap client over one kept connection (p50 ratio, p99). The
//             directory side pays a new HTTP connection per look-up: the project's HTTP client keeps none.
//   vcard     the index of a folder of cards: how soon it answers, the reading against reading the files
//             alone, each kind of look-up against checking every listing, one changed card re-read
//   load      concurrent look-ups against slapd for a while: errors, and memory at the start and end
// Sizes come from the environment (DIRECTORY_BENCH_LDAP_ENTRIES, _CARDS, _SECONDS, _CLIENTS).
#include <fmt/format.h>
#include <ldap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "directory/directory_server.h"
#include "directory/ldap_source.h"
#include "directory/testing/contract.h"
#include "directory/testing/slapd.h"
#include "directory/vcard_source.h"
#include "platform/net/http_client.h"
#include "platform/testing/temp_dir.h"

namespace {

using namespace dovetrace;
using Clock = std::chrono::steady_clock;
using directory::testing::person;

std::size_t setting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void goal(const std::string& measure, double value, const std::string& unit, double limit) {
  fmt::print("{:<62} {:>10.3f} {:<3} goal <= {:<8g} {}\n", measure, value, unit, limit,
             value <= limit ? "met" : "missed");
}

std::vector<directory::Listing> people(std::size_t count) {
  std::vector<directory::Listing> listings;
  for (std::size_t i = 0; i < count; ++i)
    listings.push_back(person("Pat" + std::to_string(i % 97), "Surname" + std::to_string(i), std::to_string(i % 900 + 1),
                              "Main St", "City" + std::to_string(i % 50), "WA", fmt::format("98{:03}", i % 1000),
                              fmt::format("(206) {:03}-{:04}", 200 + i / 10000 % 800, i % 10000)));
  return listings;
}

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return 0;
}

std::string name_request(const std::string& last) {
  return directory::testing::request(
      "SearchByName", {{"str_FirstNameMatch", "B"}, {"str_LastName", last}, {"str_LastNameMatch", "EQ"}});
}

void ldap_bench(std::size_t entries, std::size_t seconds, std::size_t clients) {
  fmt::print("slapd with {} entries (loading...)\n", entries);
  directory::testing::Slapd slapd(people(entries));
  const std::string source = slapd.source(false);
  directory::DirectoryServer server({.sources = {source}, .workers = static_cast<unsigned>(clients)});
  const std::string endpoint = server.url() + "WebServices/DirectoryAssistance2.asmx";
  const net::HttpClient client;
  const net::HttpHeaders headers{{"Content-Type", "text/xml; charset=utf-8"},
                                 {"SOAPAction", "\"http://localhost/webservices/SearchByName\""}};

  // The baseline: one bound connection, the same filter the source sends.
  LDAP* ld = nullptr;
  ldap_initialize(&ld, ("ldap://127.0.0.1:" + std::to_string(slapd.port())).c_str());
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  std::string password = directory::testing::kSlapdPassword;
  berval credentials{password.size(), password.data()};
  ldap_sasl_bind_s(ld, directory::testing::kSlapdAdmin, LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);

  std::vector<double> ours, bare;
  const std::size_t rounds = 2000;
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::string last = "Surname" + std::to_string(i * 7919 % entries);
    // Alternating, so that a busy moment of the machine falls on both sides alike.
    auto start = Clock::now();
    const auto answer = client.post(endpoint, name_request(last), headers);
    ours.push_back(ms(Clock::now() - start));
    // The result document travels escaped inside the envelope.
    if (answer.body.find("&lt;LAST&gt;" + last + "&lt;/LAST&gt;") == std::string::npos)
      fmt::print("no answer for {}: {}\n", last, answer.body.substr(0, 600));
    directory::ListingFilter filter;
    filter.kind = directory::ListingFilter::Kind::People;
    filter.last_equal = last;
    start = Clock::now();
    LDAPMessage* result = nullptr;
    ldap_search_ext_s(ld, directory::testing::kSlapdBase, LDAP_SCOPE_SUBTREE, directory::ldap_filter(filter).c_str(),
                      nullptr, 0, nullptr, nullptr, nullptr, 0, &result);
    ldap_msgfree(result);
    bare.push_back(ms(Clock::now() - start));
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  fmt::print("name look-up: directory p50 {:.3f} ms p99 {:.3f} ms; bare libldap p50 {:.3f} ms p99 {:.3f} ms\n",
             percentile(ours, 0.5), percentile(ours, 0.99), percentile(bare, 0.5), percentile(bare, 0.99));
  goal("ldap: directory p50 / bare client p50", percentile(ours, 0.5) / percentile(bare, 0.5), "x", 1.5);
  goal("ldap: directory p99", percentile(ours, 0.99), "ms", 20);

  // Many clients at once for a while: no error, memory flat.
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> done{0}, errors{0};
  const long before = resident_kb();
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < clients; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = t; !stop; i += clients) {
        const std::string last = "Surname" + std::to_string(i * 104729 % entries);
        try {
          const auto answer = client.post(endpoint, name_request(last), headers);
          if (answer.status != 200 || answer.body.find("&lt;STATUS&gt;OK&lt;/STATUS&gt;") == std::string::npos) ++errors;
        } catch (const std::exception&) {
          ++errors;
        }
        ++done;
      }
    });
  long middle = 0;
  for (std::size_t s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (s == seconds / 2) middle = resident_kb();
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  const long after = resident_kb();
  fmt::print("{} clients for {} s: {} look-ups, {} errors; resident memory {} KB at start, {} KB halfway, {} KB at end\n",
             clients, seconds, done.load(), errors.load(), before, middle, after);
  goal("load: errors", static_cast<double>(errors.load()), "", 0);
  goal("load: memory growth over the second half", static_cast<double>(after - middle) / 1024.0, "MB", 8);
}

void vcard_bench(std::size_t cards) {
  dovetrace::testing::TempDir dir;
  const auto folder = dir.path() / "contacts";
  std::filesystem::create_directories(folder);
  auto listings = people(cards);
  // One card in a hundred a business, as in a book that holds the firms one deals with.
  for (std::size_t i = 0; i < cards; i += 100) listings[i].business = fmt::format("Firm {} Supply Co.", i);
  const auto card = [](const directory::Listing& l, const std::string& city) {
    const std::string name = l.is_business() ? fmt::format("KIND:org\r\nFN:{0}\r\nORG:{0}", l.business)
                                             : fmt::format("FN:{0} {1}\r\nN:{1};{0};;;", l.first, l.last);
    return fmt::format("BEGIN:VCARD\r\nVERSION:4.0\r\n{}\r\nADR:;;{} {};{};{};{};\r\nTEL:{}\r\nEND:VCARD\r\n", name,
                       l.number, l.street, city, l.state, l.zip, l.phone);
  };
  for (std::size_t i = 0; i < cards; ++i)
    std::ofstream(folder / fmt::format("{}.vcf", i)) << card(listings[i], listings[i].city);

  // CPU time beside wall time: on a loaded machine the wall time is mostly waiting for a core.
  const auto cpu_ms = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  // The baseline of reading the folder: every file opened and read whole, nothing parsed or kept.
  double cpu_before = cpu_ms();
  auto start = Clock::now();
  std::size_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    bytes += static_cast<std::size_t>(std::distance(std::istreambuf_iterator<char>(in), {}));
  }
  const double read_ms = ms(Clock::now() - start);
  const double read_cpu_ms = cpu_ms() - cpu_before;

  cpu_before = cpu_ms();
  start = Clock::now();
  const directory::VcardSource source(folder);
  const double open_ms = ms(Clock::now() - start);
  if (!source.wait_until_read(std::chrono::minutes(10))) fmt::print("vcard: the folder was not read in 10 minutes\n");
  const double index_ms = ms(Clock::now() - start);
  const double index_cpu_ms = cpu_ms() - cpu_before;

  // Each kind of look-up, beside the baseline of checking every listing by the rules, as a source
  // without an index would.
  struct Kind {
    const char* name;
    std::function<directory::ListingFilter(std::size_t)> filter;
  };
  const Kind kinds[] = {
      {"name", [&](std::size_t i) {
         directory::ListingFilter f;
         f.kind = directory::ListingFilter::Kind::People;
         f.last_equal = listings[(i * 7919 % (cards / 100)) * 100 + 1].last;
         return f;
       }},
      {"business", [&](std::size_t i) {
         directory::ListingFilter f;
         f.kind = directory::ListingFilter::Kind::Businesses;
         f.business_contains = fmt::format("Firm{}Supply", (i * 7919 % (cards / 100)) * 100);
         return f;
       }},
      {"phone", [&](std::size_t i) {
         directory::ListingFilter f;
         f.top_level_only = false;
         f.phone = directory::rules::phone_query(listings[i * 7919 % cards].phone);
         return f;
       }},
      {"address", [&](std::size_t i) {
         directory::ListingFilter f;
         f.house_equal = listings[i * 7919 % cards].number;
         f.street_prefix = "Main";
         f.city_equal = listings[i * 7919 % cards].city;
         return f;
       }},
  };
  for (const auto& kind : kinds) {
    std::vector<double> ours, scan;
    for (std::size_t i = 0; i < 500; ++i) {
      const auto filter = kind.filter(i);
      start = Clock::now();
      const auto found = source.find(filter, 251);
      ours.push_back(ms(Clock::now() - start));
      start = Clock::now();
      std::size_t scanned = 0;
      for (const auto& l : listings) {
        const bool business = l.is_business();
        if ((filter.kind == directory::ListingFilter::Kind::People && business) ||
            (filter.kind == directory::ListingFilter::Kind::Businesses && !business))
          continue;
        if (directory::rules::matches(filter, l) && ++scanned > 251) break;
      }
      scan.push_back(ms(Clock::now() - start));
      if (found.size() != std::min<std::size_t>(scanned, 251))
        fmt::print("vcard: {} look-up {} found {}, the scan {}\n", kind.name, i, found.size(), scanned);
    }
    fmt::print("vcard {} look-up: index p50 {:.3f} ms p99 {:.3f} ms; scan of every listing p50 {:.3f} ms p99 {:.3f} ms\n",
               kind.name, percentile(ours, 0.5), percentile(ours, 0.99), percentile(scan, 0.5), percentile(scan, 0.99));
    goal(fmt::format("vcard: {} look-up p99", kind.name), percentile(ours, 0.99), "ms", 5);
  }

  std::vector<double> rereads;
  for (int round = 0; round < 20; ++round) {
    const std::string city = "Moved" + std::to_string(round);
    directory::ListingFilter filter;
    filter.last_equal = listings[1].last;
    const auto partial = folder / ".1.vcf.tmp";
    start = Clock::now();
    std::ofstream(partial) << card(listings[1], city);
    std::filesystem::rename(partial, folder / "1.vcf");
    while (source.find(filter, 1).at(0).city != city) std::this_thread::sleep_for(std::chrono::microseconds(200));
    rereads.push_back(ms(Clock::now() - start));
  }
  fmt::print("vcard folder of {} cards ({} KB): open {:.1f} ms; read through {:.1f} ms ({:.1f} ms of CPU), against "
             "reading every file alone {:.1f} ms ({:.1f} ms of CPU); resident memory {} MB; changed card seen after "
             "p50 {:.2f} ms max {:.2f} ms\n",
             cards, bytes / 1024, open_ms, index_ms, index_cpu_ms, read_ms, read_cpu_ms, resident_kb() / 1024,
             percentile(rereads, 0.5), percentile(rereads, 1.0));
  goal("vcard: open (the directory listens after it)", open_ms, "ms", 50);
  goal("vcard: read through / reading the files alone (CPU)", index_cpu_ms / read_cpu_ms, "x", 4);
  goal("vcard: one changed card re-read (slowest of 20)", percentile(rereads, 1.0), "ms", 50);
}

}  // namespace

int main() {
  fmt::print("The machine is shared with other engineers' builds: figures are wall-clock times of alternating runs,\n"
             "so a busy moment can miss a goal that a quiet machine meets. Sizes are kept modest for the same reason.\n");
  vcard_bench(setting("DIRECTORY_BENCH_CARDS", 10000));
  ldap_bench(setting("DIRECTORY_BENCH_LDAP_ENTRIES", 20000), setting("DIRECTORY_BENCH_SECONDS", 30),
             setting("DIRECTORY_BENCH_CLIENTS", 32));
  fmt::print("kestrune on PostgreSQL with 100,000 contacts: not measured here; bench/run_kestrune_bench.sh measures\n"
             "kestrune serve on PostgreSQL under load.\n");
  return 0;
}
