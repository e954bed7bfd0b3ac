/*
 * Answers Office's questions about the four tag kinds and their verbs, and runs verbs. Tag ids 1
 * to 4 map to kinds through kKinds, and each kind's type name depends on office_types_mode_, which
 * is fixed at construction. Verb names and captions come from find_verb. Which captions a host
 * sees depends on its application name. Verb calls become VerbCall records passed to ExecuteVerb.
 * The members() table lets automation callers reach the same methods by name.
 */
#include "smarttag/smart_tag_action.h"

#include "platform/automation/resume_next.h"
#include "smarttag/phone_regions/phone_regions.h"
#include "smarttag/tag_reading.h"
#include "smarttag/tag_types.h"
#include "smarttag/verb_execution.h"

namespace dovetrace::smarttag {
namespace {

using automation::Variant;

// The position is the tag id minus one: 1 Person, 2 Address, 3 Phone, 4 Company.
constexpr TagKind kKinds[] = {TagKind::Person, TagKind::Address, TagKind::Phone, TagKind::Company};

std::optional<TagKind> kind_of_id(std::int32_t smart_tag_id) {
  // Ids outside 1..4 have no kind, so SmartTagName and SmartTagCaption return "".
  if (smart_tag_id < 1 || smart_tag_id > 4) return std::nullopt;
  return kKinds[smart_tag_id - 1];
}

std::string_view type_name(TagKind kind, bool office_types_mode) {
  switch (kind) {
    case TagKind::Person: return office_types_mode ? kOfficePersonUrn : kPersonUrn;
    case TagKind::Address: return office_types_mode ? kOfficeAddressUrn : kAddressUrn;
    case TagKind::Phone: return office_types_mode ? kOfficePhoneUrn : kPhoneUrn;
    // Company has one type name, the same in both modes.
    case TagKind::Company: return kCompanyUrn;
  }
  // Reached only for a value outside the enumerators; gives an empty name.
  return {};
}

std::string_view caption_of(TagKind kind) {
  switch (kind) {
    case TagKind::Person: return "Bluemarrow: Person";
    case TagKind::Address: return "Bluemarrow: Address";
    case TagKind::Phone: return "Bluemarrow: Phone";
    case TagKind::Company: return "Bluemarrow: Company";
  }
  return {};
}

// The number in E.164 form that the recognizer wrote into a phone tag's properties, if any.
std::string e164_of(const hosts::PropertyBagPtr& properties) {
  // A null bag or a missing property both give "".
  if (!properties) return {};
  const auto& values = properties->values();
  const auto found = values.find(std::string(kPhoneE164Property));
  return found == values.end() ? std::string() : found->second;
}

// Which verbs a host gets captions for: all of them, only those the browser shows, or none.
enum class CaptionSet { All, BrowserOnly, None };

// A Target argument as the verbs take it: the wrapped range or element, else nothing.
VerbTarget target_of(const Variant& target) {
  // A string, number or empty argument gives an empty VerbTarget.
  if (target.type() != Variant::Type::Object) return {};
  auto wrapped = target.as<VerbTargetObject>();
  return wrapped ? wrapped->target() : VerbTarget{};
}

// InvokeVerb(VerbID, ApplicationName, Target, Properties, Text, Xml[, LocaleID]) by name. Arguments
// that do not convert count as empty, as the verbs never report anything to the host.
Variant invoke_verb(int entry_point, std::span<Variant> a) {
  // Positions past the end read as an empty Variant.
  auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : Variant(); };
  VerbCall call;
  call.entry_point = entry_point;
  // Each conversion is its own step, so one that fails leaves only its field at the default.
  // Properties (index 3), Xml and LocaleID are not read, so a call by name carries no E.164
  // number, unlike the typed InvokeVerb.
  automation::resume_next([&] { call.verb_id = arg(0).to_int32(); },
                          [&] { call.application_name = arg(1).to_string(); },
                          [&] { call.target = target_of(arg(2)); },
                          [&] { call.text = arg(4).to_string(); });
  // The result is always an empty Variant, whatever the verb did.
  ExecuteVerb(call);
  return {};
}

std::string caption(std::int32_t verb_id, CaptionSet set, std::string_view about) {
  const VerbInfo* verb = find_verb(verb_id);
  // An unknown verb id, or a host given no captions, gets "".
  if (!verb || set == CaptionSet::None) return {};
  if (set == CaptionSet::BrowserOnly && !verb->shown_in_browser) return {};
  // A verb with no caption of its own takes `about`, so the About entry is named after the method
  // that asked.
  return std::string(verb->caption.empty() ? about : verb->caption);
}

const automation::DispatchTable<SmartTagAction>& members() {
  using A = SmartTagAction;
  using Args = std::span<Variant>;
  // Captured by value in the lambdas below; a missing argument converts as an empty Variant.
  auto arg = [](Args a, std::size_t i) { return i < a.size() ? a[i] : Variant(); };
  static const auto table =
      automation::DispatchTable<A>()
          .property("Name", [=](A& s, Args a) { return Variant(s.Name(arg(a, 0).to_int32())); })
          .property("Desc", [=](A& s, Args a) { return Variant(s.Desc(arg(a, 0).to_int32())); })
          .property("ProgId", [](A& s, Args) { return Variant(s.ProgId()); })
          .property("SmartTagCount", [](A& s, Args) { return Variant(s.SmartTagCount()); })
          .property("SmartTagName", [=](A& s, Args a) { return Variant(s.SmartTagName(arg(a, 0).to_int32())); })
          .property("SmartTagCaption",
                    [=](A& s, Args a) { return Variant(s.SmartTagCaption(arg(a, 0).to_int32(), arg(a, 1).to_int32())); })
          .property("VerbCount", [=](A& s, Args a) { return Variant(s.VerbCount(arg(a, 0).to_string())); })
          .property("VerbID",
                    [=](A& s, Args a) { return Variant(s.VerbID(arg(a, 0).to_string(), arg(a, 1).to_int32())); })
          .property("VerbNameFromID", [=](A& s, Args a) { return Variant(s.VerbNameFromID(arg(a, 0).to_int32())); })
          .property("VerbCaptionFromID",
                    [=](A& s, Args a) {
                      // The third argument (locale) is converted but not used by the method.
                      return Variant(s.VerbCaptionFromID(arg(a, 0).to_int32(), arg(a, 1).to_string(), arg(a, 2).to_int32()));
                    })
          .property("VerbCaptionFromID2",
                    [=](A& s, Args a) {
                      return Variant(s.VerbCaptionFromID2(arg(a, 0).to_int32(), arg(a, 1).to_string(), arg(a, 2).to_int32()));
                    })
          .property("IsCaptionDynamic", [](A&, Args) { return Variant(true); })
          .property("ShowSmartTagIndicator", [](A&, Args) { return Variant(true); })
          .method("SmartTagInitialize", [](A&, Args) { return Variant(); })
          .method("InvokeVerb", [](A&, Args a) { return invoke_verb(kInvokeVerb, a); })
          .method("InvokeVerb2", [](A&, Args a) { return invoke_verb(kInvokeVerb2, a); });
  return table;
}

}  // namespace

// Settings are read once here; a later change of "SmartTagMenuLevel" does not reach an existing
// object.
SmartTagAction::SmartTagAction() : office_types_mode_(office_types_mode_from_settings()) {}

std::string SmartTagAction::Name(std::int32_t) const { return "Quorvel Dovetrace Actions"; }
std::string SmartTagAction::Desc(std::int32_t) const { return "Provides actions for contact information"; }

std::string SmartTagAction::SmartTagName(std::int32_t smart_tag_id) const {
  auto kind = kind_of_id(smart_tag_id);
  return kind ? std::string(type_name(*kind, office_types_mode_)) : std::string();
}

std::string SmartTagAction::SmartTagCaption(std::int32_t smart_tag_id, std::int32_t) const {
  auto kind = kind_of_id(smart_tag_id);
  return kind ? std::string(caption_of(*kind)) : std::string();
}

std::optional<TagKind> SmartTagAction::kind_of(const std::string& smart_tag_name) const {
  for (TagKind kind : kKinds)
    if (smart_tag_name == type_name(kind, office_types_mode_)) return kind;
  return std::nullopt;
}

std::int32_t SmartTagAction::VerbCount(const std::string& smart_tag_name) const {
  auto kind = kind_of(smart_tag_name);
  return kind ? verb_count(*kind) : 0;
}

std::int32_t SmartTagAction::VerbID(const std::string& smart_tag_name, std::int32_t verb_index) const {
  auto kind = kind_of(smart_tag_name);
  // The index is added as given: with an offset of 100, index 2 gives 102.
  return kind ? verb_id_offset(*kind) + verb_index : 0;
}

std::string SmartTagAction::VerbNameFromID(std::int32_t verb_id) const {
  const VerbInfo* verb = find_verb(verb_id);
  return verb ? std::string(verb->name) : std::string();
}

std::string SmartTagAction::VerbCaptionFromID(std::int32_t verb_id, const std::string& application_name,
                                              std::int32_t) const {
  // Word 10 and Word 11 get every caption, Internet Explorer only the verbs marked
  // shown_in_browser, any other host none.
  CaptionSet set = (application_name == kWord10 || application_name == kWord11) ? CaptionSet::All
                   : application_name == kInternetExplorer                     ? CaptionSet::BrowserOnly
                                                                               : CaptionSet::None;
  return caption(verb_id, set, kAboutCaption);
}

std::string SmartTagAction::VerbCaptionFromID2(std::int32_t verb_id, const std::string& application_name,
                                               std::int32_t) const {
  // Unlike VerbCaptionFromID, Word 10 gets no captions here, and the About fallback is
  // kAboutCaption2.
  CaptionSet set = application_name == kWord11             ? CaptionSet::All
                   : application_name == kInternetExplorer ? CaptionSet::BrowserOnly
                                                           : CaptionSet::None;
  return caption(verb_id, set, kAboutCaption2);
}

void SmartTagAction::InvokeVerb(std::int32_t VerbID, const std::string& ApplicationName, const VerbTarget& Target,
                                const hosts::PropertyBagPtr& Properties, const std::string& Text, const std::string&) {
  // Fields in VerbCall order: id, application, target, text, entry point, then the phone number
  // read from Properties.
  ExecuteVerb({VerbID, ApplicationName, Target, Text, kInvokeVerb, e164_of(Properties)});
}

void SmartTagAction::InvokeVerb2(std::int32_t VerbID, const std::string& ApplicationName, const VerbTarget& Target,
                                 const hosts::PropertyBagPtr& Properties, const std::string& Text, const std::string&,
                                 std::int32_t) {
  ExecuteVerb({VerbID, ApplicationName, Target, Text, kInvokeVerb2, e164_of(Properties)});
}

automation::Variant SmartTagAction::invoke(std::string_view member, automation::CallKind kind,
                                           std::span<automation::Variant> args) {
  // The table is built on the first call and shared by every object after that.
  return members().invoke(*this, member, kind, args);
}

}  // namespace dovetrace::smarttag
