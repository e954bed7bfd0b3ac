/*
 * Presents the system's smart tag recognizer to Writer as a UNO SmartTagRecognizer. Writer passes
 * a paragraph with a start and a length; recognize clips that range, converts it to UTF-8 and runs
 * the recognizer against a WriterSite. The site writes tags into the markup and logs each commit,
 * then a second pass adds people and addresses. Writer's zero-based tag indices become the
 * recognizer's one-based ones after check bounds them. Names and descriptions use one fixed locale
 * id, whatever locale Writer passes.
 */
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/i18n/XBreakIterator.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/smarttags/XSmartTagRecognizer.hpp>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/supportsservice.hxx>

#include <fmt/format.h>

#include <string_view>

#include "platform/hosts/writer/uno_strings.h"
#include "platform/hosts/writer/writer_site.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/smart_tag_recognizer.h"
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

// Writer hands over no locale id; the recognizer's texts are the same for every one.
constexpr std::int32_t kLocaleId = 1033;
// The recognizer sees text of this kind (plain text, as Writer passes a paragraph).
constexpr std::int32_t kDataType = 1;

class RecognizerComponent : public cppu::WeakImplHelper2<css::smarttags::XSmartTagRecognizer, css::lang::XServiceInfo> {
 public:
  // A dictionary error is logged once for each component made, when it is constructed.
  explicit RecognizerComponent(const Context& context) : host_(WriterHost::get(context)) {
    // The recognizer goes on without companies, as it does everywhere; the log can say why.
    if (!recognizer_.dictionary_error().empty()) host_.log({"dictionary", recognizer_.dictionary_error()});
  }

  void SAL_CALL initialize(const Sequence<css::uno::Any>&) override {}
  OUString SAL_CALL getName(const Locale&) override { return ustr(recognizer_.Name(kLocaleId)); }
  OUString SAL_CALL getDescription(const Locale&) override { return ustr(recognizer_.Desc(kLocaleId)); }
  sal_Int32 SAL_CALL getSmartTagCount() override { return recognizer_.SmartTagCount(); }
  OUString SAL_CALL getSmartTagName(sal_Int32 index) override {
    check(index);
    // Writer counts tags from 0 and the recognizer from 1, so index 0 asks for SmartTagName(1).
    return ustr(recognizer_.SmartTagName(index + 1));
  }
  OUString SAL_CALL getSmartTagDownloadURL(sal_Int32 index) override {
    check(index);
    try {
      // If the recognizer throws for a download address, Writer gets an empty string instead of an
      // exception.
      return ustr(recognizer_.SmartTagDownloadURL(index + 1));
    } catch (const std::exception&) {
      return {};
    }
  }
  sal_Bool SAL_CALL hasPropertyPage(sal_Int32 index, const Locale&) override {
    check(index);
    // There are no property pages: hasPropertyPage always answers false, and displayPropertyPage
    // only checks the index.
    return false;
  }
  void SAL_CALL displayPropertyPage(sal_Int32 index, const Locale&) override { check(index); }

  void SAL_CALL recognize(const OUString& text, sal_Int32 start, sal_Int32 length,
                          css::smarttags::SmartTagRecognizerMode, const Locale&,
                          const Reference<css::text::XTextMarkup>& markup, const OUString&,
                          const Reference<css::frame::XController>& controller,
                          const Reference<css::i18n::XBreakIterator>&) override {
    // Nothing happens without a markup to write into, with a negative start or length, or with a
    // start past the text. A start equal to the text's length gives an empty piece.
    if (!markup.is() || start < 0 || length < 0 || start > text.getLength()) return;
    // The length is clipped to the text's end: for text of 10 units, start 4 and length 20 give
    // length 6.
    length = std::min(length, text.getLength() - start);
    // The site gets this UTF-16 view of the range together with start, in the text's own units,
    // while the recognizer gets the same range as UTF-8.
    const std::u16string_view piece(reinterpret_cast<const char16_t*>(text.getStr()) + start,
                                    static_cast<std::size_t>(length));
    try {
      const std::string piece_text = utf8(text.copy(start, length));
      host_.log({"recognize", piece_text});
      // The site reports each committed tag to the log with its URN, position and length, captured
      // by reference for this call only.
      hosts::writer::WriterSite site(markup, piece, start,
                                     [&](const std::string& urn, std::int64_t at, std::int64_t n) {
                                       host_.log({"commit", urn, fmt::format("{}", at), fmt::format("{}", n)});
                                     });
      // The controller stays in scope until the try block ends, so it also covers the
      // people-and-addresses pass.
      const hosts::writer::ScopedController scoped(controller);
      recognizer_.Recognize2(piece_text, kDataType, kLocaleId, site, std::string(kHostName));
      // Writer has no recognizers of its own for names and addresses, whose tags the verbs serve.
      if (!recognizer_.idle())
        smarttag::commit_people_and_addresses(piece_text, static_cast<hosts::RecognizerSite2&>(site));
    } catch (...) {
      // A recognizer never fails the text it was given: Writer would only stop asking.
    }
  }

  OUString SAL_CALL getImplementationName() override { return OUString::createFromAscii(kRecognizerName); }
  sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
  Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return recognizer_services(); }

 private:
  void check(sal_Int32 index) {
    // Valid indices run from 0 to SmartTagCount() - 1; anything else throws
    // IndexOutOfBoundsException back to Writer.
    if (index < 0 || index >= recognizer_.SmartTagCount()) throw css::lang::IndexOutOfBoundsException();
  }

  WriterHost& host_;
  smarttag::SmartTagRecognizer recognizer_;  // made once the host is in place, as Office loads it
};

}  // namespace

Sequence<OUString> recognizer_services() {
  Sequence<OUString> names(1);
  names[0] = "com.sun.star.smarttags.SmartTagRecognizer";
  return names;
}

Created create_recognizer(const Context& context) {
  return static_cast<cppu::OWeakObject*>(new RecognizerComponent(context));
}

}  // namespace dovetrace::writer
