/*
 * Checks HtmlFragment against how the browser reads pages: a paragraph saved with namespaced
 * address parts, a table of small fragments walked by child-element paths, text and comment nodes
 * refusing element-only members, empty, over-deep and malformed input, and tags cut off right
 * after their prefix. The table tests put each case's name in their failure messages so a failing
 * row can be told from the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/error.h"
#include "platform/hosts/html/html_fragment.h"

namespace dovetrace::hosts::html {
namespace {

// Namespace the saved page declares for the st1 prefix on its html element; each address part must
// report it as tagUrn even though the declaration sits on an ancestor.
constexpr const char* kOfficeTags = "urn:schemas-microsoft-com:office:smarttags";

// A paragraph as the word processor saves it, with an address tag and its parts.
constexpr const char* kSavedPage = R"(<html xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:st1="urn:schemas-microsoft-com:office:smarttags">
<head><title>Letter</title><style>p { margin: 0 }</style></head>
<body><p class=MsoNormal>Please write to <span id=tag><st1:address w:st="on"><st1:Street
 w:st="on">12 Main   St</st1:Street>, <st1:City w:st="on">Springfield</st1:City>, <st1:State
 w:st="on">IL</st1:State> <st1:PostalCode w:st="on">62701</st1:PostalCode></st1:address></span> soon.<o:p></o:p></p>
</body></html>)";

TEST(HtmlFragment, SavedPageKeepsTagPartsWithTheirNamesAndNamespace) {
  const auto page = HtmlFragment::parse(kSavedPage);
  // The span with id "tag" wraps the address with no white space between them, which is why
  // exactly one child node is expected below.
  const auto target = page.element_by_id("tag");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->nodeName(), "SPAN");
  const auto nodes = target->ChildNodes();
  ASSERT_EQ(nodes.size(), 1u);
  const auto address = nodes[0];
  EXPECT_EQ(address->tagName(), "address");
  EXPECT_EQ(address->tagUrn(), kOfficeTags);
  // The three spaces in "12 Main   St" collapse to one, and the ", " and " " text between the
  // parts joins them into one line for the whole address.
  EXPECT_EQ(address->OuterText(), "12 Main St, Springfield, IL 62701");

  struct Part {
    const char* name;
    const char* text;
  };
  // Listed in source order; the names keep the letter case written in the page ("PostalCode"),
  // unlike HTML elements, which answer in capitals.
  const Part parts[] = {{"Street", "12 Main St"}, {"City", "Springfield"}, {"State", "IL"}, {"PostalCode", "62701"}};
  const auto children = address->Children();
  ASSERT_EQ(children.size(), std::size(parts));
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i]->tagName(), parts[i].name) << i;
    EXPECT_EQ(children[i]->nodeName(), parts[i].name) << i;
    EXPECT_EQ(children[i]->tagUrn(), kOfficeTags) << i;
    EXPECT_EQ(children[i]->innerText(), parts[i].text) << i;
  }
  // The namespaced <o:p> is no HTML paragraph: it stays inside the paragraph instead of closing it.
  const auto paragraph = page.first_element()->Children()[1]->Children()[0];
  EXPECT_EQ(paragraph->nodeName(), "P");
  EXPECT_EQ(paragraph->innerText(), "Please write to 12 Main St, Springfield, IL 62701 soon.");
  // The last child element is the <o:p>, answering its local name "p" in lower case as written.
  EXPECT_EQ(paragraph->Children().back()->tagName(), "p");
}

// Each case: a fragment, the path of child element positions from its first element, and what
// that element answers.
TEST(HtmlFragment, ElementsAnswerAsTheBrowserDoes) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<std::size_t> path;
    const char* node_name;
    const char* urn;
    const char* text;
    std::size_t child_nodes;
  };
  // An empty path checks the first element itself; child_nodes counts text and comment nodes too,
  // so the white-space row expects 5: leading text, script, style, comment and trailing text.
  const Case cases[] = {
      {"an HTML element is named in capitals", "<div><Span class=x>a <b>b</b></Span></div>", {0}, "SPAN", "",
       "a b", 2},
      {"an undeclared prefix has no namespace", "<p><foo:Bar>x</foo:Bar></p>", {0}, "Bar", "", "x", 1},
      {"a namespace instruction declares a prefix",
       R"(<span><?xml:namespace prefix = st2 ns = "urn:schemas:contacts" /><st2:GivenName>J.</st2:GivenName></span>)",
       {0}, "GivenName", "urn:schemas:contacts", "J.", 1},
      {"a declaration on an ancestor counts, prefixes in any case",
       R"(<div XMLNS:ST1="urn:x"><p><st1:City>Rome</st1:City></p></div>)", {0, 0}, "City", "urn:x", "Rome", 1},
      {"an end tag in other letters still closes its element",
       "<span><st1:Street>1 Main</ST1:STREET><st1:City>Oslo</st1:City></span>", {1}, "City", "", "Oslo", 1},
      {"a namespaced address is no HTML address",
       "<p>Write to <st1:address>1 Main</st1:address> today</p>", {0}, "address", "", "1 Main", 1},
      {"white space runs, scripts, styles and comments are not shown text",
       "<div>\n  12\t Main <script>var a = \"<st1:x>\";</script><style>b{}</style><!-- <st1:y> --> St  </div>",
       {}, "DIV", "", "12 Main St", 5},
      {"entities are decoded", "<b>A &amp; B&#233;</b>", {}, "B", "", "A & B\xc3\xa9", 1},
      {"a quoted '>' in an attribute is not the tag's end",
       R"(<span title="a > <st1:City>"><st1:Street>1 Elm</st1:Street></span>)", {0}, "Street", "", "1 Elm", 1},
  };
  for (const auto& c : cases) {
    const auto fragment = HtmlFragment::parse(c.html);
    ElementPtr element = fragment.first_element();
    ASSERT_TRUE(element) << c.name;
    // Each index picks among child elements only, so text between elements never shifts a path.
    for (std::size_t index : c.path) {
      const auto children = element->Children();
      ASSERT_LT(index, children.size()) << c.name;
      element = children[index];
    }
    EXPECT_EQ(element->nodeName(), c.node_name) << c.name;
    EXPECT_EQ(element->tagName(), c.node_name) << c.name;
    EXPECT_EQ(element->tagUrn(), c.urn) << c.name;
    EXPECT_EQ(element->innerText(), c.text) << c.name;
    EXPECT_EQ(element->OuterText(), c.text) << c.name;
    EXPECT_EQ(element->ChildNodes().size(), c.child_nodes) << c.name;
  }
}

TEST(HtmlFragment, TextNodesAndCommentsHaveNoElementMembers) {
  const auto fragment = HtmlFragment::parse("<span> <!--note--><b>x</b></span>");
  const auto nodes = fragment.first_element()->ChildNodes();
  ASSERT_EQ(nodes.size(), 3u);
  // The lone space before the comment still becomes a text node of its own.
  EXPECT_EQ(nodes[0]->nodeName(), "#text");
  EXPECT_EQ(nodes[1]->nodeName(), "#comment");
  EXPECT_EQ(nodes[2]->nodeName(), "B");
  for (const auto& node : {nodes[0], nodes[1]}) {
    EXPECT_THROW((void)node->tagName(), automation::AutomationError);
    EXPECT_THROW((void)node->tagUrn(), automation::AutomationError);
    EXPECT_THROW((void)node->innerText(), automation::AutomationError);
    EXPECT_THROW((void)node->OuterText(), automation::AutomationError);
    EXPECT_TRUE(node->Children().empty());
  }
  // Children keeps only the <b>, leaving out the text node and the comment.
  EXPECT_EQ(fragment.first_element()->Children().size(), 1u);
}

TEST(HtmlFragment, BadInputGetsAnErrorOrARepairedTree) {
  EXPECT_THROW(HtmlFragment::parse(""), automation::AutomationError);
  // A piece with no element parses but has no first element, while empty text is refused outright;
  // id lookup compares case exactly.
  EXPECT_EQ(HtmlFragment::parse("<!-- nothing but a comment -->").first_element(), nullptr);
  EXPECT_EQ(HtmlFragment::parse("<p id=a>x</p>").element_by_id("A"), nullptr);
  // Nesting past the parser's depth limit would leave the tree cut short: refused instead.
  std::string deep = "<span>";
  // 100000 unclosed start tags nest one inside another, so the parse must fail and name depth in
  // its description.
  for (int i = 0; i < 100000; ++i) deep += "<st1:x>";
  try {
    (void)HtmlFragment::parse(deep + "z");
    ADD_FAILURE() << "deep nesting was accepted";
  } catch (const automation::AutomationError& e) {
    EXPECT_NE(e.description().find("depth"), std::string::npos) << e.description();
  }

  struct Case {
    const char* name;
    std::string html;
    const char* text;
  };
  // Expected repairs: an unclosed quote takes the rest of the page into the attribute so no text
  // remains, a tag cut off at the end leaves the text before it, a stray '<' stays as text, and an
  // unopened end tag leaves the text on both sides joined.
  const Case cases[] = {
      {"an unterminated attribute", R"(<span><st1:Street title="open>1 Main</st1:Street></span>)", ""},
      {"a tag cut off at the end", "<span>ab<st1:Street", "ab"},
      {"a lone '<' in text", "<span>a < b <3 c</span>", "a < b <3 c"},
      {"an end tag that was never opened", "<span>a</st1:City>b</span>", "ab"},
  };
  for (const auto& c : cases) {
    const auto fragment = HtmlFragment::parse(c.html);
    ASSERT_TRUE(fragment.first_element()) << c.name;
    EXPECT_EQ(fragment.first_element()->innerText(), c.text) << c.name;
  }
}

// A tag cut short after its prefix leaves an element whose name has nothing after the colon; it
// answers as an HTML element, never with an empty name, and has no namespace even when its prefix
// is declared.
TEST(HtmlFragment, CutShortNamespacedTagsNeverHaveAnEmptyName) {
  const char* pages[] = {
      "<p><st1:<span>x</span></p>",
      R"(<div xmlns:st1="urn:x"><st1:>a</st1:><st1:City>Rome</st1:City></div>)",
      "<span>ab<st1:",
  };
  for (const char* html : pages) {
    const auto fragment = HtmlFragment::parse(html);
    // Walks every element depth first with an explicit stack, checking each name on the way.
    std::vector<ElementPtr> pending{fragment.first_element()};
    std::vector<std::string> names;
    while (!pending.empty()) {
      const auto element = pending.back();
      pending.pop_back();
      const std::string name = element->tagName();
      EXPECT_FALSE(name.empty()) << html;
      EXPECT_EQ(element->nodeName(), name) << html;
      // A cut-short tag may answer its prefix and colon as its name; such an element must not pick
      // up the declared namespace.
      if (name.ends_with(':')) {
        EXPECT_EQ(element->tagUrn(), "") << html;
      }
      names.push_back(name);
      for (const auto& child : element->Children()) pending.push_back(child);
    }
    // More than one element shows the broken tag did not swallow the rest of the page.
    EXPECT_GT(names.size(), 1u) << html;
  }
  // The broken <st1:> and the City are the div's two child elements; City still resolves its
  // prefix through the div's declaration.
  const auto declared = HtmlFragment::parse(pages[1]).first_element()->Children();
  ASSERT_EQ(declared.size(), 2u);
  EXPECT_EQ(declared[1]->tagName(), "City");
  EXPECT_EQ(declared[1]->tagUrn(), "urn:x");
}

}  // namespace
}  // namespace dovetrace::hosts::html
