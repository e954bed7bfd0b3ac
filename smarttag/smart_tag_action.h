#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/automation/object.h"
#include "platform/hosts/smart_tag_site.h"
#include "smarttag/verb_context.h"
#include "smarttag/verbs.h"

namespace dovetrace::smarttag {

// The action handler Office asks about tag types, verbs and captions, and runs the verbs on.
// Whether the verbs hang on Office's own person/address/phone types or on the system's own types is
// decided once, when the object is created, from "SmartTagMenuLevel".
class SmartTagAction : public automation::Object {
 public:
  static constexpr std::string_view kProgId = "Tagwell.SmartTagAction";

  SmartTagAction();  // reads the mode from the settings
  explicit SmartTagAction(bool office_types_mode) : office_types_mode_(office_types_mode) {}

  [[nodiscard]] bool office_types_mode() const { return office_types_mode_; }

  [[nodiscard]] std::string Name(std::int32_t locale_id) const;
  [[nodiscard]] std::string Desc(std::int32_t locale_id) const;
  [[nodiscard]] std::string ProgId() const { return std::string(kProgId); }
  [[nodiscard]] std::int32_t SmartTagCount() const { return 4; }
  [[nodiscard]] std::string SmartTagName(std::int32_t smart_tag_id) const;
  [[nodiscard]] std::string SmartTagCaption(std::int32_t smart_tag_id, std::int32_t locale_id) const;
  [[nodiscard]] std::int32_t VerbCount(const std::string& smart_tag_name) const;
  [[nodiscard]] std::int32_t VerbID(const std::string& smart_tag_name, std::int32_t verb_index) const;
  [[nodiscard]] std::string VerbNameFromID(std::int32_t verb_id) const;
  [[nodiscard]] std::string VerbCaptionFromID(std::int32_t verb_id, const std::string& application_name,
                                              std::int32_t locale_id) const;
  [[nodiscard]] std::string VerbCaptionFromID2(std::int32_t verb_id, const std::string& application_name,
                                               std::int32_t locale_id) const;
  [[nodiscard]] bool IsCaptionDynamic(std::int32_t, const std::string&, std::int32_t) const { return true; }
  [[nodiscard]] bool ShowSmartTagIndicator(std::int32_t, const std::string&, std::int32_t) const { return true; }
  void SmartTagInitialize(const std::string&) const {}

  // Run the verb on the tag (verb_execution.h). Of the Properties only a phone tag's number in E.164
  // form is used (phone_regions.h); Xml and LocaleID are not used. Both
  // always return normally, whatever happened inside.
  void InvokeVerb(std::int32_t VerbID, const std::string& ApplicationName, const VerbTarget& Target,
                  const hosts::PropertyBagPtr& Properties, const std::string& Text, const std::string& Xml);
  void InvokeVerb2(std::int32_t VerbID, const std::string& ApplicationName, const VerbTarget& Target,
                   const hosts::PropertyBagPtr& Properties, const std::string& Text, const std::string& Xml,
                   std::int32_t LocaleID);

  // The tag kind a type name stands for in the current mode, if any.
  [[nodiscard]] std::optional<TagKind> kind_of(const std::string& smart_tag_name) const;

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  bool office_types_mode_;
};

}  // namespace dovetrace::smarttag
