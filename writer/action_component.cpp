/*
 * A Writer smart-tag action component that adapts SmartTagAction to XSmartTagAction. Writer's
 * 0-based indices become SmartTagAction's 1-based ones, Locale arguments give way to one fixed
 * locale id, and indices and verb ids are checked before forwarding, with UNO exceptions on bad
 * input. invokeAction refuses while a dialog of ours waits for its answer. Otherwise it logs the
 * call and runs the verb inside a ScopedInsert, so the verb's inserts form one undo action,
 * against a range that carries the tag's sub-tag reader.
 */
#include <com/sun/star/container/XStringKeyMap.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/smarttags/XSmartTagAction.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/supportsservice.hxx>

#include "platform/hosts/writer/uno_strings.h"
#include "platform/hosts/writer/writer_word.h"
#include "smarttag/people_and_places/sub_tags.h"
#include "smarttag/smart_tag_action.h"
#include "smarttag/tag_types.h"
#include "smarttag/verbs.h"
#include "writer/components.h"
#include "writer/writer_host.h"

namespace dovetrace::writer {
namespace {

using css::lang::Locale;
using css::uno::Reference;
using css::uno::Sequence;
using hosts::writer::ustr;
using hosts::writer::utf8;
using rtl::OUString;
using ControllerRef = Reference<css::frame::XController>;
using PropertiesRef = Reference<css::container::XStringKeyMap>;

// Every locale-dependent call passes this id; the Locale arguments Writer supplies are ignored.
constexpr std::int32_t kLocaleId = 1033;

// Writer marks no parts inside a tag: the recognizers that found the name or address read them again.
hosts::writer::SubTagReader sub_tags(sal_Int32 verb_id) {
  const auto* verb = smarttag::find_verb(verb_id);
  if (!verb) return {};
  // Only Person and Address verbs have sub-tags; an unknown verb or any other kind gets an empty
  // reader.
  const std::string_view urn = verb->kind == smarttag::TagKind::Person    ? smarttag::kPersonUrn
                               : verb->kind == smarttag::TagKind::Address ? smarttag::kAddressUrn
                                                                          : std::string_view();
  if (urn.empty()) return {};
  // The reader maps each part from sub_tags_of onto a SubTagPart, copying the URN into a string.
  return [urn](const std::string& tagged) {
    std::vector<hosts::writer::SubTagPart> parts;
    for (auto& part : smarttag::sub_tags_of(urn, tagged))
      parts.push_back({std::string(part.urn), part.offset, std::move(part.text)});
    return parts;
  };
}

// The undo action of a verb's inserts is named after the verb: its caption without the partner's name.
std::string undo_title(sal_Int32 verb_id) {
  const auto* verb = smarttag::find_verb(verb_id);
  if (!verb) return {};
  const std::string_view caption = verb->caption;
  // Keeps the caption up to the first " - ". If there is none, find returns npos and substr keeps
  // the whole caption: "Add Contact - Partner" gives "Add Contact".
  return std::string(caption.substr(0, caption.find(" - ")));
}

// A null map yields an empty bag, not a null one. A value that is not a string leaves value empty,
// so its key is written with "".
hosts::PropertyBagPtr bag_of(const PropertiesRef& properties) {
  auto bag = std::make_shared<hosts::PropertyBag>();
  if (!properties.is()) return bag;
  for (sal_Int32 i = 0; i < properties->getCount(); ++i) {
    OUString value;
    properties->getValueByIndex(i) >>= value;
    bag->Write(utf8(properties->getKeyByIndex(i)), utf8(value));
  }
  return bag;
}

class ActionComponent : public cppu::WeakImplHelper2<css::smarttags::XSmartTagAction, css::lang::XServiceInfo> {
 public:
  explicit ActionComponent(const Context& context) : host_(WriterHost::get(context)) {}

  void SAL_CALL initialize(const Sequence<css::uno::Any>&) override {}
  OUString SAL_CALL getName(const Locale&) override { return ustr(action_.Name(kLocaleId)); }
  OUString SAL_CALL getDescription(const Locale&) override { return ustr(action_.Desc(kLocaleId)); }
  sal_Int32 SAL_CALL getSmartTagCount() override { return action_.SmartTagCount(); }
  // Checked as 0-based, then passed 1-based: Writer's index 0 is SmartTagAction's 1.
  OUString SAL_CALL getSmartTagName(sal_Int32 index) override {
    check(index);
    return ustr(action_.SmartTagName(index + 1));
  }
  OUString SAL_CALL getSmartTagCaption(sal_Int32 index, const Locale&) override {
    check(index);
    return ustr(action_.SmartTagCaption(index + 1, kLocaleId));
  }
  sal_Int32 SAL_CALL getActionCount(const OUString& type, const ControllerRef&, const PropertiesRef&) override {
    return action_.VerbCount(utf8(type));
  }
  sal_Int32 SAL_CALL getActionID(const OUString& type, sal_Int32 index, const ControllerRef&) override {
    const std::string name = utf8(type);
    // Valid indices run from 0 to VerbCount(type) - 1; anything else throws
    // IllegalArgumentException.
    if (index < 0 || index >= action_.VerbCount(name)) throw css::lang::IllegalArgumentException();
    return action_.VerbID(name, index + 1);
  }
  OUString SAL_CALL getActionNameFromID(sal_Int32 id, const ControllerRef&) override {
    known(id);
    return ustr(action_.VerbNameFromID(id));
  }
  OUString SAL_CALL getActionCaptionFromID(sal_Int32 id, const OUString&, const Locale&, const PropertiesRef&,
                                           const OUString&, const OUString&, const ControllerRef&,
                                           const Reference<css::text::XTextRange>&) override {
    known(id);
    return ustr(action_.VerbCaptionFromID2(id, std::string(kHostName), kLocaleId));
  }
  void SAL_CALL invokeAction(sal_Int32 id, const OUString&, const ControllerRef& controller,
                             const Reference<css::text::XTextRange>& target, const PropertiesRef& properties,
                             const OUString& text, const OUString& xml, const Locale&) override {
    known(id);
    try {
      // A dialog of ours waits for its answer: the document takes no input, nor another action.
      if (host_.dialog_waiting()) {
        host_.log({"refused", std::to_string(id), utf8(text)});
        return;
      }
      host_.log({"invoke", std::to_string(id), utf8(text)});
      // Whatever the verb types or inserts goes after the tag, as one undo action.
      const hosts::writer::ScopedInsert scoped({controller, target, undo_title(id)});
      const auto range = hosts::writer::range_of(target, sub_tags(id));
      action_.InvokeVerb2(id, std::string(kHostName), smarttag::VerbTarget(range),
                          bag_of(properties), utf8(text), utf8(xml), kLocaleId);
    } catch (...) {
      // The verbs report to the user themselves; nothing reaches Writer.
    }
  }
  sal_Bool SAL_CALL isCaptionDynamic(sal_Int32 id, const OUString&, const ControllerRef&, const Locale&) override {
    known(id);
    return action_.IsCaptionDynamic(id, std::string(kHostName), kLocaleId);
  }
  sal_Bool SAL_CALL isShowSmartTagIndicator(sal_Int32 id, const OUString&, const ControllerRef&,
                                            const Locale&) override {
    known(id);
    return action_.ShowSmartTagIndicator(id, std::string(kHostName), kLocaleId);
  }

  OUString SAL_CALL getImplementationName() override { return OUString::createFromAscii(kActionName); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return action_services(); }

 private:
  // Accepts 0 to SmartTagCount() - 1.
  void check(sal_Int32 index) {
    if (index < 0 || index >= action_.SmartTagCount()) throw css::lang::IndexOutOfBoundsException();
  }
  // Accepts only ids that find_verb knows; it does not depend on this instance's state.
  static void known(sal_Int32 id) {
    if (!smarttag::find_verb(id)) throw css::lang::IllegalArgumentException();
  }

  WriterHost& host_;
  // Built with the component, so each instance Writer creates reads the menu level afresh.
  smarttag::SmartTagAction action_;  // reads the menu level when made, as Office creates it
};

}  // namespace

Sequence<OUString> action_services() {
  Sequence<OUString> names(1);
  names[0] = "com.sun.star.smarttags.SmartTagAction";
  return names;
}

// action_services names the single service that supportsService checks against.
Created create_action(const Context& context) { return static_cast<cppu::OWeakObject*>(new ActionComponent(context)); }

}  // namespace dovetrace::writer
