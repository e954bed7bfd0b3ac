// Building the viewer's results tree: the whole build (group nodes found by key, record texts,
// sorted insertion under each parent) against a bare QTreeWidget filled with the very same nodes
// (texts, icons, parents known in advance, no look-ups, appended in order), for three sizes.

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "bench/random_words.h"
#include "records/regions.h"
#include "viewer/results_tree.h"

namespace {

using dovetrace::bench::RandomWords;
using dovetrace::bench::Words;
using dovetrace::records::Companies;
using dovetrace::records::Contacts;
using dovetrace::viewer::ResultsNode;
using dovetrace::viewer::ResultsTree;

constexpr std::uint32_t kSeed = 5407;

const Words kFirstNames = {"James", "Mary", "Robert", "Patricia", "John", "Jennifer", "Michael", "Linda", "David",
                           "Elizabeth", "William", "Barbara", "Zoë", "André", "Hélène"};
const Words kSurnames = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Wilson",
                         "Anderson", "Taylor", "Nguyen", "Müller", "O'Brien"};
const Words kStreets = {"Main St", "Oak Ave", "Pine Rd", "Maple Dr", "Cedar Ln", "Elm St", "Lake Blvd", "Hill Ct"};
const Words kBusinesses = {"Acme", "Summit Logistics", "Blue Harbor Foods", "Iron Ridge Motors", "Nova Labs"};
// Town names recur across states (Springfield, Portland, ...), as they do on the map.
const Words kCities = {"Springfield", "Franklin", "Greenville", "Bristol", "Clinton", "Fairview", "Salem", "Madison",
                       "Georgetown", "Arlington", "Ashland", "Burlington", "Manchester", "Milton", "Newport",
                       "Oxford", "Portland", "Riverside", "Chester", "Dover", "Jackson", "Kingston", "Lexington",
                       "Marion", "Mount Vernon", "Oakland", "Richmond", "Troy", "Union", "Washington", "Auburn",
                       "Bloomington", "Centerville", "Dayton", "Hudson", "Lebanon", "Monroe", "Plymouth", "Quincy",
                       "Windsor", "London", "Hamilton", "Victoria", "Waterloo", "Sherbrooke", "Brandon", "Moncton",
                       "Kelowna", "Red Deer", "Saint John"};

struct Data {
  std::shared_ptr<Contacts> contacts = std::make_shared<Contacts>();
  std::shared_ptr<Companies> companies = std::make_shared<Companies>();
};

// `count` records, nine in ten people: states weighted so a few hold most listings, each state
// with a dozen towns of its own, like the answer to a broad name search.
Data make_data(std::size_t count) {
  RandomWords random(kSeed + static_cast<std::uint32_t>(count));
  const auto& entries = dovetrace::records::state_picker_entries();
  struct State {
    std::string code, country;
    Words cities;
  };
  std::vector<State> states;
  for (auto entry : entries) {
    State state{std::string(entry.substr(entry.size() - 2)), {}, {}};
    state.country = dovetrace::records::country_for_state_code(state.code);
    for (int i = 0; i < 12; ++i) state.cities.push_back(random.pick(kCities));
    states.push_back(std::move(state));
  }
  Data data;
  for (std::size_t i = 0; i < count; ++i) {
    // The smaller of two draws leans toward the front of the list.
    const auto& state = states[std::min(random.below(states.size()), random.below(states.size()))];
    const auto& city = random.pick(state.cities);
    auto street = fmt::format("{} {}", 1 + random.below(9800), random.pick(kStreets));
    if (random.below(10) == 0) {
      data.companies->Add("", random.pick(kBusinesses), "", "", street, city, state.code, state.country, "12345",
                          random.digits(10), "", "", "", "", "", "");
    } else {
      const auto& first = random.pick(kFirstNames);
      const auto& last = random.pick(kSurnames);
      data.contacts->Add("", first + " " + last, first, last, "", "", street, city, state.code, state.country, "12345",
                         random.digits(10), "", "", "", "", "", "");
    }
  }
  return data;
}

const Data& data(std::size_t count) {
  static std::map<std::size_t, Data> made;
  auto [it, added] = made.try_emplace(count);
  if (added) it->second = make_data(count);
  return it->second;
}

// The nodes of a built tree in adding order, with each node's parent as an index into the list.
struct PlannedNode {
  int parent;
  QString text;
  QIcon icon;
};
const std::vector<PlannedNode>& plan(std::size_t count) {
  static std::map<std::size_t, std::vector<PlannedNode>> plans;
  auto [it, added] = plans.try_emplace(count);
  if (added) {
    ResultsTree tree;
    tree.set_contacts_list(data(count).contacts);
    tree.set_companies_list(data(count).companies);
    tree.build_if_empty();
    std::unordered_map<const QTreeWidgetItem*, int> index;
    for (int i = 1; i <= tree.node_count(); ++i) {
      auto* node = tree.node_at(i);
      index[node] = i - 1;
      auto* parent = node->QTreeWidgetItem::parent();
      it->second.push_back({parent ? index.at(parent) : -1, node->QTreeWidgetItem::text(0), node->icon(0)});
    }
    const auto records = static_cast<std::size_t>(data(count).contacts->Count() + data(count).companies->Count());
    if (it->second.size() <= records) {
      fmt::print(stderr, "the tree of {} records holds only {} nodes\n", count, it->second.size());
      std::abort();
    }
  }
  return it->second;
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU microseconds per build, best run kept for the summary (noise on a shared machine only adds).
std::map<std::size_t, double> bare_us;
std::map<std::size_t, double> tree_us;

// Times `fill` on a fresh widget each iteration; making and destroying the widget is not timed.
template <class Widget, class Fill>
double time_builds(benchmark::State& state, Fill fill) {
  double spent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto widget = std::make_unique<Widget>();
    state.ResumeTiming();
    const double begin = cpu_seconds();
    fill(*widget);
    spent += cpu_seconds() - begin;
    state.PauseTiming();
    widget.reset();
    state.ResumeTiming();
  }
  const double per_build = spent * 1e6 / static_cast<double>(state.iterations());
  state.counters["cpu_us_per_build"] = per_build;
  return per_build;
}

void keep_best(std::map<std::size_t, double>& best, std::size_t count, double value) {
  auto [it, added] = best.try_emplace(count, value);
  if (!added) it->second = std::min(it->second, value);
}

void BM_BareTree(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto& nodes = plan(count);
  const double us = time_builds<QTreeWidget>(state, [&](QTreeWidget& tree) {
    std::vector<QTreeWidgetItem*> items;
    items.reserve(nodes.size());
    for (const auto& planned : nodes) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, planned.text);
      item->setIcon(0, planned.icon);
      if (planned.parent < 0)
        tree.addTopLevelItem(item);
      else
        items[static_cast<std::size_t>(planned.parent)]->addChild(item);
      items.push_back(item);
    }
    benchmark::DoNotOptimize(items.data());
  });
  state.counters["nodes"] = static_cast<double>(nodes.size());
  keep_best(bare_us, count, us);
}

void BM_ResultsTree(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto& records = data(count);
  const auto expected = plan(count).size();
  const double us = time_builds<ResultsTree>(state, [&](ResultsTree& tree) {
    tree.set_contacts_list(records.contacts);
    tree.set_companies_list(records.companies);
    tree.build_if_empty();
    if (static_cast<std::size_t>(tree.node_count()) != expected) std::abort();
  });
  keep_best(tree_us, count, us);
  if (bare_us.count(count) != 0) state.counters["x_bare"] = us / bare_us[count];
}

constexpr std::int64_t kSizes[] = {1000, 10000, 100000};

void print_summary() {
  fmt::print("\nBuilding the results tree, CPU milliseconds per build, best run (seed {}); target: within 1.5x of the "
             "bare fill at every size\n",
             kSeed);
  fmt::print("{:>8}  {:>8}  {:>12}  {:>12}  {:>6}  {:>14}\n", "records", "nodes", "bare fill", "results tree", "ratio",
             "tree us/record");
  for (const std::int64_t signed_size : kSizes) {
    const auto size = static_cast<std::size_t>(signed_size);
    if (bare_us.count(size) == 0 || tree_us.count(size) == 0) continue;
    fmt::print("{:>8}  {:>8}  {:>12.2f}  {:>12.2f}  {:>5.2f}x  {:>14.3f}\n", size, plan(size).size(),
               bare_us[size] / 1000, tree_us[size] / 1000, tree_us[size] / bare_us[size],
               tree_us[size] / static_cast<double>(size));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The display settings come from a private, empty settings folder: the defaults.
  const auto settings_dir = std::filesystem::temp_directory_path() / fmt::format("viewer-tree-bench-{}", getpid());
  std::filesystem::create_directories(settings_dir);
  setenv("DOVETRACE_REGISTRY_DIR", settings_dir.c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const std::int64_t size : kSizes) {
    // The baseline runs first so that the tree's run can state the ratio.
    benchmark::RegisterBenchmark("BareTree", BM_BareTree)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ResultsTree", BM_ResultsTree)->Arg(size)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  std::filesystem::remove_all(settings_dir);
  return 0;
}
