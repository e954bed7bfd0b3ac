// GetRolvane against the sqlite3 command-line shell running the same statements on the same file.
//   kestrune_bench --db FILE.sqlite --queries QUERIES.csv [benchmark flags]
// QUERIES.csv holds "LastName,City,State" lines (kestrune_generate.awk writes one). Both sides run
// every line once per round, as a LastName query and as a LastName+City+State query. Times are CPU
// times (this thread's; the shell process's), which a busy shared machine does not inflate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/launcher/launcher.h"
#include "server/connection.h"
#include "server/contact_server.h"
#include "server/sql_text.h"

namespace {

using namespace dovetrace;
using server::contacts_table;

std::string g_db;
std::vector<std::vector<server::Criterion>> g_single, g_triple;  // criteria per query line

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

void read_queries(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  const auto& t = contacts_table();
  for (std::string line; std::getline(in, line);) {
    auto parts = split(line);
    if (parts.size() != 3) continue;
    g_single.push_back({{t.find("LastName"), parts[0]}});
    g_triple.push_back({{t.find("LastName"), parts[0]}, {t.find("City"), parts[1]}, {t.find("State"), parts[2]}});
  }
  if (g_single.empty()) throw std::runtime_error(path + " holds no LastName,City,State lines");
}

// The input nodes that GetRolvane reads: fifteen, the criteria's columns holding their text.
std::vector<xml::NodeList> input_lists(const std::vector<std::vector<server::Criterion>>& queries) {
  std::vector<xml::NodeList> lists;
  for (const auto& criteria : queries) {
    xml::Document document;
    auto root = document.append_child(document.create_element("Criteria"));
    std::vector<std::string> texts(contacts_table().columns.size());
    for (const auto& c : criteria) texts[c.column] = c.value;
    for (const auto& text : texts) root.append_child(document.create_element("F")).set_text(text);
    lists.push_back(root.child_elements());
  }
  return lists;
}

// The statement that GetRolvane runs, with the values written in as SQL literals.
std::string literal_statement(const std::vector<server::Criterion>& criteria) {
  std::string text = server::sql::select_rows(contacts_table(), criteria, server::sql::Placeholder::Question);
  for (std::size_t i = criteria.size(); i >= 1; --i) {
    std::string literal = "'";
    for (char c : criteria[i - 1].value) literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    const std::string mark = fmt::format("?{}", i);
    text.replace(text.find(mark), mark.size(), literal);
  }
  return text + ";\n";
}

// Runs the statements through one sqlite3 process (output discarded); returns its CPU seconds.
double run_shell(const std::string& statements) {
  launcher::StartPlan plan("sqlite3", {"-batch", g_db});
  plan.in = launcher::Stream::pipe();
  plan.out = launcher::Stream::null();
  launcher::Child shell;
  try {
    shell = launcher::spawn(plan);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("cannot start sqlite3 (Debian package sqlite3)");
  }
  for (std::size_t written = 0; written < statements.size();) {
    ssize_t n = write(shell.in(), statements.data() + written, statements.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  shell.close_in();
  rusage usage{};
  const int status = shell.wait(&usage);
  if (launcher::exit_code(status) != 0) throw std::runtime_error("sqlite3 failed");
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void GetRolvane(benchmark::State& state, const std::vector<std::vector<server::Criterion>>* queries) {
  const auto inputs = input_lists(*queries);
  server::ContactServer contact_server(server::database_factory(std::filesystem::path(g_db)));
  std::size_t next = 0, rows = 0;
  for (auto _ : state) {
    auto result = contact_server.GetRolvane(inputs[next++ % inputs.size()]);
    rows += result.length();
  }
  state.counters["qps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["nodes_per_query"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void Sqlite3Shell(benchmark::State& state, const std::vector<std::vector<server::Criterion>>* queries) {
  std::string statements;
  for (const auto& criteria : *queries) statements += literal_statement(criteria);
  double cpu = 0;
  for (auto _ : state) {
    const double seconds = run_shell(statements);
    cpu += seconds;
    state.SetIterationTime(seconds);
  }
  // Per statement, not per process: every round runs all the queries.
  state.counters["qps"] = static_cast<double>(state.iterations() * queries->size()) / cpu;
}

// Keeps the queries per second of each run for the side-by-side table at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (auto it = run.counters.find("qps"); it != run.counters.end()) qps[run.benchmark_name()] = it->second.value;
  }
  std::map<std::string, double> qps;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  std::string queries;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc)
      g_db = argv[++i];
    else if (std::strcmp(argv[i], "--queries") == 0 && i + 1 < argc)
      queries = argv[++i];
    else
      rest.push_back(argv[i]);
  }
  if (g_db.empty() || queries.empty()) {
    std::cerr << "usage: kestrune_bench --db FILE.sqlite --queries QUERIES.csv [benchmark flags]\n";
    return 2;
  }
  read_queries(queries);

  // The shell's time is its own CPU time, handed over by hand.
  benchmark::RegisterBenchmark("GetRolvane/LastName", GetRolvane, &g_single);
  benchmark::RegisterBenchmark("Sqlite3Shell/LastName", Sqlite3Shell, &g_single)->UseManualTime()->Iterations(5);
  benchmark::RegisterBenchmark("GetRolvane/LastName+City+State", GetRolvane, &g_triple);
  benchmark::RegisterBenchmark("Sqlite3Shell/LastName+City+State", Sqlite3Shell, &g_triple)
      ->UseManualTime()
      ->Iterations(5);

  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::cout << fmt::format("\n{} criteria per query shape, database {}\n", g_single.size(), g_db);
  std::cout << fmt::format("{:<20} {:>15} {:>18} {:>24}\n", "query", "GetRolvane qps", "sqlite3 shell qps",
                           "time ratio (target 1.5)");
  for (const char* shape : {"LastName", "LastName+City+State"}) {
    const double ours = reporter.qps[fmt::format("GetRolvane/{}", shape)];
    const double shell = reporter.qps[fmt::format("Sqlite3Shell/{}/iterations:5/manual_time", shape)];
    std::cout << fmt::format("{:<20} {:>15.0f} {:>18.0f} {:>24.2f}\n", shape, ours, shell, ours > 0 ? shell / ours : 0.0);
  }
  return 0;
}
