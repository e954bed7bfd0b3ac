// The extension in a real Writer: the package is installed into a private headless office, the
// letter is typed into a document, and what Writer asks of the system is checked
// through the extension's log and the document's own text.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/smarttags/XSmartTagAction.hpp>
#include <com/sun/star/smarttags/XSmartTagRecognizer.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextGraphicObjectsSupplier.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/util/URLTransformer.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/automation/error.h"
#include "platform/hosts/writer/uno_strings.h"
#include "platform/hosts/writer/writer_word.h"
#include "platform/registry/registry.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"
#include "directory/directory_server.h"
#include "service/results/listings.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/smart_tag_action.h"
#include "smarttag/tag_types.h"
#include "writer/components.h"
#include "writer/tests/office_process.h"

namespace dovetrace::writer {
namespace {

namespace fs = std::filesystem;
using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using hosts::writer::ustr;
using hosts::writer::utf8;
using testing::OfficeProcess;

// One pass of the recognizer over a piece of text, as the extension logged it: the text and each
// commit as "type<TAB>start<TAB>length" (1-based, UTF-16 units, as `dovetrace recognize` prints them).
struct Pass {
  std::string text;
  std::vector<std::string> commits;
};

std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (auto tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
    fields.push_back(unescaped(std::string_view(line).substr(from, tab - from)));
    from = tab + 1;
  }
  fields.push_back(unescaped(std::string_view(line).substr(from)));
  return fields;
}

// Waits for something the office does in its own time (its idle loop); false when a minute passes.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A 1 by 1 green PNG.
constexpr char kOnePixelPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01"
    "\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The example letter, with a London number that only the numbering plans of "PhoneRegions" tag.
constexpr std::string_view kLondonLine = "Our London office answers on 020 7946 0958.";
std::string letter_text() {
  return ::dovetrace::testing::read_file(fs::path(DOVETRACE_SOURCE_DIR) / "examples" / "letter.txt") + "\n" +
         std::string(kLondonLine) + "\n";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class WriterTest : public ::testing::Test {
 protected:
  // One office for the whole program: starting it is the slow part.
  static void SetUpTestSuite() {
    if (!fs::exists(DOVETRACE_SOFFICE)) return;
    try {
      folder_ = std::make_unique<::dovetrace::testing::TempDir>();
      // The settings this program writes are the ones the office reads.
      registry_ = std::make_unique<::dovetrace::testing::ScopedEnv>("DOVETRACE_REGISTRY_DIR",
                                                                    (folder_->path() / "registry").string());
      directory_ = std::make_unique<directory::DirectoryServer>(
          directory::DirectoryServerSettings{.database = folder_->path() / "listings.sqlite"});
      const auto save = [](std::string_view section, std::string_view key, const std::string& value) {
        settings::SaveSetting(settings::kApplication, section, key, value);
      };
      save("Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
      save("Dovetrace\\Bluemarrow", "PhoneRegions", "GB");
      save("Dovetrace\\Bluemarrow", "WSDL_URL", directory_->wsdl_url());
      save("Dovetrace", "CommonPath", (folder_->path() / "common").string());
      // The sample directory draws the maps too.
      save("Dovetrace\\Bluemarrow", "MapServiceURL", directory_->url() + "bluemarrow");
      save("Dovetrace\\Bluemarrow", "MapPictureServerURL", directory_->url().substr(0, directory_->url().size() - 1));
      // The maker's site takes its time to publish a newer version: the office does not wait for it.
      maker_ = std::make_unique<::dovetrace::testing::LoopbackHttpServer>([](const auto&) {
        return ::dovetrace::testing::LoopbackHttpServer::Reply{
            .body = "<Dovetrace><NewestVersion>99</NewestVersion></Dovetrace>", .delay = std::chrono::seconds(3)};
      });
      save("Dovetrace", "MakerSite", maker_->url("/"));
      save("Dovetrace", "AutoUpdate", "True");
      save("Dovetrace", "UpdateCheckTimeout", "600");
      registry::set_value(registry::Root::LocalMachine, "Software\\Quorvel\\Dovetrace", "UpdateURL",
                          maker_->url("/Download/"));
      smarttag::create_company_dictionary(smarttag::dictionary_path_from_settings());
      // The search dialog answers what the test wrote into "dialog-answer" and notes its captions; it
      // waits for its answer while there is a file "dialog-hold".
      const auto dialog = folder_->write(
          "search-dialog",
          fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{0}/dialog-calls'\n"
                      "while [ -f '{0}/dialog-hold' ]; do sleep 0.1; done\ncat '{0}/dialog-answer'\n",
                      folder_->path().string()));
      fs::permissions(dialog, fs::perms::owner_all);
      // The viewer's window: its Insert types a listing into the document file it is given; the
      // listings handed to it are kept for the test to read.
      const auto viewer = folder_->write("viewer", fmt::format(R"sh(#!/bin/sh
while [ $# -gt 0 ]; do
  if [ "$1" = --document ] && [ -f '{0}/insert-bytes' ]; then
    head -c "$(cat '{0}/insert-bytes')" /dev/zero | tr '\0' x >> "$2"
  elif [ "$1" = --document ]; then printf 'Grace Whitfield\n1452 Harbor View Rd\n\n' >> "$2"; fi
  if [ "$1" = --results ]; then cp "$2" '{0}/results-shown'; fi
  shift
done
)sh", folder_->path().string()));
      fs::permissions(viewer, fs::perms::owner_all);
      // A machine with no web browser: the desktop's opener finds no program for an address.
      const auto opener = folder_->write("bin/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available\" >&2\nexit 3\n");
      fs::permissions(opener, fs::perms::owner_all);
      const char* path = std::getenv("PATH");
      office_ = std::make_unique<OfficeProcess>(
          DOVETRACE_SOFFICE, DOVETRACE_WRITER_OXT, folder_->path() / "office",
          std::map<std::string, std::string>{{"DOVETRACE_REGISTRY_DIR", (folder_->path() / "registry").string()},
                                             {"DOVETRACE_WRITER_LOG", log_path().string()},
                                             // The viewer's windows are tested with the viewer; here, what starts them.
                                             {"DOVETRACE_WRITER_PROGRAM", viewer.string()},
                                             {"DOVETRACE_WRITER_SEARCH_DIALOG", dialog.string()},
                                             {"PATH", (folder_->path() / "bin").string() + ":" + (path ? path : "")}});
      document_ = office_->new_document(letter_text());
    } catch (const std::exception& e) {
      start_error_ = e.what();
    } catch (const css::uno::Exception& e) {
      start_error_ = utf8(e.Message);
    }
  }
  static void TearDownTestSuite() {
    document_.clear();
    // The extension's objects live until the office unloads it: the office must get through that.
    if (office_) {
      EXPECT_EQ(office_->stop(), 0) << "the office did not quit cleanly";
      // Quitting is the word processor's Quit event, which the add-in hears.
      const auto lines = log_lines();
      EXPECT_TRUE(!lines.empty() && lines.back() == std::vector<std::string>{"quit"});
    }
    office_.reset();
    maker_.reset();
    directory_.reset();
    registry_.reset();
    folder_.reset();
  }
  void SetUp() override {
    if (!fs::exists(DOVETRACE_SOFFICE))
      GTEST_SKIP() << "LibreOffice Writer is not installed (no soffice); ./setup.sh installs libreoffice-writer-nogui";
    ASSERT_TRUE(start_error_.empty()) << "the office did not start: " << start_error_;
  }

  static fs::path log_path() { return folder_->path() / "writer.log"; }

  static std::vector<std::vector<std::string>> log_lines() {
    std::vector<std::vector<std::string>> lines;
    for (const auto& line : lines_of(::dovetrace::testing::read_file(log_path()))) lines.push_back(fields_of(line));
    return lines;
  }

  // The recognizer's passes, in the order Writer asked for them.
  static std::vector<Pass> passes() {
    std::vector<Pass> out;
    for (const auto& fields : log_lines()) {
      if (fields[0] == "recognize" && fields.size() == 2) out.push_back({fields[1], {}});
      if (fields[0] == "commit" && fields.size() == 4 && !out.empty())
        out.back().commits.push_back(fields[1] + "\t" + fields[2] + "\t" + fields[3]);
    }
    return out;
  }

  // The last pass over exactly this text; null when there was none.
  static std::optional<Pass> last_pass(const std::string& text) {
    std::optional<Pass> found;
    for (auto& pass : passes())
      if (pass.text == text) found = std::move(pass);
    return found;
  }

  static Reference<css::text::XTextRange> find(const std::string& text) {
    const Reference<css::util::XSearchable> searchable(document_, UNO_QUERY_THROW);
    const auto descriptor = searchable->createSearchDescriptor();
    descriptor->setSearchString(ustr(text));
    return Reference<css::text::XTextRange>(searchable->findFirst(descriptor), UNO_QUERY_THROW);
  }

  static Reference<css::uno::XInterface> create(const char* implementation, css::uno::Sequence<Any> arguments = {}) {
    const auto context = office_->context();
    return context->getServiceManager()->createInstanceWithArgumentsAndContext(
        rtl::OUString::createFromAscii(implementation), arguments, context);
  }

  // Runs a command of the Dovetrace menu as its menu item does: through the frame to the handler
  // that the extension's configuration names. False when no handler takes it.
  static bool click(const char* command_name) {
    const Reference<css::frame::XDispatchProvider> frame(testing::controller_of(document_)->getFrame(),
                                                         UNO_QUERY_THROW);
    css::util::URL command;
    command.Complete = rtl::OUString::createFromAscii(kMenuProtocol) + rtl::OUString::createFromAscii(command_name);
    css::util::URLTransformer::create(office_->context())->parseStrict(command);
    const auto dispatch = frame->queryDispatch(command, "", 0);
    if (!dispatch.is()) return false;
    dispatch->dispatch(command, {});
    return true;
  }

  static std::string document_text() { return utf8(document_->getText()->getString()); }

  static inline std::unique_ptr<::dovetrace::testing::TempDir> folder_;
  static inline std::unique_ptr<::dovetrace::testing::ScopedEnv> registry_;
  static inline std::unique_ptr<directory::DirectoryServer> directory_;
  static inline std::unique_ptr<::dovetrace::testing::LoopbackHttpServer> maker_;
  static inline std::unique_ptr<OfficeProcess> office_;
  static inline Reference<css::text::XTextDocument> document_;
  static inline std::string start_error_;
};

TEST_F(WriterTest, EveryParagraphGetsTheTagsTheCommandLineFinds) {
  const auto letter = lines_of(letter_text());
  const auto run = ::dovetrace::testing::run_program(DOVETRACE_PROGRAM, {"recognize", "--people-and-addresses", "-"},
                                                     letter_text());
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::size_t, std::vector<std::string>> expected;  // by 0-based line
  for (const auto& line : lines_of(run.out)) {
    const auto fields = fields_of(line);
    ASSERT_GE(fields.size(), 4u) << line;  // a region's number has its E.164 form after them
    expected[std::stoul(fields[0]) - 1].push_back(fields[1] + "\t" + fields[2] + "\t" + fields[3]);
  }
  ASSERT_FALSE(expected.empty()) << "the letter should hold companies and phone numbers";

  // Writer asks about every paragraph with text in it, from its idle loop.
  ASSERT_TRUE(eventually([&] {
    for (const auto& line : letter)
      if (!line.empty() && !last_pass(line)) return false;
    return true;
  })) << "Writer did not hand every paragraph to the recognizer:\n"
      << ::dovetrace::testing::read_file(log_path());
  for (std::size_t i = 0; i < letter.size(); ++i) {
    if (letter[i].empty()) continue;
    EXPECT_EQ(last_pass(letter[i])->commits, expected[i]) << "line " << i + 1 << ": " << letter[i];
  }
  // The extension found the numbering plans' module beside its library.
  EXPECT_EQ(last_pass(std::string(kLondonLine))->commits,
            std::vector<std::string>{std::string(smarttag::kPhoneUrn) + "\t30\t13"});
}

// The start-up update check runs beside the first document: Writer recognizes its text while the
// maker's site has not answered, and the question comes when the answer does.
TEST_F(WriterTest, TheUpdateQuestionComesWhenTheAnswerArrivesWithoutHoldingUpTheDocument) {
  const auto answered_at = [] {
    const auto lines = log_lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == std::vector<std::string>{"update check", "answered"}) return i;
    return lines.size();
  };
  ASSERT_TRUE(eventually([&] { return answered_at() < log_lines().size(); }))
      << ::dovetrace::testing::read_file(log_path());
  const auto lines = log_lines();
  const auto answered = answered_at();
  const auto first_pass = std::find_if(lines.begin(), lines.end(), [](const auto& f) { return f[0] == "recognize"; });
  EXPECT_LT(first_pass - lines.begin(), static_cast<std::ptrdiff_t>(answered)) << "the document waited for the check";
  ASSERT_GT(lines.size(), answered + 1);
  EXPECT_EQ(lines[answered + 1], (std::vector<std::string>{"message", "Dovetrace - Auto Update",
                                                           "A newer version of Dovetrace is available. "
                                                           "Do you want to install?"}));
}

// Writer counts types and verbs from 0, the system from 1: every name, caption and id comes through
// the components as the system's own classes give it.
TEST_F(WriterTest, TheComponentsOfferTheSystemsTypesAndVerbs) {
  const Reference<css::smarttags::XSmartTagRecognizer> recognizer(create(kRecognizerName), UNO_QUERY_THROW);
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const smarttag::SmartTagAction own_types(false);
  const auto controller = testing::controller_of(document_);
  EXPECT_EQ(utf8(recognizer->getName({})), "Quorvel Dovetrace");
  EXPECT_NE(utf8(recognizer->getDescription({})).find("Recognizer"), std::string::npos);
  const std::vector<std::string_view> types = {smarttag::kAddressUrn, smarttag::kPersonUrn, smarttag::kPhoneUrn,
                                               smarttag::kCompanyUrn};
  ASSERT_EQ(recognizer->getSmartTagCount(), 4);
  ASSERT_EQ(action->getSmartTagCount(), 4);
  for (sal_Int32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(utf8(recognizer->getSmartTagName(i)), types[static_cast<std::size_t>(i)]);
    EXPECT_EQ(utf8(action->getSmartTagName(i)), own_types.SmartTagName(i + 1));
    EXPECT_EQ(utf8(action->getSmartTagCaption(i, {})), own_types.SmartTagCaption(i + 1, 1033));
    const std::string type = utf8(action->getSmartTagName(i));
    const sal_Int32 verbs = action->getActionCount(ustr(type), controller, {});
    ASSERT_EQ(verbs, own_types.VerbCount(type));
    for (sal_Int32 v = 0; v < verbs; ++v) {
      const sal_Int32 id = action->getActionID(ustr(type), v, controller);
      EXPECT_EQ(id, own_types.VerbID(type, v + 1));
      EXPECT_EQ(utf8(action->getActionNameFromID(id, controller)), own_types.VerbNameFromID(id));
      EXPECT_EQ(utf8(action->getActionCaptionFromID(id, "Writer", {}, {}, "", "", controller, {})),
                own_types.VerbCaptionFromID2(id, "Word.Application.11", 1033));
    }
    EXPECT_THROW(action->getActionID(ustr(type), verbs, controller), css::lang::IllegalArgumentException);
  }
  EXPECT_THROW(recognizer->getSmartTagName(4), css::lang::IndexOutOfBoundsException);
  EXPECT_THROW(action->getSmartTagName(-1), css::lang::IndexOutOfBoundsException);
  EXPECT_THROW(action->getActionNameFromID(17, controller), css::lang::IllegalArgumentException);
}

TEST_F(WriterTest, TheInsertVerbOfAPhoneTagTypesTheListingsAddressBlockAtTheCursor) {
  const auto controller = testing::controller_of(document_);
  // The user starts a new paragraph at the end of the letter and picks the verb on the phone number.
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
  cursor->gotoEnd(false);
  const std::string before = document_text();
  document_->getText()->insertControlCharacter(Reference<css::text::XTextRange>(cursor.get()),
                                               css::text::ControlCharacter::PARAGRAPH_BREAK, false);
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);

  const auto phone = ustr(smarttag::kPhoneUrn);
  ASSERT_GT(action->getActionCount(phone, controller, {}), 0);
  const sal_Int32 insert = 12;  // Insert Reverse Phone Lookup
  // The tag's menu shows the verbs' own captions.
  EXPECT_EQ(utf8(action->getActionCaptionFromID(insert, "Writer", {}, {}, "", "", controller, {})),
            smarttag::SmartTagAction(false).VerbCaptionFromID2(insert, "Word.Application.11", 1033));
  action->invokeAction(insert, "Writer", controller, find("503.555.0119"), {}, "503.555.0119", "", {});

  const std::string after = document_text();
  ASSERT_TRUE(after.starts_with(before)) << after;
  // Priya Raman's listing in the sample directory, as the insert format lays it out, then two paragraph marks.
  EXPECT_EQ(after.substr(before.size()), "\nPriya Raman\n455 Alder St\nPortland, OR  97204\n(503) 555-0119\n\n");
}

// Writer puts its cursor where the user right-clicks: an insert made there would split the tagged
// word. On the tag the insert goes after it, starting a new paragraph; a block and a map are each one
// undo action named after the verb, which puts the letter back as it was.
TEST_F(WriterTest, AnInsertMadeOnItsTagGoesAfterTheTagAsOneUndoAction) {
  const auto controller = testing::controller_of(document_);
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const auto undo = Reference<css::document::XUndoManagerSupplier>(document_, UNO_QUERY_THROW)->getUndoManager();
  const Reference<css::text::XTextGraphicObjectsSupplier> pictures(document_, UNO_QUERY_THROW);
  const auto picture_count = [&] { return pictures->getGraphicObjects()->getElementNames().getLength(); };
  const std::string phone = "503.555.0119", address = "455 Alder St, Portland, OR 97204";
  const std::string block = "\nPriya Raman\n455 Alder St\nPortland, OR  97204\n(503) 555-0119\n\n";
  const struct Case {
    const char* name;
    sal_Int32 verb;
    const std::string& tag;
    sal_Int16 from, length;  // the selection, from the tag's start
    const char* undo_title;
  } cases[] = {
      {"the cursor inside the tag", 12, phone, 3, 0, "Insert Reverse Lookup"},
      {"the cursor at the tag's end", 12, phone, 12, 0, "Insert Reverse Lookup"},
      {"a selection across the tag's start", 12, phone, -6, 9, "Insert Reverse Lookup"},
      {"the whole tag selected", 12, phone, 0, 12, "Insert Reverse Lookup"},
      {"a map, the cursor inside the address", 9, address, 5, 0, "Insert Map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = document_text();
    const auto pictures_before = picture_count();
    const auto tag = find(c.tag);
    cursor->gotoRange(tag->getStart(), false);
    if (c.from < 0) cursor->goLeft(static_cast<sal_Int16>(-c.from), false);
    if (c.from > 0) cursor->goRight(c.from, false);
    cursor->goRight(c.length, true);
    action->invokeAction(c.verb, "Writer", controller, tag, {}, ustr(c.tag), "", {});

    const auto at = before.find(c.tag) + c.tag.size();
    if (c.verb == 9) {
      // The map: a picture of its own size (the sample map is 360 by 270 pixels, at 96 to the inch),
      // in the text as a character, in a paragraph of its own after the tag.
      ASSERT_EQ(picture_count(), pictures_before + 1) << ::dovetrace::testing::read_file(log_path());
      EXPECT_EQ(document_text(), before.substr(0, at) + "\n\n" + before.substr(at));
      int after_tag = 0;
      for (const auto& name : pictures->getGraphicObjects()->getElementNames()) {
        const Reference<css::text::XTextContent> content(pictures->getGraphicObjects()->getByName(name),
                                                         UNO_QUERY_THROW);
        const Reference<css::beans::XPropertySet> picture(content, UNO_QUERY_THROW);
        const auto between = document_->getText()->createTextCursorByRange(tag->getEnd());
        between->gotoRange(content->getAnchor()->getStart(), true);
        if (utf8(between->getString()) != "\n") continue;
        ++after_tag;
        sal_Int32 width = 0, height = 0;
        picture->getPropertyValue("Width") >>= width;
        picture->getPropertyValue("Height") >>= height;
        EXPECT_NEAR(width, 9525, 2);  // 360 / 96 inch in hundredths of a millimetre
        EXPECT_NEAR(height, 7144, 2);
        css::text::TextContentAnchorType anchor{};
        picture->getPropertyValue("AnchorType") >>= anchor;
        EXPECT_EQ(anchor, css::text::TextContentAnchorType_AS_CHARACTER);
      }
      EXPECT_EQ(after_tag, 1) << "no picture at the start of the paragraph after the tag";
    } else {
      EXPECT_EQ(document_text(), before.substr(0, at) + block + before.substr(at));
    }
    EXPECT_EQ(utf8(undo->getCurrentUndoActionTitle()), c.undo_title);
    undo->undo();
    EXPECT_EQ(document_text(), before);
    EXPECT_EQ(picture_count(), pictures_before);
  }
}

// A person's or an address's verb reads the parts of its tag, which Writer never marked, from the
// tagged text again, and looks them up.
TEST_F(WriterTest, PersonAndAddressVerbsReadTheirTagsPartsFromTheText) {
  const auto controller = testing::controller_of(document_);
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const auto invoke = [&](sal_Int32 verb, const std::string& tagged) {
    cursor->gotoEnd(false);
    document_->getText()->insertControlCharacter(Reference<css::text::XTextRange>(cursor.get()),
                                                 css::text::ControlCharacter::PARAGRAPH_BREAK, false);
    const std::string before = document_text();
    action->invokeAction(verb, "Writer", controller, find(tagged), {}, ustr(tagged), "", {});
    return before;
  };
  folder_->write("dialog-answer", "search\nOR\n");
  // Insert Contact: given name and surname, in the region chosen in the search dialog.
  std::string before = invoke(2, "Priya Raman");
  EXPECT_EQ(document_text().substr(before.size()),
            "Priya Raman\n455 Alder St\nPortland, OR  97204\n(503) 555-0119\n\n");

  // Insert Reverse Lookup: street, city, state and postal code; everyone at that address goes to the viewer.
  fs::remove(folder_->path() / "results-shown");
  before = invoke(5, "455 Alder St, Portland, OR 97204");
  ASSERT_TRUE(eventually([&] { return document_text() == before + "Grace Whitfield\n1452 Harbor View Rd\n\n"; }))
      << ::dovetrace::testing::read_file(log_path());
  records::Contacts contacts;
  records::Companies companies;
  const auto shown = xml::Document::load_text(::dovetrace::testing::read_file(folder_->path() / "results-shown"));
  results::ReadListings(shown, contacts, companies);
  ASSERT_EQ(contacts.Count(), 1);
  EXPECT_EQ(contacts.Item(1)->FullName, "Priya Raman");
  ASSERT_GE(companies.Count(), 1);
  for (const auto& company : companies) EXPECT_EQ(company->Street + " " + company->PostalCode, "455 Alder St 97204");
}

TEST_F(WriterTest, AVerbThatFindsNothingSaysSoAndTypesNothing) {
  const auto controller = testing::controller_of(document_);
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const std::string before = document_text();
  const auto lines_before = log_lines().size();
  action->invokeAction(12, "Writer", controller, find("1-800-FLOWERS"), {}, "1-800-FLOWERS", "", {});
  EXPECT_EQ(document_text(), before);
  std::vector<std::string> messages;
  const auto lines = log_lines();
  for (std::size_t i = lines_before; i < lines.size(); ++i)
    if (lines[i][0] == "message" && lines[i].size() == 3) messages.push_back(lines[i][1] + ": " + lines[i][2]);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Quorvel Dovetrace for Bluemarrow: Sorry. No listings for 1-800-FLOWERS were found."});
}

// A verb that opens a page in the browser tells the user when no browser is set up to open it.
TEST_F(WriterTest, WithoutABrowserTheDisplayVerbsSaySo) {
  const auto controller = testing::controller_of(document_);
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const auto lines_before = log_lines().size();
  const std::string address = "455 Alder St, Portland, OR 97204";
  action->invokeAction(8, "Writer", controller, find(address), {}, ustr(address), "", {});  // Display Map
  std::vector<std::string> messages;
  const auto lines = log_lines();
  for (std::size_t i = lines_before; i < lines.size(); ++i)
    if (lines[i][0] == "message" && lines[i].size() == 3) messages.push_back(lines[i][1] + ": " + lines[i][2]);
  ASSERT_EQ(messages.size(), 1u) << ::dovetrace::testing::read_file(log_path());
  const std::string map = directory_->url() + "bluemarrow/kevmap?";
  EXPECT_TRUE(messages[0].starts_with("Dovetrace: No web browser is set up to open " + map)) << messages[0];
  EXPECT_TRUE(messages[0].ends_with(".")) << messages[0];
}

TEST_F(WriterTest, TheBusinessVerbSearchesTheRegionChosenInTheSearchDialog) {
  const auto controller = testing::controller_of(document_);
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const auto messages = [] {
    std::vector<std::string> out;
    for (const auto& fields : log_lines())
      if (fields[0] == "message" && fields.size() == 3) out.push_back(fields[2]);
    return out;
  };
  struct Case {
    const char* answer;
    std::string company;  // the tag's text
    std::string message;  // the verb's message, if any
    std::string typed;    // what it types at the cursor
  } const cases[] = {
      {"cancelled\n", "Quorvel", "", ""},
      {"search\nWA\n", "Quorvel", "Sorry. No listings for Quorvel were found.", ""},
      {"search\nOR\n", "Quorvel", "", "Quorvel Field Services"},
  };
  fs::remove(folder_->path() / "dialog-calls");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    folder_->write("dialog-answer", c.answer);
    cursor->gotoEnd(false);
    const std::string before = document_text();
    const auto messages_before = messages().size();
    action->invokeAction(15, "Writer", controller, find(c.company), {}, ustr(c.company), "", {});
    const auto shown = messages();
    EXPECT_EQ(shown.size() > messages_before ? shown.back() : "", c.message);
    const std::string after = document_text();
    ASSERT_TRUE(after.starts_with(before));
    if (c.typed.empty())
      EXPECT_EQ(after, before);
    else
      EXPECT_NE(after.substr(before.size()).find(c.typed), std::string::npos) << after.substr(before.size());
  }
  EXPECT_EQ(::dovetrace::testing::read_file(folder_->path() / "dialog-calls"),
            "Dovetrace - Business Info\nDovetrace - Business Info\nDovetrace - Business Info\n");
}

// Dozens of listings in every region go to the viewer's window in its own process, with check boxes;
// what its Insert types there reaches the document when the window closes: after the tag the verb
// was called on, where Writer's cursor was left inside it, as one undo action named after the verb.
TEST_F(WriterTest, SeveralListingsOpenTheViewerWhoseInsertReachesTheDocument) {
  const auto controller = testing::controller_of(document_);
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const auto undo = Reference<css::document::XUndoManagerSupplier>(document_, UNO_QUERY_THROW)->getUndoManager();
  folder_->write("dialog-answer", "search\n\n");
  const auto tag = find("Supply");
  cursor->gotoRange(tag->getStart(), false);
  cursor->goRight(2, false);
  const std::string before = document_text();
  const auto starts_before = log_lines().size();
  action->invokeAction(15, "Writer", controller, tag, {}, "Supply", "", {});

  std::vector<std::string> started;
  for (std::size_t i = starts_before; i < log_lines().size(); ++i)
    if (const auto fields = log_lines()[i]; fields[0] == "start") started.assign(fields.begin() + 2, fields.end());
  ASSERT_EQ(started.size(), 11u) << ::dovetrace::testing::read_file(log_path());
  const std::string results = started[2], typed_file = started[8];
  started[2] = started[8] = "FILE";
  // The window's questions name Writer, as the office names itself.
  EXPECT_EQ(started, (std::vector<std::string>{"viewer", "--results", "FILE", "--lookup", "2", "--caption",
                                               "Contact Info From Bluemarrow", "--document", "FILE", "--host",
                                               "LibreOffice Writer"}));
  const auto at = before.find("Supply") + 6;
  const std::string expected = before.substr(0, at) + "\nGrace Whitfield\n1452 Harbor View Rd\n\n" + before.substr(at);
  EXPECT_TRUE(eventually([&] { return document_text() == expected; })) << document_text();
  EXPECT_EQ(utf8(undo->getCurrentUndoActionTitle()), "Insert Business Lookup");
  undo->undo();
  EXPECT_EQ(document_text(), before);
  // Both files go with the window.
  EXPECT_TRUE(eventually([&] { return !fs::exists(results) && !fs::exists(typed_file); }));

  // The window was shown what the directory answers for that search.
  records::Contacts contacts, shown_contacts;
  records::Companies companies, shown_companies;
  results::ReadListings(
      xml::Document::load_text(::dovetrace::testing::read_file(folder_->path() / "results-shown")), shown_contacts,
      shown_companies);
  ASSERT_GE(shown_companies.Count(), 24);
  EXPECT_EQ(shown_contacts.Count(), 0);
  for (std::int32_t i = 1; i <= shown_companies.Count(); ++i)
    EXPECT_NE(shown_companies.Item(i)->Company.find("Supply"), std::string::npos) << shown_companies.Item(i)->Company;
}

// While the search dialog waits for its answer, the document takes no input: the Dovetrace menu's
// commands and the other tags' actions are refused without a word, and work again once it is answered.
TEST_F(WriterTest, WhileTheSearchDialogWaitsMenuCommandsAndTagActionsAreRefused) {
  const auto controller = testing::controller_of(document_);
  const Reference<css::smarttags::XSmartTagAction> action(create(kActionName), UNO_QUERY_THROW);
  const auto count = [](const char* what) {
    const auto lines = log_lines();
    return std::count_if(lines.begin(), lines.end(), [&](const auto& fields) { return fields[0] == what; });
  };
  folder_->write("dialog-answer", "cancelled\n");
  folder_->write("dialog-hold", "");
  fs::remove(folder_->path() / "dialog-calls");
  std::thread verb([&] { action->invokeAction(15, "Writer", controller, find("Quorvel"), {}, "Quorvel", "", {}); });
  const bool shown = eventually([&] { return fs::exists(folder_->path() / "dialog-calls"); });
  const auto starts = count("start"), invokes = count("invoke"), refused = count("refused");
  if (shown) {
    EXPECT_TRUE(click("About"));
    action->invokeAction(12, "Writer", controller, find("503.555.0119"), {}, "503.555.0119", "", {});
  }
  fs::remove(folder_->path() / "dialog-hold");
  verb.join();
  ASSERT_TRUE(shown) << ::dovetrace::testing::read_file(log_path());
  EXPECT_EQ(count("start"), starts) << "About opened while the dialog waited";
  EXPECT_EQ(count("invoke"), invokes) << "an action ran while the dialog waited";
  EXPECT_EQ(count("refused"), refused + 2);
  EXPECT_TRUE(click("About"));
  EXPECT_EQ(count("start"), starts + 1) << "the menu stays shut after the dialog";
}

TEST_F(WriterTest, TagAsCompanyAddsTheSelectionAndTheNextPassTagsIt) {
  const std::string name = "Northgate Supply Co.";
  const std::string company = fmt::format("{}\t1\t{}", smarttag::kCompanyUrn, name.size());
  ASSERT_TRUE(eventually([&] { return last_pass(name).has_value(); }));
  ASSERT_TRUE(last_pass(name)->commits.empty()) << "not a company of the dictionary yet";

  const auto controller = testing::controller_of(document_);
  const auto range = find(name);
  Reference<css::view::XSelectionSupplier>(controller, UNO_QUERY_THROW)->select(Any(range));
  ASSERT_TRUE(click("TagAsCompany"));

  const auto companies = smarttag::load_company_names(smarttag::dictionary_path_from_settings());
  EXPECT_NE(std::find(companies.begin(), companies.end(), name), companies.end());
  // Writer looks at text again where it changes: the user retypes the name.
  range->setString(ustr(name));
  EXPECT_TRUE(eventually([&] {
    const auto pass = last_pass(name);
    return std::find(pass->commits.begin(), pass->commits.end(), company) != pass->commits.end();
  })) << "no pass tagged the new company:\n"
      << ::dovetrace::testing::read_file(log_path());
}

TEST_F(WriterTest, TheSearchCommandsAndAboutOpenTheViewersWindowsAndItsInsertReachesTheDocument) {
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(testing::controller_of(document_), UNO_QUERY_THROW)
                          ->getViewCursor();
  cursor->gotoEnd(false);
  const std::string before = document_text();
  const auto lines_before = log_lines().size();
  ASSERT_TRUE(click("BusinessSearch"));
  ASSERT_TRUE(click("About"));
  EXPECT_FALSE(click("Format"));
  std::vector<std::vector<std::string>> started;
  const auto lines = log_lines();
  for (std::size_t i = lines_before; i < lines.size(); ++i)
    if (lines[i][0] == "start") started.emplace_back(lines[i].begin() + 2, lines[i].end());
  ASSERT_EQ(started.size(), 2u);
  ASSERT_EQ(started[0].size(), 8u);
  const std::string file = started[0][5];
  started[0][5] = "FILE";
  // The window's caption is the menu's, as in the word processor.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{
                         {"viewer", "--business", "--caption", "Business Search", "--document", "FILE", "--host",
                          "LibreOffice Writer"},
                         {"about"}}));
  // When the window closes, what its Insert typed is typed at the cursor, as one undo action; its file goes.
  EXPECT_TRUE(eventually([&] { return document_text() == before + "Grace Whitfield\n1452 Harbor View Rd\n\n"; }))
      << document_text().substr(before.size());
  EXPECT_EQ(utf8(Reference<css::document::XUndoManagerSupplier>(document_, UNO_QUERY_THROW)
                     ->getUndoManager()
                     ->getCurrentUndoActionTitle()),
            "Insert Contact");
  EXPECT_TRUE(eventually([&] { return !fs::exists(file); })) << file;
}

// Many chosen listings are typed whole; more text than Writer takes in one go is refused with a
// message, never cut short unseen.
TEST_F(WriterTest, WhatTheViewerInsertedIsTypedWholeOrRefusedWithAMessage) {
  const auto cursor = Reference<css::text::XTextViewCursorSupplier>(testing::controller_of(document_), UNO_QUERY_THROW)
                          ->getViewCursor();
  const auto messages = [] {
    std::vector<std::string> out;
    for (const auto& fields : log_lines())
      if (fields[0] == "message" && fields.size() == 3) out.push_back(fields[2]);
    return out;
  };
  const struct Case {
    std::size_t bytes;
    bool typed;
  } cases[] = {{(1u << 20) + 1, true}, {(64u << 20) + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    folder_->write("insert-bytes", std::to_string(c.bytes));
    cursor->gotoEnd(false);
    const std::string before = document_text();
    const auto messages_before = messages().size();
    ASSERT_TRUE(click("ResidentialSearch"));
    if (c.typed) {
      EXPECT_TRUE(eventually([&] { return document_text().size() == before.size() + c.bytes; }))
          << document_text().size() - before.size();
      EXPECT_EQ(messages().size(), messages_before);
      // The letter goes back to what it was for the tests after this one.
      const auto all = document_->getText()->createTextCursor();
      all->gotoStart(false);
      all->gotoEnd(true);
      all->setString(ustr(before));
    } else {
      ASSERT_TRUE(eventually([&] { return messages().size() > messages_before; }));
      EXPECT_EQ(messages().back(),
                "The results viewer inserted 65 MB of text, more than Writer takes in one go, so nothing was typed. "
                "Choose fewer listings and insert them again.");
      EXPECT_EQ(document_text(), before);
    }
  }
  fs::remove(folder_->path() / "insert-bytes");
}

// What the verbs and the add-in use of the word processor, on Writer: run from here over the bridge,
// as the extension runs it inside the office. Last, since it retypes part of the letter.
TEST_F(WriterTest, TheWordPortReadsAndTypesWhereTheUserIs) {
  hosts::writer::WriterApplication word(office_->context());
  const auto controller = testing::controller_of(document_);
  const hosts::writer::ScopedController scoped(controller);
  EXPECT_TRUE(word.Name().ends_with(" Writer")) << word.Name();
  EXPECT_FALSE(word.Version().empty());
  const auto document = word.ActiveDocument();
  ASSERT_TRUE(document);
  try {
    (void)document->SmartTags();
    ADD_FAILURE() << "Writer cannot read its smart tags back";
  } catch (const automation::AutomationError& e) {
    EXPECT_EQ(e.number(), hosts::word::kMemberMissing);
  }

  // A range counts UTF-16 units from the start of the text, each paragraph break one.
  const std::string name = "Laura Whitfield";
  Reference<css::view::XSelectionSupplier>(controller, UNO_QUERY_THROW)->select(Any(find(name)));
  const auto range = word.Selection()->Range();
  const auto at = static_cast<std::int64_t>(letter_text().find(name));
  EXPECT_EQ(range->Text(), name);
  EXPECT_EQ(range->Start(), at);
  EXPECT_EQ(range->End(), at + 15);
  range->SetRange(at + 6, at + 15);
  EXPECT_EQ(range->Text(), "Whitfield");

  // Typing replaces the selection, its line ends make paragraphs, and the cursor ends after it.
  word.Selection()->TypeText("Ms. L. Whitfield\r\nHarbor House");
  word.Selection()->TypeParagraph();
  EXPECT_NE(document_text().find("\nMs. L. Whitfield\nHarbor House\n\n1420 Harbor View Rd\n"), std::string::npos)
      << document_text();
  const auto cursor = word.Selection()->Range();
  EXPECT_EQ(cursor->Start(), cursor->End());
  EXPECT_EQ(cursor->Start(), at + static_cast<std::int64_t>(std::string("Ms. L. Whitfield\nHarbor House\n").size()));

  // Pictures from a file and from a web address (a map) go in at the cursor.
  const std::string png(kOnePixelPng, sizeof kOnePixelPng - 1);
  const auto picture = folder_->write("dot.png", png);
  ::dovetrace::testing::LoopbackHttpServer site([&](const auto&) {
    return ::dovetrace::testing::LoopbackHttpServer::Reply{.headers = {{"Content-Type", "image/png"}}, .body = png};
  });
  word.Selection()->InlineShapes()->AddPicture(picture.string(), false, true);
  word.Selection()->InlineShapes()->AddPicture(site.url("/map.png"), false, true);
  const Reference<css::text::XTextGraphicObjectsSupplier> pictures(document_, UNO_QUERY_THROW);
  // One that cannot be read fails the step, as in the word processor, and leaves nothing behind.
  EXPECT_THROW(
      word.Selection()->InlineShapes()->AddPicture(site.url("/map.png").substr(0, 17) + "1/x.png", false, true),
      automation::AutomationError);
  const auto names = pictures->getGraphicObjects()->getElementNames();
  ASSERT_EQ(names.getLength(), 2);
  for (sal_Int32 i = 0; i < names.getLength(); ++i) {
    const Reference<css::beans::XPropertySet> object(pictures->getGraphicObjects()->getByName(names[i]),
                                                     UNO_QUERY_THROW);
    const Reference<css::beans::XPropertySet> graphic(object->getPropertyValue("Graphic"), UNO_QUERY_THROW);
    css::awt::Size size;
    graphic->getPropertyValue("SizePixel") >>= size;
    EXPECT_EQ(size.Width * size.Height, 1) << "picture " << i + 1 << " did not load";
  }
}

}  // namespace
}  // namespace dovetrace::writer
