#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "addin/add_in_designer.h"
#include "addin/add_in_menu.h"
#include "platform/automation/class_registry.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/launcher/recording_launcher.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/fake_ui.h"
#include "service/settings/settings.h"
#include "smarttag/viewer_identity.h"

namespace dovetrace::addin {

// Stands in for the results viewer: writes down every call as "Member(arg, arg)".
class RecordingViewer : public automation::Object {
 public:
  explicit RecordingViewer(std::vector<std::string>& calls) : calls_(calls) {}
  automation::Variant invoke(std::string_view member, automation::CallKind, std::span<automation::Variant> args) override {
    std::string call = std::string(member) + "(";
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i].to_string();
    calls_.push_back(call + ")");
    return {};
  }

 private:
  std::vector<std::string>& calls_;
};

// A private settings store, dictionary folder, user and launcher; the update check off unless a test
// turns it on; a recording viewer registered under the viewer's class id.
class AddInTest : public ::testing::Test {
 protected:
  AddInTest() {
    save("CommonPath", dictionary_dir_.path().string());
    save("AutoUpdate", "False");
    automation::ClassRegistry::instance().add({"Test.RecordingViewer", std::string(smarttag::viewer::kViewerClassId),
                                                [this] { return std::make_shared<RecordingViewer>(viewer_calls_); }});
  }
  ~AddInTest() override {
    automation::ClassRegistry::instance().remove(smarttag::viewer::kViewerClassId);
    module_state() = {};
  }

  static void save(std::string_view key, std::string_view value) {
    settings::SaveSetting(settings::kApplication, "Dovetrace", key, value);
  }
  static std::string setting(std::string_view key) {
    return settings::GetSetting(settings::kApplication, "Dovetrace", key, "<none>");
  }

  // A word processor with that menu bar and document, its selection on `selected` when given.
  static std::shared_ptr<hosts::memory::MemoryApplication> word(
      const std::vector<hosts::memory::MenuControl>& menu_bar = hosts::memory::standard_menu_bar(),
      const std::string& text = "", const std::string& version = "11.0") {
    auto app = std::make_shared<hosts::memory::MemoryApplication>(
        "Microsoft Word", hosts::memory::MemoryDocument::create(text),
        std::make_shared<hosts::memory::MemoryCommandBars>(menu_bar));
    app->set_version(version);
    return app;
  }

  void connect(const std::shared_ptr<hosts::memory::MemoryApplication>& app, std::int32_t mode = 1) {
    add_in_->OnConnection(app, mode, std::make_shared<AddInInstance>());
  }

  // Clicks the menu button with that caption as the user does.
  static void click(const std::shared_ptr<hosts::memory::MemoryApplication>& app, const std::string& caption) {
    const auto button = app->command_bars()->find_by_caption(caption);
    ASSERT_NE(button, nullptr) << caption;
    button->Execute();
  }

  [[nodiscard]] std::filesystem::path dictionary() const { return dictionary_dir_.path() / "CompanyDictionary.xml"; }

  testing::ScopedRegistry registry_;
  testing::TempDir dictionary_dir_;
  ui::FakeUi ui_;
  ui::ScopedUi scoped_ui_{ui_};
  launcher::RecordingLauncher launcher_;
  launcher::ScopedLauncher scoped_launcher_{launcher_};
  std::vector<std::string> viewer_calls_;
  std::shared_ptr<AddInDesigner1> add_in_ = std::make_shared<AddInDesigner1>();
};

// The menu bar's captions in order, hidden ones marked "(h)".
inline std::string captions(const std::vector<hosts::memory::MenuControl>& controls) {
  std::string out;
  for (const auto& c : controls) out += (out.empty() ? "" : " ") + c.caption + (c.visible ? "" : "(h)");
  return out;
}

}  // namespace dovetrace::addin
