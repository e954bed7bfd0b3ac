#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/files/file_lock.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::registry {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScopedRegistry;
using testing::TempDir;

constexpr auto HKCU = Root::CurrentUser;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs `body` in a child process, which exits with what `body` returns (or 99 on an exception).
pid_t spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(RegistryFiles, HiveLocationsFollowTheEnvironment) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  struct Case {
    const char* name;
    const char* registry_dir;
    const char* config_home;
    fs::path user, machine;
  };
  const Case cases[] = {
      {"defaults", "", "", home.path() / ".config/quorvel/HKEY_CURRENT_USER.reg",
       "/etc/quorvel/HKEY_LOCAL_MACHINE.reg"},
      {"XDG_CONFIG_HOME", "", "/cfg", "/cfg/quorvel/HKEY_CURRENT_USER.reg", "/etc/quorvel/HKEY_LOCAL_MACHINE.reg"},
      {"relative XDG_CONFIG_HOME is ignored", "", "cfg", home.path() / ".config/quorvel/HKEY_CURRENT_USER.reg",
       "/etc/quorvel/HKEY_LOCAL_MACHINE.reg"},
      {"private folder holds both", "/tmp/reg", "/cfg", "/tmp/reg/HKEY_CURRENT_USER.reg",
       "/tmp/reg/HKEY_LOCAL_MACHINE.reg"},
  };
  for (const auto& c : cases) {
    ScopedEnv dir("DOVETRACE_REGISTRY_DIR", c.registry_dir);
    ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
    EXPECT_EQ(hive_file(Root::CurrentUser), c.user) << c.name;
    EXPECT_EQ(hive_file(Root::LocalMachine), c.machine) << c.name;
  }
}

TEST(RegistryFiles, RootHandlesAsCallersPassThem) {
  EXPECT_EQ(root_from_handle(static_cast<std::int32_t>(0x80000001)), Root::CurrentUser);
  EXPECT_EQ(root_from_handle(0x80000002LL), Root::LocalMachine);
  EXPECT_EQ(root_from_handle(0x80000000LL), std::nullopt);  // HKEY_CLASSES_ROOT is not modelled
  EXPECT_EQ(root_from_handle(0x180000001LL), std::nullopt);
}

TEST(RegistryFiles, ValuesWithAndWithoutTerminatingZeroReadTheSame) {
  ScopedRegistry registry;
  std::ofstream(hive_file(HKCU)) << "[Software\\Test]\n\"With\"=\"C:\\\\data\\0\"\n\"Without\"=\"C:\\\\data\"\n"
                                 << "\"Two\"=\"x\\0\\0\"\n";
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "With"), "C:\\data");
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Without"), "C:\\data");
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Two"), std::string("x\0", 2)) << "only one zero is the terminator";
  EXPECT_EQ(get_raw_value(HKCU, "Software\\Test", "With"), std::string("C:\\data\0", 8));
  EXPECT_EQ(get_raw_value(HKCU, "Software\\Test", "Without"), "C:\\data");
}

TEST(RegistryFiles, SavesReadBackAndLandInTheHiveFile) {
  ScopedRegistry registry;
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Missing"), std::nullopt);
  EXPECT_FALSE(fs::exists(hive_file(HKCU))) << "reading creates nothing";

  set_value(HKCU, "Software\\Test\\Sub", "Text", "line 1\r\nline \"2\"");
  set_value(Root::LocalMachine, "Software\\Quorvel\\Dovetrace", "InstalledVersion", "1.0");
  EXPECT_EQ(get_value(HKCU, "SOFTWARE\\test\\SUB", "text"), "line 1\r\nline \"2\"");
  EXPECT_EQ(get_value(Root::LocalMachine, "software\\quorvel\\dovetrace", "installedversion"), "1.0");
  EXPECT_EQ(get_value(HKCU, "Software\\Quorvel\\Dovetrace", "InstalledVersion"), std::nullopt) << "hives are apart";
  EXPECT_EQ(subkey_names(HKCU, "software\\test"), std::vector<std::string>{"Sub"});
  EXPECT_EQ(value_names(HKCU, "Software\\Test\\Sub"), std::vector<std::string>{"Text"});

  std::string text = slurp(hive_file(HKCU));
  EXPECT_NE(text.find("[Software\\Test\\Sub]\n\"Text\"=\"line 1\\r\\nline \\\"2\\\"\"\n"), std::string::npos) << text;
  EXPECT_EQ(fs::status(hive_file(HKCU)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "user settings may hold secrets";

  EXPECT_TRUE(delete_value(HKCU, "Software\\Test\\Sub", "TEXT"));
  EXPECT_FALSE(delete_value(HKCU, "Software\\Test\\Sub", "Text"));
  EXPECT_TRUE(key_exists(HKCU, "Software\\Test\\Sub"));
  EXPECT_TRUE(delete_key(HKCU, "software\\TEST"));
  EXPECT_FALSE(key_exists(HKCU, "Software\\Test\\Sub"));
}

TEST(RegistryFiles, CachedReadsSeeEveryChangeMadeByAnotherProcess) {
  ScopedRegistry registry;
  set_value(HKCU, "Software\\Test", "Counter", "0");
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(get_value(HKCU, "Software\\Test", "Counter"), std::to_string(i - 1));  // now cached
    // Same length every time, so only the stamp's time or inode can tell the versions apart.
    ASSERT_EQ(exit_code(spawn([i] {
                set_value(HKCU, "Software\\Test", "Counter", std::to_string(i));
                return 0;
              })),
              0);
    ASSERT_EQ(get_value(HKCU, "Software\\Test", "Counter"), std::to_string(i)) << "after save " << i;
    if (i == 10) std::this_thread::sleep_for(std::chrono::milliseconds(120));  // let the cache trust the file
  }
  // A hand edit in place (same inode) counts no save: it is seen once the store looks at the
  // file's stamp again.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  ASSERT_EQ(get_value(HKCU, "Software\\Test", "Counter"), "20");
  std::ofstream(hive_file(HKCU), std::ios::trunc) << "[Software\\Test]\n\"Counter\"=\"edited\"\n";
  std::this_thread::sleep_for(std::chrono::nanoseconds(HiveStore::kRecheckIntervalNs) + std::chrono::milliseconds(20));
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Counter"), "edited");
}

// Makes every later system call of this process fail with EPERM, except ending it.
bool forbid_system_calls() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The recognizer reads a setting for every piece of text the user types: once the hive is in
// memory, a read must not ask the kernel anything, not even for the file's stamp.
TEST(RegistryFiles, CachedReadsMakeNoSystemCall) {
  ScopedRegistry registry;
  set_value(HKCU, "Software\\Test", "LastSavedCompany", "");
  set_value(HKCU, "Software\\Test", "Other", "x");
  // Success is a code of its own: a sanitizer that dies under the filter may well exit with 0.
  constexpr int kAllRead = 42;
  // A machine under load may pause the child past the interval after which a read looks at the
  // file's stamp; that read would rightly fail under the filter, so a few attempts are allowed.
  int status = -1;
  for (int attempt = 0; attempt < 3 && status != kAllRead; ++attempt) {
    status = exit_code(spawn([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the file is old enough to trust
      if (get_value(HKCU, "Software\\Test", "LastSavedCompany") != "") return 1;  // reads the file
      if (!forbid_system_calls()) return 2;
      int code = kAllRead;
      if (syscall(SYS_getppid) != -1 || errno != EPERM) code = 3;  // the filter is in force
      for (int i = 0; i < 1000 && code == kAllRead; ++i)
        if (get_value(HKCU, "Software\\Test", "LastSavedCompany") != "" ||
            get_value(HKCU, "software\\TEST", "other") != "x")
          code = 4;
      // Straight to the kernel: the sanitizers' own exit path would make calls the filter refuses.
      syscall(SYS_exit_group, code);
      return code;
    }));
  }
  EXPECT_EQ(status, kAllRead) << "1: first read failed, 2: no seccomp, 3: filter not in force, 4: a cached read "
                                 "gave a wrong value, anything else: a cached read failed";
}

// The save count's file sits in a folder others may write to. Whatever plain file of the user's is
// found in its place, reads stay exact, nothing hangs, saves go on, and a file that is not a count
// is never cut or written.
TEST(RegistryFiles, AnyFileInTheSaveCountsPlaceKeepsReadsExact) {
  struct Case {
    const char* name;
    std::string content;
    bool ours;  // a count the saves may go on with
  };
  const std::string count = std::string("Dovetrace hive changes 1") + std::string(8, '\0');
  const Case cases[] = {
      {"empty, as older versions left it", "", true},
      {"too short", "Dovetrace hive", false},
      {"too long", std::string(70000, 'x'), false},
      {"no marker", std::string(32, '\xff'), false},
      {"writable by others", count, true},
  };
  for (const auto& c : cases) {
    ScopedRegistry registry;
    const auto lock = hive_lock_path(hive_file(HKCU));
    std::ofstream(lock) << c.content;
    fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    set_value(HKCU, "Software\\Test", "Counter", "0");
    for (int i = 1; i <= 4; ++i) {
      ASSERT_EQ(get_value(HKCU, "Software\\Test", "Counter"), std::to_string(i - 1)) << c.name;
      ASSERT_EQ(exit_code(spawn([i] {
                  set_value(HKCU, "Software\\Test", "Counter", std::to_string(i));
                  return 0;
                })),
                0)
          << c.name;
      ASSERT_EQ(get_value(HKCU, "Software\\Test", "Counter"), std::to_string(i)) << c.name << ", save " << i;
      if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(120));  // cached from here on
    }
    if (!c.ours) {
      EXPECT_EQ(slurp(lock), c.content) << c.name;
      EXPECT_TRUE((fs::status(lock).permissions() & fs::perms::others_write) != fs::perms::none) << c.name;
    }
  }
}

// What is not a plain file of the user's at the lock's path (the full table is the lock's own test)
// is refused by every save, naming it; the file a link points to keeps its content and mode, and reads
// go on.
TEST(RegistryFiles, ASaveRefusesALinkAtTheLocksPathAndLeavesItsTargetAlone) {
  ScopedRegistry registry;
  set_value(HKCU, "Software\\Test", "Kept", "yes");
  const auto victim = registry.path() / "victim.txt";
  std::ofstream(victim) << "1\n2\n3\n";
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
  const auto lock = hive_lock_path(hive_file(HKCU));
  fs::remove(lock);
  fs::create_symlink(victim, lock);
  try {
    set_value(HKCU, "Software\\Test", "Other", "x");
    ADD_FAILURE() << "saved through a link";
  } catch (const RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("refused the lock file " + lock.string() + ": it is a symbolic link"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(slurp(victim), "1\n2\n3\n");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Kept"), "yes");
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Other"), std::nullopt);
}

// Another program that holds the lock and does not let go (stopped, or in a debugger) holds up a save
// only for the lock's wait, which then fails saying so; reads never wait for it.
TEST(RegistryFiles, ASaveGivesUpOnAStalledHolderAndReadsNeverWait) {
  ScopedRegistry registry;
  set_value(HKCU, "Software\\Test", "Kept", "yes");
  files::FileLock::set_default_wait(std::chrono::milliseconds(200));
  {
    const files::FileLock holder(hive_file(HKCU));  // a second descriptor conflicts as another process would
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get_value(HKCU, "Software\\Test", "Kept"), "yes");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "the read waited";
    try {
      set_value(HKCU, "Software\\Test", "Kept", "no");
      ADD_FAILURE() << "saved under another's lock";
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.description(), "Another Dovetrace program holds " + hive_file(HKCU).string() + "; try again.");
      EXPECT_EQ(e.number(), errors::kSharingViolation);
    }
  }
  files::FileLock::set_default_wait(files::FileLock::kDefaultWait);
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Kept"), "yes");
  set_value(HKCU, "Software\\Test", "Kept", "no");
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Kept"), "no");
}

class MalformedHive : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(hive_file(HKCU)) << original; }

  ScopedRegistry registry;
  const std::string original = "[Software\\Test]\n\"Kept\"=\"yes\"\n\"Broken\"=\"no closing quote\n";
};

TEST_F(MalformedHive, EveryOperationFailsNamingFileAndLineAndTheFileIsKept) {
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"get", [] { (void)get_value(HKCU, "Software\\Test", "Kept"); }},
      {"list", [] { (void)subkey_names(HKCU, ""); }},
      {"set", [] { set_value(HKCU, "Software\\Test", "New", "x"); }},
      {"delete value", [] { delete_value(HKCU, "Software\\Test", "Kept"); }},
      {"delete key", [] { delete_key(HKCU, "Software\\Test"); }},
  };
  for (const auto& [name, operation] : operations) {
    try {
      operation();
      ADD_FAILURE() << name << " succeeded";
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.file(), hive_file(HKCU)) << name;
      EXPECT_EQ(e.line(), 3) << name;
      EXPECT_NE(std::string(e.what()).find(hive_file(HKCU).string() + ", line 3: missing closing quote"),
                std::string::npos)
          << name << ": " << e.what();
    }
  }
  EXPECT_EQ(slurp(hive_file(HKCU)), original);
}

// Whatever sits at the hive's path is refused at once with its path named, never waited on or read
// whole: a FIFO (an open would wait for a writer), an endless device, a huge sparse file, a folder.
TEST(RegistryFiles, AHiveThatIsNoSmallFileIsRefusedAtOnce) {
  const std::pair<const char*, std::function<void(const fs::path&)>> hives[] = {
      {"a FIFO", [](const fs::path& hive) { ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0); }},
      {"/dev/zero", [](const fs::path& hive) { fs::create_symlink("/dev/zero", hive); }},
      {"a sparse file past the bound",
       [](const fs::path& hive) {
         std::ofstream(hive).close();
         fs::resize_file(hive, HiveStore::kLargestHive + 1);
       }},
      {"a folder", [](const fs::path& hive) { fs::create_directory(hive); }},
  };
  for (const auto& [name, make] : hives) {
    SCOPED_TRACE(name);
    ScopedRegistry registry;
    make(hive_file(HKCU));
    try {
      (void)get_value(HKCU, "Software\\Test", "Kept");
      ADD_FAILURE() << "read";
    } catch (const RegistryError& e) {
      EXPECT_NE(std::string(e.what()).find(hive_file(HKCU).string()), std::string::npos) << e.what();
    }
  }
}

TEST(RegistryFiles, LeftoverTemporaryFilesNeverCountAsTheHive) {
  ScopedRegistry registry;
  set_value(HKCU, "Software\\Test", "Value", "good");
  // What a writer killed before its rename leaves behind: half a file beside the hive.
  auto leftover = registry.path() / ".HKEY_CURRENT_USER.reg.tmp-Ab12Cd";
  std::ofstream(leftover) << "[Software\\Test]\n\"Value\"=\"hal";
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Value"), "good");
  set_value(HKCU, "Software\\Test", "Other", "x");
  EXPECT_EQ(get_value(HKCU, "Software\\Test", "Value"), "good");
  EXPECT_FALSE(fs::exists(leftover)) << "the next save clears it away";
}

TEST(RegistryFiles, AWriterKilledAtAnyMomentLeavesAReadableHive) {
  ScopedRegistry registry;
  set_value(HKCU, "Software\\Test", "Seed", std::string(4000, 's'));  // big enough for writes to take a while
  for (int round = 0; round < 12; ++round) {
    pid_t child = spawn([] {
      for (int i = 0;; ++i) set_value(HKCU, "Software\\Test", fmt::format("V{}", i % 50), std::to_string(i));
      return 0;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 1500 * round));
    kill(child, SIGKILL);
    ASSERT_EQ(exit_code(child), 128 + SIGKILL);

    ASSERT_NO_THROW((void)value_names(HKCU, "Software\\Test")) << "round " << round;
    EXPECT_EQ(get_value(HKCU, "Software\\Test", "Seed"), std::string(4000, 's')) << "round " << round;
    // The dead writer's lock went with it.
    ASSERT_NO_THROW(set_value(HKCU, "Software\\Test", "Round", std::to_string(round)));
  }
}

TEST(RegistryFiles, TwoProcessesSavingAtOnceLoseNothing) {
  ScopedRegistry registry;
  constexpr int kEach = 500;
  auto writer = [](char who) {
    return [who] {
      for (int i = 0; i < kEach; ++i)
        set_value(HKCU, fmt::format("Software\\Writer {}", who), fmt::format("Setting{}", i), fmt::format("{}{}", who, i));
      return 0;
    };
  };
  pid_t a = spawn(writer('A'));
  pid_t b = spawn(writer('B'));
  ASSERT_EQ(exit_code(a), 0);
  ASSERT_EQ(exit_code(b), 0);
  for (char who : {'A', 'B'}) {
    auto key = fmt::format("Software\\Writer {}", who);
    EXPECT_EQ(value_names(HKCU, key).size(), static_cast<std::size_t>(kEach)) << who;
    for (int i = 0; i < kEach; ++i)
      ASSERT_EQ(get_value(HKCU, key, fmt::format("setting{}", i)), fmt::format("{}{}", who, i)) << who << i;
  }
}

TEST(RegistryFiles, MachineHiveNeedsItsFolder) {
  if (fs::exists("/etc/quorvel")) GTEST_SKIP() << "/etc/quorvel exists on this machine";
  TempDir config;
  ScopedEnv no_private_folder("DOVETRACE_REGISTRY_DIR", "");
  ScopedEnv config_home("XDG_CONFIG_HOME", config.path().string());
  EXPECT_EQ(get_value(Root::LocalMachine, "Software\\Quorvel\\Dovetrace", "InstalledVersion"), std::nullopt);
  try {
    set_value(Root::LocalMachine, "Software\\Quorvel\\Dovetrace", "InstalledVersion", "1.0");
    ADD_FAILURE() << "saved without /etc/quorvel";
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.number(), errors::kPathNotFound);
    EXPECT_NE(e.description().find("/etc/quorvel does not exist"), std::string::npos) << e.description();
  }
  EXPECT_FALSE(fs::exists("/etc/quorvel"));

  set_value(Root::CurrentUser, "Software\\Test", "Value", "x");  // the user's folder is made as needed
  EXPECT_TRUE(fs::exists(config.path() / "quorvel/HKEY_CURRENT_USER.reg"));
}

}  // namespace
}  // namespace dovetrace::registry
