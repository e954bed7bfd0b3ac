// The recognizer over a company dictionary file, a text and the word processor's own tag texts (the
// input layout is in smarttag/testing/recognizer_probe.h): every commit lies inside the text, the
// companies are exactly the literal search's, and nothing escapes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/testing/temp_dir.h"
#include "service/settings/settings.h"
#include "smarttag/testing/recognizer_probe.h"

namespace {

struct World {
  dovetrace::testing::ScopedRegistry registry;
  dovetrace::testing::TempDir common;
  dovetrace::testing::TempDir cache;
  dovetrace::testing::ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().string()};
  World() {
    dovetrace::settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
    dovetrace::settings::SaveSetting("Quorvel", "Dovetrace", "CommonPath", common.path().string());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const auto probe =
      dovetrace::smarttag::testing::split_probe(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!probe) return 0;
  if (const auto broken = dovetrace::smarttag::testing::check_probe(*probe, world.common.path()); !broken.empty()) {
    std::fprintf(stderr, "recognizer_fuzz: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
