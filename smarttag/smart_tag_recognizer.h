#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/object.h"
#include "platform/hosts/smart_tag_site.h"
#include "smarttag/matcher/company_matcher.h"
#include "smarttag/phone_regions/phone_regions.h"

namespace dovetrace::smarttag {

// Marks companies (from the company dictionary), Office's own address and person tags, and the
// first phone number of each text as the system's own smart tags. Idle unless "SmartTagMenuLevel"
// asks for the system's own types. Never reports anything: every call returns normally.
class SmartTagRecognizer : public automation::Object {
 public:
  static constexpr std::string_view kProgId = "Tagwell.SmartTagRecoginizer";  // spelled so

  SmartTagRecognizer();  // loads the dictionary and reads the menu level, as the host creates it

  [[nodiscard]] std::string Desc(std::int32_t locale_id) const;
  [[nodiscard]] std::string Name(std::int32_t locale_id) const;
  [[nodiscard]] std::string ProgId() const { return std::string(kProgId); }
  [[nodiscard]] std::int32_t SmartTagCount() const { return 4; }
  [[nodiscard]] std::string SmartTagName(std::int32_t smart_tag_id) const;
  [[nodiscard]] std::string SmartTagDownloadURL(std::int32_t smart_tag_id) const;
  [[nodiscard]] bool PropertyPage(std::int32_t, std::int32_t) const { return false; }
  void DisplayPropertyPage(std::int32_t, std::int32_t) const {}
  void SmartTagInitialize(const std::string&) const {}

  // Version 1: the word processor's application-global object must report "Microsoft Word".
  void Recognize(const std::string& text, std::int32_t data_type, std::int32_t locale_id,
                 hosts::RecognizerSite& site);
  // Version 2: ApplicationName must be exactly "Word.Application.11".
  void Recognize2(const std::string& text, std::int32_t data_type, std::int32_t locale_id,
                  hosts::RecognizerSite2& site, const std::string& application_name,
                  const std::vector<std::string>& token_list = {});

  [[nodiscard]] bool idle() const { return idle_; }
  [[nodiscard]] std::size_t company_count() const { return companies_ ? companies_->entry_count() : 0; }
  // Why the company dictionary did not load the last time it was read; empty when it loaded. The
  // recognizer itself reports nothing: a program around it may say so.
  [[nodiscard]] const std::string& dictionary_error() const { return dictionary_error_; }
  // The compiled company search, when there is one (for the benchmark and the tests).
  [[nodiscard]] const CompanyMatcher* companies() const { return companies_ ? &*companies_ : nullptr; }

  // The regions whose telephone numbers are tagged beside the North American ones; read from
  // "PhoneRegions" as the recognizer is made (codes that are no region are passed over). A program
  // may set them for its own run instead; none leaves the phone pass as the expression alone.
  void set_phone_regions(std::vector<std::string> regions);
  [[nodiscard]] std::vector<std::string> phone_regions() const;

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  struct Commit;
  void recognize(const std::string& received, int version, const std::function<void(const Commit&)>& commit);
  void load_dictionary(const std::string& path);
  void refresh_dictionary();

  std::optional<CompanyMatcher> companies_;
  std::optional<PhoneRegions> phone_regions_;
  std::string dictionary_error_;
  bool idle_ = true;
};

// Makes the recognizer and the action handler creatable through the class registry.
void register_smarttag_classes();

}  // namespace dovetrace::smarttag
