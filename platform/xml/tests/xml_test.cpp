/*
 * Tests the xml wrapper end to end: parsing from text, files and HTTP, XPath selection relative to
 * a node, names and namespaces, building and editing trees, and saving in the declared encoding.
 * It also covers caller-bounded parsing of large texts and the handling of hostile input. Every
 * failure is expected as an AutomationError whose source is xml, checked through error_of, usually
 * by searching its description.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/automation/error.h"
#include "platform/net/http_client.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/testing/temp_dir.h"
#include "platform/xml/xml.h"

namespace dovetrace::xml {
namespace {

using automation::AutomationError;

std::string read_bytes(const std::filesystem::path& path) {
  // Binary mode so the bytes are compared exactly as written, with no line-end translation.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The description of the AutomationError that the call throws; fails the test if none comes.
template <class F>
std::string error_of(F&& call) {
  // Other exception types pass through and fail the test on their own. When nothing is thrown, the
  // returned empty string also makes the callers' find checks fail.
  try {
    call();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.source(), "xml") << e.what();
    return e.description();
  }
  ADD_FAILURE() << "no AutomationError";
  return {};
}

// The second LISTING holds a nested LISTING, which separates direct-child paths from descendant
// searches; ZIP keeps its spaces to show text is not trimmed.
const char* const kResults = R"(<?xml version="1.0"?>
<RESULTS>
  <INFO><STATUS>OK</STATUS><SEARCH_ID>s-1</SEARCH_ID></INFO>
  <LISTINGS>
    <LISTING>
      <NAME><FIRST>Ann</FIRST><LAST>Lee</LAST></NAME>
      <ADDRESS><ZIP> 90210 </ZIP></ADDRESS>
    </LISTING>
    <LISTING>
      <NAME><BUS>Acme &amp; Co</BUS></NAME>
      <LISTING><NAME><BUS>Sales</BUS></NAME></LISTING>
    </LISTING>
  </LISTINGS>
</RESULTS>)";

TEST(Xml, SelectsRelativeToANodeAndReadsText) {
  const auto doc = Document::load_text(kResults);
  EXPECT_EQ(doc.select_single_node("RESULTS/INFO/SEARCH_ID")->text(), "s-1");
  // The // applies only to LISTINGS, and the step after it selects direct children, so the nested
  // LISTING is not counted and the length is 2.
  const auto listings = doc.select_nodes("//LISTINGS/LISTING");
  ASSERT_EQ(listings.length(), 2u);
  // An index past the end gives an empty result rather than throwing.
  EXPECT_FALSE(listings.item(2));

  const Node person = *listings.item(0);
  EXPECT_EQ(person.select_single_node("NAME/FIRST")->text(), "Ann");
  EXPECT_EQ(person.select_single_node("ADDRESS/ZIP")->text(), " 90210 ");  // taken whole
  EXPECT_FALSE(person.select_single_node("NAME/BUS"));
  EXPECT_EQ(person.select_single_node("NAME")->child_elements().length(), 2u);
  EXPECT_EQ(person.select_single_node("NAME")->parent(), person);
  // Element text joins all descendant text in order: the first name, the last name, then the ZIP
  // with its spaces.
  EXPECT_EQ(person.text(), "AnnLee 90210 ");  // blank text between elements is not content

  const Node business = *listings.item(1);
  std::vector<std::string> names;
  // A relative path from the business listing finds only its direct LISTING child, so one name
  // comes back.
  for (const Node& sub : business.select_nodes("LISTING")) names.push_back(sub.select_single_node("NAME/BUS")->text());
  EXPECT_EQ(names, std::vector<std::string>{"Sales"});
  EXPECT_EQ(business.select_single_node("NAME/BUS")->text(), "Acme & Co");
  EXPECT_EQ(business.child_elements().item(0)->name(), "NAME");
  // The root element's parent is the document node, named #document.
  EXPECT_EQ(doc.document_element()->parent()->name(), "#document");

  // The walk sees the same elements as the list, and a node kept from it stays the one it was.
  std::vector<Node> walked;
  business.for_each_child_element([&](const Node& child) { walked.push_back(child); });
  const auto listed = business.child_elements();
  EXPECT_TRUE(std::equal(walked.begin(), walked.end(), listed.begin(), listed.end()));
  ASSERT_FALSE(walked.empty());
  EXPECT_EQ(walked.front().name(), "NAME");

  // A malformed expression is reported along with the expression itself; one that yields a number
  // instead of nodes is refused as well.
  EXPECT_NE(error_of([&] { (void)person.select_nodes("NAME/["); }).find("NAME/["), std::string::npos);
  EXPECT_NE(error_of([&] { (void)person.select_nodes("count(NAME)"); }).find("does not select nodes"), std::string::npos);
}

TEST(Xml, NamesElementsAndAttributesByNamespace) {
  const auto doc = Document::load_text(
      R"(<s:Envelope xmlns:s="urn:env"><s:Body><Op xmlns="urn:svc" a:at="1" xmlns:a="urn:a" plain="2"/></s:Body></s:Envelope>)");
  // From the document node, three wildcard steps reach Envelope, then Body, then Op.
  const Node op = *doc.select_single_node("*/*/*");
  const Node envelope = *doc.document_element();
  EXPECT_EQ(envelope.name(), "s:Envelope");
  EXPECT_EQ(envelope.local_name(), "Envelope");
  EXPECT_EQ(envelope.namespace_uri(), "urn:env");
  EXPECT_EQ(op.local_name(), "Op");
  EXPECT_EQ(op.namespace_uri(), "urn:svc");  // a default namespace counts
  // The prefixed attribute is picked by local-name(), so the expression needs no prefix binding.
  const Node qualified = *op.select_single_node("@*[local-name()='at']");
  EXPECT_EQ(qualified.local_name(), "at");
  EXPECT_EQ(qualified.namespace_uri(), "urn:a");
  EXPECT_EQ(op.select_single_node("@plain")->namespace_uri(), "");  // attributes take no default namespace
  EXPECT_EQ(doc.node().local_name(), "#document");
  EXPECT_EQ(doc.node().namespace_uri(), "");
}

TEST(Xml, ParseErrorsNameTheLine) {
  struct Case {
    const char* name;
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"unclosed element", "<a>\n<b>\n</a>", 3},
      {"text after the root", "<a/>\n\nx", 3},
      {"bad character reference", "<a>&#1;</a>", 1},
      {"empty", "", 1},
  };
  for (const auto& c : cases) {
    const std::string message = error_of([&] { (void)Document::load_text(c.text); });
    EXPECT_NE(message.find(fmt::format("line {}", c.line)), std::string::npos) << c.name << ": " << message;
  }
  const testing::TempDir dir;
  const auto bad_file = dir.write("bad.xml", "<a>\n<b></a>");
  // File errors name the file, both for bad content and for a file that does not exist.
  EXPECT_NE(error_of([&] { (void)Document::load_file(bad_file); }).find(bad_file.string()), std::string::npos);
  EXPECT_NE(error_of([&] { (void)Document::load_file(dir.path() / "missing.xml"); }).find("missing.xml"),
            std::string::npos);
}

TEST(Xml, CreatesAndAppendsElements) {
  // A new Document has no root element until one is appended.
  const Document doc;
  EXPECT_FALSE(doc.document_element());
  const Node root = doc.append_child(doc.create_element("Companies"));
  const Node company = doc.create_element("Company");
  // A created element is detached until it is appended.
  EXPECT_FALSE(company.parent());
  company.set_text("A & B <x> &amp;");
  root.append_child(company);
  // Markup characters given to set_text are escaped on output, including an already escaped
  // ampersand, which becomes &amp;amp;.
  EXPECT_EQ(root.xml(), "<Companies><Company>A &amp; B &lt;x&gt; &amp;amp;</Company></Companies>");
  // The text reads back exactly as it was set.
  EXPECT_EQ(doc.select_single_node("//Companies/Company")->text(), "A & B <x> &amp;");
  EXPECT_EQ(doc.xml().rfind("<?xml", 0), 0u);

  // Replacing content keeps handles to what was taken out usable.
  const Node sub = company.append_child(doc.create_element("Dept"));
  // set_text replaces all content, so the Dept element is taken out while its handle stays usable.
  company.set_text("Plain");
  EXPECT_EQ(company.xml(), "<Company>Plain</Company>");
  EXPECT_EQ(sub.name(), "Dept");
  EXPECT_FALSE(sub.parent());
  root.append_child(sub);  // and puts them back where asked
  EXPECT_EQ(root.child_elements().length(), 2u);

  // Taking a node out leaves its handle usable and the rest of the tree as it was.
  company.remove();
  EXPECT_EQ(root.xml(), "<Companies><Dept/></Companies>");
  EXPECT_FALSE(company.parent());
  EXPECT_EQ(company.text(), "Plain");
  company.remove();  // already out: nothing happens
  root.append_child(company);
  EXPECT_EQ(root.xml(), "<Companies><Dept/><Company>Plain</Company></Companies>");
  (void)error_of([&] { doc.node().remove(); });

  // Each of these breaks a tree rule: a second root element, a node appended under its own
  // descendant, and a node from another Document. The checks after it refuse an invalid name, a
  // control character and an incomplete UTF-8 sequence.
  EXPECT_NE(error_of([&] { doc.append_child(doc.create_element("Second")); }).find("one top level"), std::string::npos);
  EXPECT_NE(error_of([&] { sub.append_child(root); }).find("inside itself"), std::string::npos);
  EXPECT_NE(error_of([&] { root.append_child(Document().create_element("X")); }).find("another document"),
            std::string::npos);
  (void)error_of([&] { (void)doc.create_element("1bad name"); });
  (void)error_of([&] { company.set_text("bell\a"); });
  (void)error_of([&] { company.set_text("\xC3"); });
}

TEST(Xml, SavesInTheDeclaredEncodingAndLoadsBack) {
  const testing::TempDir dir;
  // The file is written in Latin-1 with CR LF ends, as its declaration says.
  const auto path = dir.write("CompanyDictionary.xml",
                              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                              "<Companies><Company>Caf\xE9</Company></Companies>\r\n");
  const auto doc = Document::load_file(path);
  // Loaded text is handed out as UTF-8, whatever the file's encoding.
  EXPECT_EQ(doc.select_single_node("//Companies/Company")->text(), "Caf\u00E9");
  const Node added = doc.create_element("Company");
  added.set_text("Cr\u00E8me \u20AC");  // the euro sign has no Latin-1 byte
  doc.select_single_node("//Companies")->append_child(added);
  // Saving writes the declared single-byte encoding; a character outside it, the euro sign at code
  // point 8364, is written as a character reference.
  doc.save(path);

  const std::string bytes = read_bytes(path);
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u) << bytes;
  EXPECT_NE(bytes.find("<Company>Caf\xE9</Company><Company>Cr\xE8me &#8364;</Company>"), std::string::npos) << bytes;
  std::vector<std::string> names;
  for (const Node& n : Document::load_file(path).select_nodes("//Companies/Company")) names.push_back(n.text());
  EXPECT_EQ(names, (std::vector<std::string>{"Caf\u00E9", "Cr\u00E8me \u20AC"}));
  // Afterwards the directory must hold only the saved file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left behind";

  // Text handed over as UTF-8 keeps its declared encoding for saving.
  const auto from_text = Document::load_text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Caf\u00E9</a>");
  EXPECT_EQ(from_text.document_element()->text(), "Caf\u00E9");
  from_text.save(dir.path() / "text.xml");
  // The file holds the single-byte form of the letter, not its two UTF-8 bytes.
  EXPECT_NE(read_bytes(dir.path() / "text.xml").find("<a>Caf\xE9</a>"), std::string::npos);

  // A failed save reports the file and leaves nothing behind.
  EXPECT_NE(error_of([&] { doc.save(dir.path() / "no-such-folder" / "x.xml"); }).find("x.xml"), std::string::npos);
}

TEST(Xml, HostileInputFailsCleanlyOrStaysInert) {
  // 100,000 nested elements must end in an AutomationError; the escaped and plain overlong texts
  // that follow must as well.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  (void)error_of([&] { (void)Document::load_text(deep); });
  // A text longer than the parser's limit is refused, not cut short (escaped text once slipped through).
  std::string escaped = "<a>";
  while (escaped.size() < 20'000'000) escaped += "&lt;LISTING&gt;&lt;NAME&gt;abc&lt;/NAME&gt;&lt;/LISTING&gt;";
  (void)error_of([&] { (void)Document::load_text(escaped + "</a>"); });
  (void)error_of([] { (void)Document::load_text("<a>" + std::string(10'000'001, 'x') + "</a>"); });

  const testing::TempDir dir;
  const auto secret = dir.write("secret.txt", "TOP-SECRET");
  std::atomic<int> fetched = 0;
  // Counts requests, so the test can prove that neither the external DTD nor the HTTP entity was
  // fetched.
  const testing::LoopbackHttpServer server([&](const testing::LoopbackHttpServer::Request&) {
    ++fetched;
    return testing::LoopbackHttpServer::Reply{.body = "<!ENTITY y 'FETCHED'>"};
  });
  const std::string text = "<!DOCTYPE a SYSTEM \"" + server.url("/dtd") + "\" [\n"
                           "<!ENTITY x SYSTEM \"file://" + secret.string() + "\">\n"
                           "<!ENTITY w SYSTEM \"" + server.url("/entity") + "\">\n"
                           "<!ENTITY i \"inner\">]>\n"
                           "<a>[&x;][&w;][&i;]</a>";
  const auto doc = Document::load_text(text);
  // Each reference expands to nothing, the internal entity i included, so only the brackets
  // remain.
  EXPECT_EQ(doc.document_element()->text(), "[][][]");
  EXPECT_EQ(doc.document_element()->xml().find("TOP-SECRET"), std::string::npos);
  EXPECT_EQ(fetched, 0);

  std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"ha\">";
  // Each entity holds ten references to the one below it, so l10 would expand to 10^10 copies of a
  // two-letter string, about 20 GB.
  for (int i = 1; i <= 10; ++i) laughs += fmt::format("<!ENTITY l{} \"&l{};&l{};&l{};&l{};&l{};&l{};&l{};&l{};&l{};&l{};\">", i, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1);
  laughs += "]><l>&l10;</l>";
  try {
    EXPECT_EQ(Document::load_text(laughs).document_element()->text(), "");
  } catch (const AutomationError&) {
    // refusing the document is as good as leaving the reference unexpanded
  }
}

// Large texts pass the parser's own caps; the caller's bounds take their place, and nesting is
// stopped while parsing, so a deep document costs no more than its bound.
TEST(Xml, LargeTextsKeepTheCallersBoundsInsteadOfTheParsers) {
  // Builds `levels` nested a elements around `inside`.
  const auto nested = [](int levels, std::string_view inside = "") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    text += inside;
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
  };
  // The same length that load_text refused above.
  const std::string long_text(10'000'001, 'x');
  struct Case {
    const char* name;
    std::string text;
    // In these cases the first bound is the deepest nesting allowed and the second the longest
    // text, as the passing and failing pairs show: 300 levels load under {300, 16} and 301 do not.
    LargeTextBounds bounds;
    std::int32_t error;  // 0: loads
  };
  // Depth counts the elements open at one point, not all of them: r, a, b, c is 4 deep, so a bound
  // of 4 loads and 3 fails. The 3,000,000 bytes are exactly 1,000,000 opening tags with no closing
  // ones, so getting kTooDeep rather than kFail shows depth is checked while parsing.
  const Case cases[] = {
      {"a text past the parser's cap", "<a>" + long_text + "</a>", {4, 20'000'000}, 0},
      {"300 levels, past the parser's cap", nested(300, "end"), {300, 16}, 0},
      {"one level more than the bound", nested(301), {300, 16}, errors::kTooDeep},
      {"a deep branch closed, then shallow siblings", "<r><a><b><c/></b></a><d/><e>t</e></r>", {4, 16}, 0},
      {"the same with a bound one short", "<r><a><b><c/></b></a><d/><e>t</e></r>", {3, 16}, errors::kTooDeep},
      {"a million levels, never closed", nested(1'000'000).substr(0, 3'000'000), {1024, 16}, errors::kTooDeep},
      {"a text one byte past the bound", nested(3, std::string(17, 'y')), {8, 16}, errors::kTooLong},
      {"CDATA past the bound", "<a><![CDATA[" + std::string(17, 'y') + "]]></a>", {8, 16}, errors::kTooLong},
      {"a document type declaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", {8, 16}, automation::errors::kFail},
      {"not well-formed", "<a><b></a>", {8, 16}, automation::errors::kFail},
  };
  // A case that expects an error but loads fails the first check; any error must carry exactly the
  // expected number.
  for (const auto& c : cases) {
    try {
      // A document type declaration is refused with the general kFail, like malformed text, rather
      // than with a bound error.
      const auto document = Document::load_large_text(c.text, c.bounds);
      EXPECT_EQ(c.error, 0) << c.name;
      EXPECT_TRUE(document.document_element()) << c.name;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), c.error) << c.name << ": " << e.description();
    }
  }
  // All 300 a elements are there, none dropped to meet the bound.
  EXPECT_EQ(Document::load_large_text(nested(300, "end"), {300, 16}).select_nodes("//a").length(), 300u);
  // A bound equal to the text's length lets all 10,000,001 characters through unshortened.
  EXPECT_EQ(Document::load_large_text("<a>" + long_text + "</a>", {1, long_text.size()}).document_element()->text(),
            long_text);
}

TEST(Xml, LoadsFromAnAddress) {
  // Keeps the loopback request from going through a proxy set in the environment.
  const testing::ScopedEnv no_proxy("no_proxy", "127.0.0.1");
  const testing::LoopbackHttpServer server([](const testing::LoopbackHttpServer::Request& r) {
    // Any other path gets a 404, whose status must appear in the error.
    if (r.path != "/version.xml") return testing::LoopbackHttpServer::Reply{.status = 404, .body = "gone"};
    // The body is Latin-1 and declares it, so the loaded text must come out as UTF-8.
    return testing::LoopbackHttpServer::Reply{
        .body = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Dovetrace><NewestVersion>2.1 b\xE9ta</NewestVersion></Dovetrace>"};
  });
  const auto doc = Document::load_url(server.url("/version.xml"));
  // Selecting from the document node finds the root element by name.
  EXPECT_EQ(doc.select_nodes("Dovetrace").length(), 1u);
  EXPECT_EQ(doc.select_single_node("//NewestVersion")->text(), "2.1 b\u00E9ta");
  EXPECT_NE(error_of([&] { (void)Document::load_url(server.url("/missing")); }).find("404"), std::string::npos);
  // Port 1 on loopback gives no HTTP reply here; that failure must still come as an
  // AutomationError.
  EXPECT_THROW((void)Document::load_url("http://127.0.0.1:1/"), AutomationError);
}

}  // namespace
}  // namespace dovetrace::xml
