#include "smarttag/smart_tag_recognizer.h"

#include <algorithm>
#include <functional>

#include "platform/automation/class_registry.h"
#include "platform/hosts/word.h"
#include "platform/regex/regex.h"
#include "platform/text/utf16.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/smart_tag_action.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag {
namespace {

using automation::Variant;

// Seven digits in two groups, optionally after an area code and a leading 1 or 9; or, with a
// required area code, seven word characters so lettered numbers such as 1-800-FLOWERS match.
constexpr std::string_view kPhoneFirst =
    R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(\s|-|\.)))?)?(\d{3})(\s|-|\.)(\d{4})))";
constexpr std::string_view kPhoneSecond =
    R"((^|\s)?((((1|9)(\s|-|\.)?)?((((\((\d{3})\))(\s|-|\.)?)|((\d{3}))(-|\.))))(\w{3})(\s|-|\.)?(\w{4})))";

const regex::Regex& phone_expression() {
  static const regex::Regex expression(std::string(kPhoneFirst) + "|" + std::string(kPhoneSecond));
  return expression;
}

// A step that fails with the host's "member missing" error is skipped; any other error ends the call.
template <class Step>
void tolerating_missing_members(Step&& step) {
  try {
    step();
  } catch (const automation::AutomationError& e) {
    if (e.number() != hosts::word::kMemberMissing) throw;
  }
}

std::string without_line_breaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '\r' && c != '\n'; });
  return out;
}

std::string common_path() {
  return settings::GetSetting(settings::kApplication, "Dovetrace", "CommonPath", settings::default_common_path());
}

}  // namespace

struct SmartTagRecognizer::Commit {
  std::string_view urn;
  std::int64_t start;  // 1-based, UTF-16 units
  std::int64_t length;
};

SmartTagRecognizer::SmartTagRecognizer() {
  // Each step is attempted even when the one before failed.
  try {
    load_dictionary(dictionary_path(common_path()));
  } catch (const std::exception&) {
  }
  idle_ = office_types_mode_from_settings();
}

void SmartTagRecognizer::load_dictionary(const std::string& path) {
  companies_.reset();  // a file that cannot be read leaves no companies
  companies_.emplace(load_company_names(path));
}

void SmartTagRecognizer::refresh_dictionary() {
  // The folder is looked up only when a reload is due: reading it has no other effect, and the
  // recognizer runs on every piece of text the user types.
  if (settings::GetSetting(settings::kApplication, "Dovetrace", "LastSavedCompany", "").empty()) return;
  try {
    load_dictionary(dictionary_path(common_path()));
  } catch (const automation::AutomationError&) {
  }
  settings::SaveSetting(settings::kApplication, "Dovetrace", "LastSavedCompany", "");
}

std::string SmartTagRecognizer::Desc(std::int32_t) const {
  return "Quorvel Dovetrace Contact Info Recognizer recognizes Address, Persons' Names, and Telephone Numbers";
}

std::string SmartTagRecognizer::Name(std::int32_t) const { return "Quorvel Dovetrace"; }

std::string SmartTagRecognizer::SmartTagName(std::int32_t smart_tag_id) const {
  switch (smart_tag_id) {
    case 1: return std::string(kAddressUrn);
    case 2: return std::string(kPersonUrn);
    case 3: return std::string(kPhoneUrn);
    case 4: return std::string(kCompanyUrn);
    default: return {};
  }
}

std::string SmartTagRecognizer::SmartTagDownloadURL(std::int32_t) const {
  return settings::GetSetting(settings::kApplication, "Dovetrace", "MakerSite", settings::kLocalWebServer) +
         "/Download/Tagwell.exe";
}

void SmartTagRecognizer::Recognize(const std::string& text, std::int32_t, std::int32_t, hosts::RecognizerSite& site) {
  recognize(text, 1, [&](const Commit& c) {
    site.CommitSmartTag(std::string(c.urn), c.start, c.length, site.GetNewPropertyBag());
  });
}

void SmartTagRecognizer::Recognize2(const std::string& text, std::int32_t, std::int32_t, hosts::RecognizerSite2& site,
                                    const std::string& application_name, const std::vector<std::string>&) {
  if (application_name != kWord11) {
    // Only the word processor's 2003 host is served; nothing else is looked at.
    return;
  }
  recognize(text, 2, [&](const Commit& c) {
    site.CommitSmartTag2(std::string(c.urn), c.start, c.length, site.GetNewPropertyBag());
  });
}

void SmartTagRecognizer::recognize(const std::string& received, int version,
                                   const std::function<void(const Commit&)>& commit) {
  // Positions count in the text without its line breaks, CR and LF each removed on its own.
  const std::string text = without_line_breaks(received);
  if (idle_) return;
  try {
    auto word = hosts::word::global_application();
    if (version == 1 && (!word || word->Name() != "Microsoft Word")) return;

    refresh_dictionary();

    if (companies_)
      for (const auto& match : companies_->find_all(text)) commit({kCompanyUrn, match.start, match.length});

    // Office's own address and person tags anywhere in the document, committed wherever their
    // text occurs in this text (case-sensitive).
    auto commit_occurrences = [&](std::string_view urn, const std::string& tag_text) {
      if (tag_text.empty()) return;  // would be found again and again at the same place
      const auto length = static_cast<std::int64_t>(text::utf16_length(tag_text));
      for (auto at = text.find(tag_text); at != std::string::npos; at = text.find(tag_text, at + tag_text.size()))
        commit({urn, static_cast<std::int64_t>(text::utf16_offset_of_byte(text, at)) + 1, length});
    };
    if (word) {
      auto tags = word->ActiveDocument()->SmartTags();
      if (version == 1) {
        for (const auto& tag : hosts::word::items(*tags)) {
          tolerating_missing_members([&] {
            const auto name = tag->Name();
            if (name == kOfficeAddressUrn) commit_occurrences(kAddressUrn, tag->Range()->Text());
            else if (name == kOfficePersonUrn) commit_occurrences(kPersonUrn, tag->Range()->Text());
          });
        }
      } else {
        for (const auto& tag : hosts::word::items(*tags->SmartTagsByType(std::string(kOfficeAddressUrn)))) {
          tolerating_missing_members([&] {
            auto range = tag->Range();
            // The system's own Address tags inside Office's address give way to the new ones.
            for (const auto& own : hosts::word::items(*range->SmartTags()))
              tolerating_missing_members([&] {
                if (own->Name() == kAddressUrn) own->Delete();
              });
            commit_occurrences(kAddressUrn, range->Text());
          });
        }
        for (const auto& tag : hosts::word::items(*tags->SmartTagsByType(std::string(kOfficePersonUrn))))
          tolerating_missing_members([&] { commit_occurrences(kPersonUrn, tag->Range()->Text()); });
      }
    }

    // Only the first phone number of the text; surrounding spaces are not part of the tag.
    if (auto match = phone_expression().first_match(text)) {
      const auto& value = match->value;
      const auto first = value.find_first_not_of(' ');
      if (first == std::string::npos) {
        if (version == 1) commit({kPhoneUrn, static_cast<std::int64_t>(match->first_index) + 1, 0});
        return;
      }
      const auto last = value.find_last_not_of(' ');
      const std::string trimmed = value.substr(first, last - first + 1);
      commit({kPhoneUrn, static_cast<std::int64_t>(match->first_index + text::utf16_length(value.substr(0, first))) + 1,
              static_cast<std::int64_t>(text::utf16_length(trimmed))});
    }
  } catch (const std::exception&) {
    // Nothing is reported to the host; tags committed so far stay committed.
  }
}

automation::Variant SmartTagRecognizer::invoke(std::string_view member, automation::CallKind kind,
                                               std::span<automation::Variant> args) {
  using R = SmartTagRecognizer;
  using Args = std::span<Variant>;
  static const auto table =
      automation::DispatchTable<R>()
          .property("Desc", [](R& r, Args) { return Variant(r.Desc(0)); })
          .property("Name", [](R& r, Args) { return Variant(r.Name(0)); })
          .property("ProgId", [](R& r, Args) { return Variant(r.ProgId()); })
          .property("SmartTagCount", [](R& r, Args) { return Variant(r.SmartTagCount()); })
          .property("SmartTagName",
                    [](R& r, Args a) { return Variant(r.SmartTagName(a.empty() ? 0 : a[0].to_int32())); })
          .property("SmartTagDownloadURL",
                    [](R& r, Args a) { return Variant(r.SmartTagDownloadURL(a.empty() ? 0 : a[0].to_int32())); })
          .property("PropertyPage", [](R&, Args) { return Variant(false); })
          .method("DisplayPropertyPage", [](R&, Args) { return Variant(); })
          .method("SmartTagInitialize", [](R&, Args) { return Variant(); });
  return table.invoke(*this, member, kind, args);
}

void register_smarttag_classes() {
  auto& registry = automation::ClassRegistry::instance();
  registry.add({std::string(SmartTagRecognizer::kProgId), "", [] { return std::make_shared<SmartTagRecognizer>(); }});
  registry.add({std::string(SmartTagAction::kProgId), "", [] { return std::make_shared<SmartTagAction>(); }});
}

}  // namespace dovetrace::smarttag
