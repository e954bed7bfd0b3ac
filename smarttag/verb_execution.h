#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/object.h"
#include "smarttag/verb_context.h"

// What happens when the user picks one of the smart tag actions: a display verb opens the
// partner's page in the browser, an insert verb asks the directory web service and types the one
// record it finds into the word processor (or hands several to the viewer), the map verbs show or
// insert a map, the About verbs open the product's home page.
namespace dovetrace::smarttag {

// Every message of the verbs: information icon, one OK button, this title.
inline constexpr std::string_view kVerbMessageTitle = "Quorvel Dovetrace for Bluemarrow";

// Settings (section "Dovetrace\Bluemarrow") naming the outside web sites the verbs open.
inline constexpr std::string_view kVerbSettingsSection = "Dovetrace\\Bluemarrow";
// Scheme and host of the directory partner's site; page paths ("/10142/search/...") follow it.
inline constexpr std::string_view kPartnerSiteKey = "PartnerSiteURL";
inline constexpr std::string_view kDefaultPartnerSite = "http://localhost";
// The product's home page, opened by the About verbs.
inline constexpr std::string_view kProductHomePageKey = "ProductHomePage";
inline constexpr std::string_view kDefaultProductHomePage = "http://localhost/";

// One call from the host: the verb's id, the host's ApplicationName, the tag's target and text, and
// which entry point made it (kInvokeVerb or kInvokeVerb2 of tag_reading.h; the tag is read a little
// differently through each).
struct VerbCall {
  std::int32_t verb_id = 0;
  std::string application_name;
  VerbTarget target;
  std::string text;
  int entry_point = 1;
  // The tag's number in E.164 form, when the recognizer gave it one (a number of another country).
  std::string e164{};
};

// Runs the verb. Ids outside 1 to 16 do nothing. Never raises: a step that fails is skipped, and
// the user sees only the verbs' own messages.
void ExecuteVerb(const VerbCall& call);

// A verb target as an automation argument, for hosts that call InvokeVerb by name: wraps the
// tagged range or element. It has no members of its own.
class VerbTargetObject : public automation::Object {
 public:
  explicit VerbTargetObject(VerbTarget target) : target_(std::move(target)) {}
  [[nodiscard]] const VerbTarget& target() const { return target_; }

  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  VerbTarget target_;
};

}  // namespace dovetrace::smarttag
