// Where the recognizer's commits land in Writer: its 1-based positions in the piece without line
// breaks become Writer's 0-based ones in the whole paragraph.
#include "platform/hosts/writer/writer_site.h"

#include <gtest/gtest.h>
#include <com/sun/star/container/XStringKeyMap.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <string>
#include <vector>

#include "platform/hosts/writer/uno_strings.h"

namespace dovetrace::hosts::writer {
namespace {

// One commit as Writer received it, with type holding the identifier string. The defaulted
// operator== requires identifier, start and length all to match.
struct Markup {
  std::string type;
  sal_Int32 start, length;
  friend bool operator==(const Markup&, const Markup&) = default;
};

// Writer's side of a recognizer call: keeps what was committed.
class RecordingMarkup : public cppu::WeakImplHelper1<css::text::XTextMarkup> {
 public:
  // Returning an empty container reference makes WriterSite skip copying the property bag, so only
  // the commit itself is recorded.
  css::uno::Reference<css::container::XStringKeyMap> SAL_CALL getMarkupInfoContainer() override { return {}; }
  void SAL_CALL commitStringMarkup(sal_Int32 type, const rtl::OUString& identifier, sal_Int32 start, sal_Int32 length,
                                   const css::uno::Reference<css::container::XStringKeyMap>&) override {
    EXPECT_EQ(type, 3);  // a smart tag
    committed.push_back({utf8(identifier), start, length});
  }
  // WriterSite commits only through commitStringMarkup, so this override records nothing.
  void SAL_CALL commitTextRangeMarkup(sal_Int32, const rtl::OUString&,
                                      const css::uno::Reference<css::text::XTextRange>&,
                                      const css::uno::Reference<css::container::XStringKeyMap>&) override {}
  std::vector<Markup> committed;
};

struct Case {
  const char* name;
  std::u16string piece;        // the piece of the paragraph the recognizer was given
  sal_Int32 piece_start;       // where it starts in the paragraph
  // Each expected start is piece_start plus the piece position of the tag's first unit that is not
  // a line break.
  std::int64_t start, length;  // as the recognizer commits: 1-based, without line breaks
  Markup expected;
};

// Trace for "after CR LF": the units not dropped skip positions 4 and 5, so 1-based start 5 maps
// to piece position 6, and adding piece_start 2 gives 8. The tag's last unit, at index 15 of the
// text without breaks, is piece position 17, so the end is 18 and the length 12.
const Case kCases[] = {
    {.name = "a paragraph as it is",
     .piece = u"Call 503.555.0119",
     .piece_start = 0,
     .start = 6,
     .length = 12,
     .expected = {"Phone", 5, 12}},
    {.name = "a piece further on in the paragraph",
     .piece = u"Call 503.555.0119",
     .piece_start = 10,
     .start = 6,
     .length = 12,
     .expected = {"Phone", 15, 12}},
    {.name = "after a manual line break",
     .piece = u"Call\n503.555.0119",
     .piece_start = 0,
     .start = 5,
     .length = 12,
     .expected = {"Phone", 5, 12}},
    {.name = "after CR LF",
     .piece = u"Call\r\n503.555.0119",
     .piece_start = 2,
     .start = 5,
     .length = 12,
     .expected = {"Phone", 8, 12}},
    {.name = "over a line break: it stays inside",
     .piece = u"Acme\nWidgets Inc",
     .piece_start = 0,
     .start = 1,
     .length = 15,
     .expected = {"Phone", 0, 16}},
    {.name = "just before a line break: it stays outside",
     .piece = u"x Acme\n",
     .piece_start = 0,
     .start = 3,
     .length = 4,
     .expected = {"Phone", 2, 4}},
    {.name = "a supplementary character counts two units",
     .piece = u"\U0001F4DE 503.555.0119",
     .piece_start = 0,
     .start = 4,
     .length = 12,
     .expected = {"Phone", 3, 12}},
    {.name = "an empty tag", .piece = u"a\nb", .piece_start = 0, .start = 2, .length = 0, .expected = {"Phone", 2, 0}},
    {.name = "past the end: clamped to the piece",
     .piece = u"ab\ncd",
     .piece_start = 1,
     .start = 4,
     .length = 9,
     .expected = {"Phone", 5, 1}},
};

TEST(WriterSiteTest, CommitsLandWhereTheRecognizerFoundThem) {
  // Trace for "past the end": in "ab\ncd" the units not dropped sit at 0, 1, 3 and 4. Start 4 maps
  // to 4, and the last unit's index 11 lies beyond all four of them, so the end is the piece
  // length 5. That yields one unit at 1 + 4 = 5.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case keeps committed to that case's single commit. The
    // rtl::Reference keeps it alive alongside WriterSite's UNO reference.
    const rtl::Reference<RecordingMarkup> markup(new RecordingMarkup);
    WriterSite site(markup.get(), c.piece, c.piece_start);
    site.CommitSmartTag2("Phone", c.start, c.length, site.GetNewPropertyBag());
    // A missing or doubled commit makes ASSERT_EQ end the whole test, not just this case.
    ASSERT_EQ(markup->committed.size(), 1u);
    EXPECT_EQ(markup->committed[0], c.expected);
  }
}

}  // namespace
}  // namespace dovetrace::hosts::writer
