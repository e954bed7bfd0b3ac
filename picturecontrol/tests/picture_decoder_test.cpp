#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QBuffer>
#include <QImage>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "picturecontrol/picture_decoder.h"
#include "picturecontrol/tests/pictures.h"

namespace dovetrace::glimmet {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// What the helper decodes is what this process would have decoded, in every kind of pixel.
TEST(PictureDecoder, TheHelperHandsBackThePictureAsDecoded) {
  QImage colours(7, 5, QImage::Format_ARGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) colours.setPixelColor(x, y, QColor(x * 30, y * 50, 90, 40 + x * 20));
  QImage palette = colours.convertToFormat(QImage::Format_Indexed8);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"PNG with alpha", encoded(colours, "PNG")},
      {"PNG with a palette", encoded(palette, "PNG")},
      {"greyscale PNG", encoded(colours.convertToFormat(QImage::Format_Grayscale8), "PNG")},
      {"JPEG", encoded(colours.convertToFormat(QImage::Format_RGB32), "JPG")},
      {"a small progressive JPEG", repeating_progressive_jpeg(3, 16)},
  };
  for (const auto& c : cases) {
    const QImage here = decode_picture(c.bytes);
    ASSERT_FALSE(here.isNull()) << c.name;
    const QImage there = decode_untrusted_picture(c.bytes);
    ASSERT_FALSE(there.isNull()) << c.name;
    EXPECT_EQ(there.convertToFormat(QImage::Format_ARGB32), here.convertToFormat(QImage::Format_ARGB32)) << c.name;
  }
}

// Pictures that cost the decoder without bound end at its limits, and as soon as their caller goes.
TEST(PictureDecoder, HostilePicturesEndAtTheHelpersLimits) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a progressive JPEG repeating its scan 3,000 times (CPU)", repeating_progressive_jpeg(3'000, 5000)},
      {"a 1x1 PNG with 40 text chunks of 8 MB each (memory)", png_with_text_bombs(40)},
      {"not a picture", "GIF89a but not really"},
      {"a header declaring 50,000 by 50,000 pixels", encoded(QImage(1, 1, QImage::Format_RGB32), "PNG")
                                                           .replace(16, 8, std::string("\0\0\xC3\x50\0\0\xC3\x50", 8))},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(decode_untrusted_picture(c.bytes).isNull()) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, kDecoderWallTime + 2s) << c.name;
  }

  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  std::thread([abandoned] {
    std::this_thread::sleep_for(100ms);
    abandoned->store(true);
  }).detach();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(decode_untrusted_picture(repeating_progressive_jpeg(3'000, 5000), abandoned).isNull());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "the helper goes with its caller";
}

// The limits themselves, in a child that applies them as the helper does: a large allocation fails,
// and a busy loop is ended by a signal after about its CPU seconds.
TEST(PictureDecoder, TheHelpersLimitsHold) {
  const auto child_ending = [](auto&& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      limit_decoder_process();
      ::_exit(body());
    }
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    const auto started = std::chrono::steady_clock::now();
    while ((done = ::wait4(child, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() - started < 60s)
      std::this_thread::sleep_for(10ms);
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
    }
    return std::pair{status, std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)};
  };
#if !defined(__SANITIZE_ADDRESS__)
  const auto [allocation, unused] = child_ending([] {
    // Straight from the kernel: the child of a threaded process must not take the allocator's lock.
    void* block = ::mmap(nullptr, std::size_t{512} << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(allocation) && WEXITSTATUS(allocation) == 0) << "512 MB were allocated";
#endif
  const auto [busy, cpu] = child_ending([] {
    volatile std::uint64_t spin = 0;
    for (;;) {
      const std::uint64_t next = spin + 1;
      spin = next;
    }
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(busy));
  EXPECT_LT(cpu, 8s);
}

// Whatever comes back from the helper is checked before it becomes a picture.
TEST(PictureDecoder, DecodedBytesAreCheckedBeforeTheyBecomeAPicture) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  const std::string good = decoded_picture_bytes(image);
  EXPECT_EQ(picture_from_decoded(good), image);
  const auto with = [&](std::size_t at, std::string_view bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
  const std::string bad[] = {
      "", good.substr(0, 15), good.substr(0, good.size() - 1), good + "x", with(0, "XXXX"),
      with(4, std::string("\x03\0\0\0", 4)),                  // a palette format
      with(4, std::string("\xFF\0\0\0", 4)),                  // no format at all
      with(8, std::string("\x40\x42\x0F\x00\x40\x42\x0F\x00", 8)),  // a million by a million
      with(8, std::string("\0\0\0\0", 4)),                    // no width
  };
  for (const auto& bytes : bad) EXPECT_TRUE(picture_from_decoded(bytes).isNull()) << bytes.size();
}

}  // namespace
}  // namespace dovetrace::glimmet
