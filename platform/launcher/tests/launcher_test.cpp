#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/launcher/listening_address.h"
#include "platform/launcher/recording_launcher.h"
#include "platform/testing/temp_dir.h"
#include "platform/time/clock.h"
#include "platform/ui/fake_ui.h"

namespace dovetrace::launcher {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Our child processes, running or exited but not yet reaped (zombies).
int child_processes() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = read_file(entry.path() / "stat");  // "pid (name) state ppid ..."
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == getpid()) ++count;
  }
  return count;
}

// Processes of the group `group` that still run (a zombie has ended; only its parent can clear it).
std::vector<pid_t> running_in_group(pid_t group) {
  std::vector<pid_t> running;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = read_file(entry.path() / "stat");  // "pid (name) state ppid pgrp ..."
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    if (rest >> state >> ppid >> pgrp && pgrp == group && state != 'Z') running.push_back(std::stoi(stat));
  }
  return running;
}

const char* lifetime_name(Lifetime lifetime) {
  switch (lifetime) {
    case Lifetime::kOwnGroup:
      return "own group";
    case Lifetime::kOwnSession:
      return "own session";
    case Lifetime::kDiesWithUs:
      return "dies with us";
  }
  return "?";
}

constexpr Lifetime kLifetimes[] = {Lifetime::kOwnGroup, Lifetime::kOwnSession, Lifetime::kDiesWithUs};

// However a server fails to start, it is ended and reaped before the caller hears of it, with
// whatever it started: a failed start never leaves a process behind. Each script writes down its
// process id first, so the test can look for it afterwards.
TEST(StartListening, AStartThatFailsLeavesNothingRunning) {
  const testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  const struct Case {
    const char* name;
    std::string script;  // of sh, after it wrote its pid
    std::chrono::milliseconds limit;
    std::string error;
  } cases[] = {
      {"ends before it listens", "exit 3", 10s, "ended before it said where it listens"},
      {"says something else", "echo 'address in use'; exec sleep 30", 10s,
       "said \"address in use\" instead of where it listens"},
      {"outlives its wait", "sleep 30", 300ms, "did not say where it listens within 0.3 seconds"},
      // SIGKILL after the grace, to the whole group.
      {"outlives its wait deaf to SIGTERM, with a child of its own", "trap '' TERM; sleep 30 & sleep 30", 300ms,
       "did not say where it listens within 0.3 seconds"},
  };
  time::SteadyClock steady;
  for (const Lifetime lifetime : kLifetimes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + lifetime_name(lifetime));
      fs::remove(pid_file);
      StartPlan plan("sh", {"-c", "echo $$ > \"$0\"; " + c.script, pid_file.string()});
      plan.lifetime = lifetime;
      const auto started = std::chrono::steady_clock::now();
      try {
        const auto server = start_listening(plan, c.limit, 300ms);
        ADD_FAILURE() << "listening at " << server.address;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "sh " + c.error);
      }
      EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
      const pid_t pid = std::stoi(read_file(pid_file));
      EXPECT_TRUE(waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD) << "not reaped";
      EXPECT_TRUE(time::wait_until([&] { return running_in_group(pid).empty(); }, 10s, steady))
          << running_in_group(pid).size() << " of its processes left running";
    }
  }
  for (const Lifetime lifetime : kLifetimes) {
    StartPlan missing("dovetrace-no-such-program");
    missing.lifetime = lifetime;
    try {
      (void)start_listening(missing, 10s);
      ADD_FAILURE() << lifetime_name(lifetime) << ": no error";
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.number(), errors::kFileNotFound) << lifetime_name(lifetime) << ": " << e.what();
    }
  }
  EXPECT_EQ(child_processes(), 0);
}

// A server that listens is handed over running, in the group or session it was asked for, with the
// environment and error stream it was given; the address keeps its path (the directory's secret).
TEST(StartListening, HandsOverTheAddressAndTheRunningServer) {
  const testing::TempDir dir;
  const auto errors_file = dir.path() / "server.log";
  const testing::ScopedEnv unset_me("DOVETRACE_TEST_UNSET", "present");
  for (const Lifetime lifetime : kLifetimes) {
    SCOPED_TRACE(lifetime_name(lifetime));
    StartPlan plan("sh", {"-c",
                            "echo \"$DOVETRACE_TEST_SET|${DOVETRACE_TEST_UNSET-unset}\" >&2; "
                            "echo 'listening on http://127.0.0.1:4242/s3cr3t/'; exec sleep 30"});
    plan.environment = {
        {"DOVETRACE_TEST_SET", "first"}, {"DOVETRACE_TEST_UNSET", std::nullopt}, {"DOVETRACE_TEST_SET", "a b"}};
    plan.err = Stream::file(errors_file.string(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    plan.lifetime = lifetime;
    auto server = start_listening(plan, 10s);
    EXPECT_EQ(server.address, "http://127.0.0.1:4242/s3cr3t");
    const pid_t pid = server.child.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0) << "still running";
    EXPECT_EQ(getpgid(pid), pid);
    EXPECT_EQ(getsid(pid) == pid, lifetime == Lifetime::kOwnSession);
    const int status = server.child.stop();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
  EXPECT_EQ(read_file(errors_file), "a b|unset\na b|unset\na b|unset\n");
  struct stat made {};
  ASSERT_EQ(stat(errors_file.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
  EXPECT_EQ(child_processes(), 0);
}

// The child reads the file it was given, and nothing else of ours stays open in it, whichever way
// it was started.
TEST(Spawn, GivesTheChildItsStreamsAndNoOtherDescriptorOfOurs) {
  const testing::TempDir dir;
  const auto input = dir.write("input", "from the file\n");
  const int stray = open("/dev/null", O_RDONLY);  // without O_CLOEXEC, as a library might leave one
  ASSERT_GE(stray, 3);
  for (const Lifetime lifetime : kLifetimes) {
    SCOPED_TRACE(lifetime_name(lifetime));
    StartPlan plan("sh", {"-c", "cat; test -e /proc/$$/fd/" + std::to_string(stray) + " && echo leaked || echo closed"});
    plan.in = Stream::file(input.string(), O_RDONLY);
    plan.out = Stream::pipe();
    plan.lifetime = lifetime;
    Child child = spawn(plan);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(child.out(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(out, "from the file\nclosed\n");
    EXPECT_EQ(exit_code(child.wait()), 0);
  }
  close(stray);
}

// The kernel ends a child that dies with us when the thread that started it ends.
TEST(Spawn, AChildThatDiesWithUsEndsWithTheThreadThatStartedIt) {
  Child child;
  std::thread([&child] {
    StartPlan plan("sleep", {"30"});
    plan.lifetime = Lifetime::kDiesWithUs;
    child = spawn(plan);
  }).join();
  std::optional<int> status;
  time::SteadyClock steady;
  EXPECT_TRUE(time::wait_until([&] { return (status = child.try_wait()).has_value(); }, 10s, steady));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

TEST(SystemLauncher, PassesArgumentsUntouchedAndReapsTheChild) {
  const testing::TempDir dir;
  // Every shell would split, expand or run parts of this name; touch must receive it as one argument.
  // Run from the folder, so whatever a shell would have run leaves its own files there too.
  const std::string name = "Anna's \"letter\" $(touch pwned); touch semi; `touch tick` * $HOME.txt";
  const fs::path previous_dir = fs::current_path();
  fs::current_path(dir.path());
  time::SteadyClock steady;

  SystemLauncher().start("touch", {name});

  const bool created = time::wait_until([&] { return fs::exists(dir.path() / name); }, 10s, steady);
  fs::current_path(previous_dir);
  ASSERT_TRUE(created);
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector{name});
  EXPECT_TRUE(time::wait_until([] { return child_processes() == 0; }, 10s, steady)) << "a zombie was left behind";
}

TEST(SystemLauncher, ProgramThatCannotBeStarted) {
  const testing::TempDir dir;
  const auto not_executable = dir.write("report.txt", "not a program").string();
  struct Case {
    const char* name;
    std::string program;
    std::int32_t number;
  };
  const Case cases[] = {
      {"not on PATH", "dovetrace-no-such-program", errors::kFileNotFound},
      {"missing path", "/nonexistent/dovetrace/program", errors::kFileNotFound},
      {"empty name", "", errors::kFileNotFound},
      {"not executable", not_executable, errors::kAccessDenied},
  };
  for (const auto& c : cases) {
    try {
      SystemLauncher().start(c.program, {"--version"});
      ADD_FAILURE() << c.name << ": no error";
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.number(), c.number) << c.name << ": " << e.what();
      EXPECT_NE(e.description().find('"' + c.program + '"'), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(RunForOutput, WaitsAndKeepsTheStartOfWhatTheProgramWrote) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::size_t limit;
    ProgramOutput expected;
  };
  const Case cases[] = {
      {"an answer on two lines", "printf", {"search\\nWA\\n"}, 100, {0, "search\nWA\n"}},
      {"a failing program", "sh", {"-c", "echo half; exit 3"}, 100, {3, "half\n"}},
      // The rest is drained, so a program that writes more than the pipe holds still ends.
      {"more than it keeps", "head", {"-c", "300000", "/dev/zero"}, 4, {0, std::string(4, '\0')}},
      {"a program that dies", "sh", {"-c", "kill -9 $$"}, 100, {-1, ""}},
  };
  for (const auto& c : cases) {
    const auto run = run_for_output(c.program, c.args, c.limit);
    EXPECT_EQ(run.exit_status, c.expected.exit_status) << c.name;
    EXPECT_EQ(run.out, c.expected.out) << c.name;
  }
  EXPECT_EQ(child_processes(), 0);
  EXPECT_THROW((void)run_for_output("dovetrace-no-such-program", {}), automation::AutomationError);
}

// A helper gets its input whatever its size, and is killed when it overruns any bound: its time
// (also after closing its output), its output, or its caller going away.
TEST(RunHelper, FeedsTheInputAndKillsAHelperThatOverrunsItsBounds) {
  const std::string megabyte(1 << 20, 'p');
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  // The limits as plain values: a table of structs holding a shared pointer, with designated
  // initializers, makes g++ 12 warn about the pointer's destruction where nothing is wrong.
  struct Case {
    const char* name;
    std::vector<std::string> args;  // of sh
    std::string_view input;
    std::chrono::milliseconds wall_time;
    std::size_t max_output;
    bool abandon;
    bool overran;
    int exit_status;
    std::string out;
  };
  const HelperLimits defaults;
  const auto time = defaults.wall_time;
  const auto output = defaults.max_output;
  const Case cases[] = {
      {"echoes a megabyte", {"-c", "cat"}, megabyte, time, 2 << 20, false, false, 0, megabyte},
      {"stops reading and fails", {"-c", "head -c 10 >/dev/null; exit 4"}, megabyte, time, output, false, false, 4, ""},
      {"never ends", {"-c", "while :; do :; done"}, "", 300ms, output, false, true, -1, ""},
      {"closes its output, then lingers", {"-c", "exec >&-; sleep 30"}, "", 300ms, output, false, true, -1, ""},
      {"writes too much", {"-c", "cat /dev/zero"}, "", time, 100'000, false, true, -1, ""},
      {"its caller goes away", {"-c", "sleep 30"}, "", 30s, output, true, true, -1, ""},
  };
  for (const auto& c : cases) {
    HelperLimits limits;
    limits.wall_time = c.wall_time;
    limits.max_output = c.max_output;
    if (c.abandon) {
      limits.abandoned = abandoned;
      std::thread([abandoned] {
        std::this_thread::sleep_for(100ms);
        abandoned->store(true);
      }).detach();
    }
    const auto started = std::chrono::steady_clock::now();
    const auto run = run_helper("sh", c.args, c.input, limits);
    EXPECT_EQ(run.overran, c.overran) << c.name;
    EXPECT_EQ(run.exit_status, c.exit_status) << c.name;
    if (!c.overran) {
      EXPECT_EQ(run.out, c.out) << c.name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
  }
  EXPECT_EQ(child_processes(), 0);
  EXPECT_THROW((void)run_helper("dovetrace-no-such-program", {}, "", {}), automation::AutomationError);
}

TEST(SystemLauncher, OpenDefaultHandsTheAddressToXdgOpenAsOneArgument) {
  // A stand-in xdg-open, found on PATH, that writes down the arguments it was given.
  const testing::TempDir bin;
  const auto script = bin.write("xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"${0%/*}/opened\"\n");
  fs::permissions(script, fs::perms::owner_all);
  const testing::ScopedEnv path("PATH", bin.path().string());
  struct Case {
    const char* name;
    std::string target;
    std::string expected;
  };
  const Case cases[] = {
      {"address with shell characters", "https://example.com/find?q=Anna Berg&city=$(id);x",
       "1|https://example.com/find?q=Anna Berg&city=$(id);x|"},
      {"file name like an option", "-report.txt", "1|./-report.txt|"},
  };
  time::SteadyClock steady;
  for (const auto& c : cases) {
    fs::remove(bin.path() / "opened");
    SystemLauncher().open_default(c.target);
    time::wait_until([&] { return read_file(bin.path() / "opened") == c.expected; }, 10s, steady);
    EXPECT_EQ(read_file(bin.path() / "opened"), c.expected) << c.name;
  }

}

// Without xdg-open, or with one that finds no browser (it ends with 3 then), the user is told which
// address did not open, and so is the caller.
TEST(SystemLauncher, OpenDefaultTellsTheUserWhenNoBrowserOpensTheAddress) {
  const testing::TempDir bin;
  const testing::ScopedEnv path("PATH", bin.path().string());
  const auto script = bin.write("xdg-open", "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n");
  fs::permissions(script, fs::perms::owner_all);
  const std::string message = "No web browser is set up to open https://example.com/map?a=1&b=2.";
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "no method available" : "no xdg-open");
    if (!installed) fs::remove(script);
    ui::FakeUi user;
    const ui::ScopedUi scoped(user);
    try {
      SystemLauncher().open_default("https://example.com/map?a=1&b=2");
      ADD_FAILURE() << "no error";
    } catch (const automation::AutomationError& e) {
      if (installed) {
        EXPECT_EQ(e.description(), message);
      } else {
        EXPECT_EQ(e.number(), errors::kFileNotFound);
        EXPECT_NE(e.description().find("\"xdg-open\""), std::string::npos) << e.what();
      }
    }
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages()[0].text, message);
    EXPECT_EQ(user.messages()[0].title, "Dovetrace");
  }
}

TEST(RecordingLauncher, RecordsStartsAndOpensAndFailsOnDemand) {
  RecordingLauncher recorder;
  const ScopedLauncher scope(recorder);
  current().start("x-www-browser", {"--new-window", "https://example.com/a b"});
  current().open_default("/tmp/Anna Berg.vcf");
  recorder.set_missing("x-www-browser");
  EXPECT_THROW(current().start("x-www-browser", {}), automation::AutomationError);
  recorder.set_missing("xdg-open");
  try {
    current().open_default("https://example.com/");
    ADD_FAILURE() << "no error";
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.number(), errors::kFileNotFound);
  }
  const std::vector<RecordingLauncher::Started> expected_started{
      {"x-www-browser", {"--new-window", "https://example.com/a b"}}, {"x-www-browser", {}}};
  EXPECT_EQ(recorder.started(), expected_started);
  EXPECT_EQ(recorder.opened(), (std::vector<std::string>{"/tmp/Anna Berg.vcf", "https://example.com/"}));
}

// What a server we started writes before, or instead of, where it listens; `open` keeps the write
// end open (a program still running that has said nothing more).
TEST(ListeningAddress, TheFirstLineNamesTheAddressOrTheReadSaysWhyNot) {
  const struct Case {
    const char* name;
    std::string output;
    bool open;
    const char* address;  // or, when null, words of the error
    const char* error;
  } cases[] = {
      {"address and more", "listening on http://127.0.0.1:4242/\nready\n", false, "http://127.0.0.1:4242", nullptr},
      {"no trailing slash", "listening on http://127.0.0.1:80\n", true, "http://127.0.0.1:80", nullptr},
      {"something else", "address in use\n", false, nullptr, "said \"address in use\" instead of where it listens"},
      {"ended first", "listening on http://127.0.0.1:4242", false, nullptr, "ended before it said where it listens"},
      {"silent", "", true, nullptr, "did not say where it listens within 0.2 seconds"},
      {"endless line", std::string(20000, 'x'), true, nullptr, "said more than 4096 bytes before where it listens"},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], c.output.data(), c.output.size()), static_cast<ssize_t>(c.output.size())) << c.name;
    if (!c.open) close(ends[1]);
    try {
      const auto address = read_listening_address(ends[0], "server", 200ms);
      EXPECT_EQ(address, c.address ? c.address : "(an error)") << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error ? "server " + std::string(c.error) : "(an address)") << c.name;
    }
    close(ends[0]);
    if (c.open) close(ends[1]);
  }
}

}  // namespace
}  // namespace dovetrace::launcher
