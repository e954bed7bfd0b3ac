// dovetrace-directory's look-ups side by side with baselines in the same run, each with its goal:
//   ldap      a name look-up through the directory's HTTP endpoint against slapd, against the same
//             filter sent by a bare libldap client over one kept connection (p50 ratio, p99). The
//             directory side pays a new HTTP connection per look-up: the project's HTTP client keeps none.
//   vcard     the index of a folder of cards: start-up, a name look-up's p99, one changed card re-read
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
  const auto listings = people(cards);
  const auto card = [](const directory::Listing& l, const std::string& city) {
    return fmt::format("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:{0} {1}\r\nN:{1};{0};;;\r\nADR:;;{2} {3};{4};{5};{6};\r\n"
                       "TEL:{7}\r\nEND:VCARD\r\n",
                       l.first, l.last, l.number, l.street, city, l.state, l.zip, l.phone);
  };
  for (std::size_t i = 0; i < cards; ++i)
    std::ofstream(folder / fmt::format("{}.vcf", i)) << card(listings[i], listings[i].city);

  // CPU time beside wall time: on a loaded machine the wall time is mostly waiting for a core.
  const auto cpu_ms = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  const double cpu_before = cpu_ms();
  auto start = Clock::now();
  const directory::VcardSource source(folder);
  const double index_ms = ms(Clock::now() - start);
  const double index_cpu_ms = cpu_ms() - cpu_before;
  std::vector<double> lookups;
  for (std::size_t i = 0; i < 2000; ++i) {
    directory::ListingFilter filter;
    filter.kind = directory::ListingFilter::Kind::People;
    filter.last_equal = "Surname" + std::to_string(i * 7919 % cards);
    start = Clock::now();
    const auto found = source.find(filter, 251);
    lookups.push_back(ms(Clock::now() - start));
    if (found.size() != 1) fmt::print("vcard: {} found {}\n", filter.last_equal, found.size());
  }
  std::vector<double> rereads;
  for (int round = 0; round < 20; ++round) {
    const std::string city = "Moved" + std::to_string(round);
    directory::ListingFilter filter;
    filter.last_equal = listings[0].last;
    const auto partial = folder / ".0.vcf.tmp";
    start = Clock::now();
    std::ofstream(partial) << card(listings[0], city);
    std::filesystem::rename(partial, folder / "0.vcf");
    while (source.find(filter, 1).at(0).city != city) std::this_thread::sleep_for(std::chrono::microseconds(200));
    rereads.push_back(ms(Clock::now() - start));
  }
  fmt::print("vcard folder of {} cards: index {:.1f} ms ({:.1f} ms of CPU), name look-up p50 {:.3f} ms p99 {:.3f} ms, "
             "changed card seen after p50 {:.2f} ms max {:.2f} ms\n",
             cards, index_ms, index_cpu_ms, percentile(lookups, 0.5), percentile(lookups, 0.99), percentile(rereads, 0.5),
             percentile(rereads, 1.0));
  goal("vcard: name look-up p99", percentile(lookups, 0.99), "ms", 5);
  goal("vcard: start-up index (wall)", index_ms, "ms", 1000);
  goal("vcard: start-up index (CPU)", index_cpu_ms, "ms", 1000);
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
