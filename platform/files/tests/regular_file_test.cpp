#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/files/regular_file.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::files {
namespace {

// A file with a secret in it is read only when it is this user's alone; anything else is refused
// before a byte is read, and a FIFO or a device never makes the reader wait.
TEST(PrivateFile, IsReadOnlyWhenItIsTheUsersAlone) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    mode_t mode;
    bool others_own_it = false;  // needs root to set up
    bool fifo = false;
    std::optional<std::errc> refused{};
  };
  const Case cases[] = {
      {.name = "the user's, 0600", .mode = 0600},
      {.name = "the user's, 0400", .mode = 0400},
      {.name = "readable by the group", .mode = 0640, .refused = std::errc::permission_denied},
      {.name = "writable by the group", .mode = 0620, .refused = std::errc::permission_denied},
      {.name = "readable by everyone", .mode = 0604, .refused = std::errc::permission_denied},
      {.name = "another user's, 0600", .mode = 0600, .others_own_it = true, .refused = std::errc::permission_denied},
      {.name = "a FIFO", .mode = 0600, .fifo = true, .refused = std::errc::invalid_argument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.others_own_it && geteuid() != 0) continue;
    const auto path = dir.path() / c.name;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), c.mode), 0);
    } else {
      dir.write(c.name, "s3cret\n");
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      if (c.others_own_it) {
        ASSERT_EQ(chown(path.c_str(), 61'003, 61'003), 0);
      }
    }
    try {
      EXPECT_EQ(read_private_file(path, 64), "s3cret\n");
      EXPECT_FALSE(c.refused);
    } catch (const ReadError& e) {
      ASSERT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.reason(), *c.refused) << e.what();
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
  }
  EXPECT_THROW((void)read_private_file(dir.path() / "missing", 64), ReadError);
}

// A bound is the most that is read: a file of exactly the bound is whole, one byte more is refused, and
// so is a file that says it is empty and then gives more (the kernel's own files) or a device that
// never ends, for every reader.
TEST(BoundedRead, ReadsUpToItsBoundAndNoFurther) {
  testing::TempDir dir;
  const auto hundred = dir.write("hundred", std::string(100, 'x'));
  EXPECT_EQ(read_regular_file(hundred, 100).size(), 100u);
  EXPECT_EQ(read_input(hundred, 100).size(), 100u);
  const auto too_large = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const ReadError& e) {
      return e.reason() == std::errc::file_too_large;
    }
    return false;
  };
  EXPECT_TRUE(too_large([&] { (void)read_regular_file(hundred, 99); }));
  EXPECT_TRUE(too_large([&] { (void)read_input(hundred, 99); }));
  EXPECT_TRUE(too_large([] { (void)read_regular_file("/proc/self/maps", 100); })) << "size 0, then more";
  EXPECT_TRUE(too_large([] { (void)read_input("/dev/zero", 1 << 20); }));
}

}  // namespace
}  // namespace dovetrace::files
