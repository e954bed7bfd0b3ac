/*
 * Tests FileLock against a lock held by a forked child and against files planted at the lock's
 * path. hold_elsewhere forks a child that takes the flock directly and signals over a pipe, so
 * timing starts only once the lock is held, and reap collects the child afterwards. The first test
 * checks the wait limit, a release within the limit, and the process-wide default wait, which it
 * restores afterwards. The second plants links, a pipe, a folder or another user's file, then
 * checks that the refusal names the path and reason and that the victim file is untouched.
 */
#include "platform/files/file_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>

#include "platform/testing/temp_dir.h"

namespace dovetrace::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;

// A child process that holds the lock of `target` for `hold`, then ends; returns once it holds it.
pid_t hold_elsewhere(const fs::path& target, std::chrono::milliseconds hold) {
  // The pipe lets the parent return only after the child really holds the lock, not merely after
  // fork.
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child uses plain open and flock, not FileLock, so it holds the lock as an unrelated
    // process would.
    const int fd = ::open(FileLock::path_for(target).c_str(), O_RDWR | O_CREAT, 0644);
    // On failure the child exits without writing, so the parent's read gets 0 when the write end
    // closes and the expectation fails instead of hanging.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::usleep(static_cast<useconds_t>(std::chrono::microseconds(hold).count()));
    ::_exit(0);
  }
  ::close(ready[1]);
  // The parent closed its write end first, so the child's exit is what ends the read when nothing
  // was written.
  char byte;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  return pid;
}

// waitpid collects the finished child so it does not linger as a zombie.
void reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(FileLock, AWriterWaitsForAHolderOnlyUpToItsLimitThenNamesTheFile) {
  TempDir dir;
  const auto target = dir.path() / "settings.reg";
  // The holder keeps the lock for 3000 ms, far beyond the 150 ms limit.
  pid_t holder = hold_elsewhere(target, 3000ms);
  const auto start = std::chrono::steady_clock::now();
  try {
    FileLock lock(target, 150ms);
    ADD_FAILURE() << "took a lock held elsewhere";
  } catch (const LockBusy& e) {
    EXPECT_EQ(std::string(e.what()), "Another Dovetrace program holds " + target.string() + "; try again.");
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows the lock really waited. The upper bound, below the holder's 3000 ms,
  // shows the limit ended the wait rather than the release.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 2500ms) << "the holder's release ended the wait, not the limit";
  ::kill(holder, SIGKILL);
  reap(holder);

  // A holder that lets go within the limit is waited for.
  holder = hold_elsewhere(target, 100ms);
  // The temporary FileLock is destroyed at the end of the expression, so the lock is released
  // right away.
  EXPECT_NO_THROW(FileLock(target, 5000ms));
  reap(holder);
  // And the shortened limit is the default every caller without its own gets.
  FileLock::set_default_wait(150ms);
  holder = hold_elsewhere(target, 3000ms);
  // Braces make this an expression, since FileLock(target) alone would declare a variable named
  // target.
  EXPECT_THROW(FileLock{target}, LockBusy);
  FileLock::set_default_wait(FileLock::kDefaultWait);
  ::kill(holder, SIGKILL);
  reap(holder);
}

// Whatever is planted at the lock's path, nothing outside it is followed, created, cut or changed,
// and the refusal names the path and the reason at once.
TEST(FileLock, OnlyAPlainFileOfThisUsersOwnIsTakenAsTheLock) {
  // Each case plants one kind of file at the lock's path and gives the text the refusal must
  // contain.
  struct Case {
    const char* name;
    // false when this machine cannot plant it (changing a file's owner needs root)
    std::function<bool(const fs::path& lock, const fs::path& victim)> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"a link to the user's file", [](const fs::path& lock, const fs::path& victim) { fs::create_symlink(victim, lock); return true; },
       "it is a symbolic link"},
      {"a dangling link",
       [](const fs::path& lock, const fs::path& victim) { fs::create_symlink(victim.string() + ".new", lock); return true; },
       "it is a symbolic link"},
      {"a second name of the user's file",
       [](const fs::path& lock, const fs::path& victim) { fs::create_hard_link(victim, lock); return true; },
       "it has another name (a hard link) elsewhere"},
      {"a pipe", [](const fs::path& lock, const fs::path&) { return ::mkfifo(lock.c_str(), 0600) == 0; },
       "it is not a regular file"},
      {"a folder", [](const fs::path& lock, const fs::path&) { return fs::create_directory(lock); }, ""},
      {"another user's file",
       [](const fs::path& lock, const fs::path&) {
         // The braced temporary creates an empty file and closes it at once. The chown to another
         // uid succeeds only with privilege, so otherwise the case is skipped.
         std::ofstream{lock};
         return ::chown(lock.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;
       },
       "it belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto target = dir.path() / "CompanyDictionary.xml";
    const auto victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "the user's own words\n";
    // The victim gets mode 0660, unlike the 0644 the lock would be created with, so any change
    // made through a followed link would show at the check below.
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write);
    if (!c.plant(FileLock::path_for(target), victim)) {
      std::cout << c.name << ": cannot be planted here, not tried\n";
      continue;
    }
    try {
      FileLock lock(target, 100ms);
      ADD_FAILURE() << "took it as the lock";
    } catch (const LockError& e) {
      EXPECT_NE(std::string(e.what()).find(FileLock::path_for(target).string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      // A refusal must come at once as a plain LockError, not as LockBusy after waiting out the
      // limit.
      EXPECT_FALSE(dynamic_cast<const LockBusy*>(&e)) << e.what();
    }
    EXPECT_EQ(read_file(victim), "the user's own words\n");
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::group_write);
    // O_NOFOLLOW with O_CREAT must not create the missing target of the dangling link.
    EXPECT_FALSE(fs::exists(victim.string() + ".new"));
  }
}

}  // namespace
}  // namespace dovetrace::files
