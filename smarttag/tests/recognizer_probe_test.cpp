/*
 * Runs every seed of the fuzz corpus through check_probe in the ordinary test run, and pins down
 * how split_probe divides one input into dictionary, text and tag lines.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/temp_dir.h"
#include "service/settings/settings.h"
#include "smarttag/testing/recognizer_probe.h"

namespace dovetrace::smarttag {
namespace {

// The fuzz target's seeds, the inputs that once broke the recognizer among them, must pass its
// checks in the ordinary test run too.
TEST(RecognizerFuzzInputs, SeedsKeepEveryCommitInsideTheTextAndTheCompaniesRight) {
  // Registry, folders and cache home are all scoped to this test. Level 2 makes the recognizer
  // work, and CommonPath names the folder where check_probe writes each dictionary.
  dovetrace::testing::ScopedRegistry registry;
  dovetrace::testing::TempDir common, cache;
  dovetrace::testing::ScopedEnv cache_home("XDG_CACHE_HOME", cache.path().string());
  settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
  settings::SaveSetting("Quorvel", "Dovetrace", "CommonPath", common.path().string());
  std::size_t seeds = 0;
  for (const auto& seed : std::filesystem::directory_iterator(DOVETRACE_RECOGNIZER_CORPUS)) {
    const auto probe = testing::split_probe(dovetrace::testing::read_file(seed.path()));
    ASSERT_TRUE(probe) << seed.path();
    EXPECT_EQ(testing::check_probe(*probe, common.path()), "") << seed.path();
    ++seeds;
  }
  // A lower bound, so that a missing or emptied corpus cannot pass by checking nothing.
  EXPECT_GE(seeds, 4u);
}

TEST(RecognizerFuzzInputs, InputLayout) {
  const auto probe = testing::split_probe("<Companies/>\n=====\nline one\n=====\nline two\nAnn Lee\n12 Main St");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->dictionary, "<Companies/>\n");
  EXPECT_EQ(probe->text, "line one\n");
  EXPECT_EQ(probe->office_tags, (std::vector<std::string>{"line two", "Ann Lee", "12 Main St"}));
  // A separator counts only at the start of a line, so this input gives no probe.
  EXPECT_FALSE(testing::split_probe("no separator =====\n"));
}

}  // namespace
}  // namespace dovetrace::smarttag
