#pragma once

// The recognizer as the host creates it, for the benchmarks: the system's own types asked for, the
// sample company dictionary, an open document without the word processor's own tags (as in Writer),
// all in private settings and cache folders.

#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/word.h"
#include "platform/testing/temp_dir.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace dovetrace::bench {

class RecognizerWorld {
 public:
  RecognizerWorld() {
    settings::SaveSetting(settings::kApplication, smarttag::kMenuLevelSection, smarttag::kMenuLevelKey, "2");
    settings::SaveSetting(settings::kApplication, "Dovetrace", "CommonPath", common_.path().string());
    smarttag::create_company_dictionary(smarttag::dictionary_path(common_.path().string()));
    hosts::word::install_global_application(
        std::make_shared<hosts::memory::MemoryApplication>("Microsoft Word", hosts::memory::MemoryDocument::create("")));
    // The settings store re-reads a file younger than its clock's grain on every read; a user's
    // settings are older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recognizer_.emplace();
    if (recognizer_->idle()) {
      fmt::print(stderr, "the recognizer is idle: the menu level setting was not read\n");
      std::exit(1);
    }
  }
  // Made once the settings are in place; more made later read the same ones.
  smarttag::SmartTagRecognizer& recognizer() { return *recognizer_; }

 private:
  testing::ScopedRegistry registry_;
  testing::TempDir common_;
  testing::TempDir cache_;
  testing::ScopedEnv cache_home_{"XDG_CACHE_HOME", cache_.path().string()};
  std::optional<smarttag::SmartTagRecognizer> recognizer_;
};

}  // namespace dovetrace::bench
