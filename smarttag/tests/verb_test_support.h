#pragma once

// The world a verb runs in, for the verb tests: a private settings folder, a scripted user, a fake
// clock, a scripted browser and search dialog, a word processor in memory, a recording viewer and
// the sample directory service on a free loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/hosts/browser/scripted_browser.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/testing/temp_dir.h"
#include "platform/time/fake_clock.h"
#include "platform/ui/fake_ui.h"
#include "records/collections.h"
#include "directory/directory_server.h"
#include "directory/listing_store.h"
#include "directory/testing/sample_database.h"
#include "service/directory_client/directory_web_service.h"
#include "service/settings/settings.h"
#include "smarttag/search_dialog/search_dialog_model.h"
#include "smarttag/smart_tag_action.h"
#include "smarttag/tag_reading.h"
#include "smarttag/tag_types.h"
#include "smarttag/verb_execution.h"
#include "viewer/viewer_types.h"

namespace dovetrace::smarttag::testing {

inline constexpr const char* kGivenNameUrn = "urn:schemas:contacts#GivenName";
inline constexpr const char* kSurnameUrn = "urn:schemas:contacts#Sn";
inline constexpr const char* kStreetUrn = "urn:schemas-microsoft-com:office:smarttags#Street";
inline constexpr const char* kCityUrn = "urn:schemas-microsoft-com:office:smarttags#City";
inline constexpr const char* kStateUrn = "urn:schemas-microsoft-com:office:smarttags#State";
inline constexpr const char* kPostalCodeUrn = "urn:schemas-microsoft-com:office:smarttags#PostalCode";

// A tag as the word processor hands it to a verb: its range and its text.
struct Tag {
  VerbTarget target;
  std::string text;
};

// A document whose whole text is one tag, with the host's sub-tags on the parts given.
inline Tag word_tag(const std::string& text, const std::vector<std::pair<const char*, std::string>>& sub_tags = {}) {
  auto document = hosts::memory::MemoryDocument::create(text);
  auto tag = document->add_tag(std::string(kPersonUrn), text);
  for (const auto& [urn, part] : sub_tags)
    if (!part.empty()) document->add_tag(urn, part);
  return {tag->Range(), text};
}

inline Tag person(const std::string& given, const std::string& surname) {
  return word_tag(given + " " + surname, {{kGivenNameUrn, given}, {kSurnameUrn, surname}});
}

// "STREET, CITY, STATE POSTAL", leaving out the empty parts.
inline Tag address(const std::string& street, const std::string& city, const std::string& state,
                   const std::string& postal_code) {
  std::string text = street;
  if (!city.empty()) text += ", " + city;
  if (!state.empty() || !postal_code.empty()) text += ",";
  if (!state.empty()) text += " " + state;
  if (!postal_code.empty()) text += " " + postal_code;
  return word_tag(text, {{kStreetUrn, street}, {kCityUrn, city}, {kStateUrn, state}, {kPostalCodeUrn, postal_code}});
}

inline Tag plain(const std::string& text) { return word_tag(text); }

// One call the viewer received, written out: object arguments as "N contacts" / "N companies".
inline std::string describe_call(std::string_view method, std::span<const automation::Variant> args) {
  std::string out = std::string(method) + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    const auto& arg = args[i];
    if (arg.type() != automation::Variant::Type::Object) {
      out += arg.to_string();
    } else if (auto contacts = arg.as<records::Contacts>()) {
      out += std::to_string(contacts->Count()) + " contacts";
    } else if (auto companies = arg.as<records::Companies>()) {
      out += std::to_string(companies->Count()) + " companies";
    } else {
      out += "object";
    }
  }
  return out + ")";
}

// Stands in for the results viewer: writes down every call.
class RecordingViewer : public automation::Object {
 public:
  explicit RecordingViewer(std::vector<std::string>& calls) : calls_(calls) {}
  automation::Variant invoke(std::string_view member, automation::CallKind, std::span<automation::Variant> args) override {
    calls_.push_back(describe_call(member, args));
    return {};
  }

 private:
  std::vector<std::string>& calls_;
};

class VerbTest : public ::testing::Test {
 protected:
  VerbTest()
      : server_({.database = database(), .options = {.on_call = [this](const directory::SoapCall& call) {
                                                   std::lock_guard lock(mutex_);
                                                   wire_.push_back(call);
                                                 }}}) {
    directory_client::register_directory_client_classes();
    automation::ClassRegistry::instance().add(
        {"Test.RecordingViewer", std::string(viewer::kViewerClassId),
         [this] { return std::make_shared<RecordingViewer>(viewer_calls_); }});
    hosts::word::install_global_application(word_);
    search_dialog_values() = {};
    save("WSDL_URL", server_.wsdl_url());
    save("PartnerSiteURL", "http://partner.test/");
    save("ProductHomePage", "http://home.test/dovetrace");
    save("MapServiceURL", "http://maps.test/acct");
    save("MapPictureServerURL", "http://pictures.test:80");
  }
  ~VerbTest() override {
    hosts::word::install_global_application(nullptr);
    automation::ClassRegistry::instance().remove(viewer::kViewerClassId);
    search_dialog_values() = {};
  }

  static const std::filesystem::path& database() { return dovetrace::directory::testing::sample_database(); }

  static void save(std::string_view key, std::string_view value) {
    settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", key, value);
  }
  static std::string stored(std::string_view key) {
    return settings::GetSetting("Quorvel", "Dovetrace\\Bluemarrow", key, "(unset)");
  }

  // Runs the verb as the word processor does, through the entry point given.
  static void invoke(std::int32_t verb_id, const Tag& tag, int entry_point = kInvokeVerb2,
                     const std::string& host = "Word.Application.11") {
    SmartTagAction action(false);
    if (entry_point == kInvokeVerb)
      action.InvokeVerb(verb_id, host, tag.target, nullptr, tag.text, "");
    else
      action.InvokeVerb2(verb_id, host, tag.target, nullptr, tag.text, "", 1033);
  }

  // Every request the service read, as "Operation(arg, arg, ...)".
  std::vector<std::string> wire() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> calls;
    for (const auto& call : wire_) {
      std::string line = call.operation + "(";
      for (std::size_t i = 0; i < call.values.size(); ++i) line += (i ? ", " : "") + call.values[i].text;
      calls.push_back(line + ")");
    }
    return calls;
  }

  std::vector<std::string> message_texts() const {
    std::vector<std::string> texts;
    for (const auto& message : ui_.messages()) texts.push_back(message.text);
    return texts;
  }

  [[nodiscard]] const std::string& typed() const { return word_->selection()->typed(); }
  [[nodiscard]] hosts::browser::ScriptedBrowser& browser() { return browsers_.browser(); }

  dovetrace::testing::ScopedRegistry registry_;  // before the server: the constructor saves into it
  ui::FakeUi ui_;
  ui::ScopedUi scoped_ui_{ui_};
  time::FakeClock clock_;
  time::ScopedClock scoped_clock_{clock_};
  hosts::browser::ScriptedBrowserFactory browsers_;
  hosts::browser::ScopedBrowserFactory scoped_browsers_{browsers_};
  ScriptedSearchDialog dialog_;
  ScopedSearchDialog scoped_dialog_{dialog_};
  std::shared_ptr<hosts::memory::MemoryApplication> word_ = std::make_shared<hosts::memory::MemoryApplication>(
      "Microsoft Word", hosts::memory::MemoryDocument::create(""));
  std::vector<std::string> viewer_calls_;
  std::mutex mutex_;
  std::vector<directory::SoapCall> wire_;
  directory::DirectoryServer server_;
};

}  // namespace dovetrace::smarttag::testing
