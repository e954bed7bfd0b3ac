// dovetrace demo: the whole way from a letter to the typed address blocks, against the local sample
// directory, with settings of its own in a throwaway folder.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "apps/dovetrace/directory_process.h"
#include "apps/dovetrace/office_tags.h"
#include "platform/automation/class_registry.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/text/text_units.h"
#include "platform/text/utf16.h"
#include "platform/ui/ui.h"
#include "records/collections.h"
#include "service/directory_client/directory_web_service.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/people_and_places/sub_tags.h"
#include "smarttag/search_dialog/search_dialog_model.h"
#include "smarttag/smart_tag_action.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"
#include "smarttag/verb_execution.h"
#include "viewer/viewer_types.h"

namespace dovetrace::cli {
namespace {

namespace fs = std::filesystem;
using automation::ObjectPtr;
using automation::Variant;

constexpr std::string_view kUsage = R"usage(Usage: dovetrace demo [--letter FILE] [--office-tags FILE]

Runs the smart tags from end to end without touching your settings: starts the local sample
directory (dovetrace-directory, beside this program) on a free loopback port with settings and
listings in a throwaway folder, recognizes the contacts of the letter (person names and street addresses with this system's own
recognizers, as in a word processor without recognizers of its own), and runs the insert verb of
each tag it found (Insert Contact, Insert Reverse Lookup, Insert Business Lookup) against a word
processor document in memory. It prints what was recognized, each look-up with its arguments,
every message a verb showed, what several results would show in the viewer, and the text typed
into the document. The search dialog is answered with "All States".

  --letter FILE       the letter (default examples/letter.txt of the source tree)
  --office-tags FILE  instead of those recognizers, the word processor's own person and address
                      tags in the letter, a JSON array of {"type": URN, "text": TEXT}

Exit status: 0 done; 2 bad usage or a missing file; 3 the sample directory could not be started.
)usage";

// Host name handed to the recognizer and to every verb call as the application they run in.
constexpr std::string_view kHost = "Word.Application.11";


// The message and dialog texts as one line each, continuation lines indented under the first.
std::string indented(std::string_view text, std::string_view indent) {
  // Line ends are made LF first; after each newline the indent is added, so continuation lines
  // line up under the first line's text.
  std::string out;
  for (const char c : ui::with_lf_line_ends(text)) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// Messages of the verbs go to the output, answered with OK.
class PrintingUi : public ui::Ui {
 public:
  explicit PrintingUi(std::ostream& out) : out_(out) {}
  // Caption, icon and buttons are ignored, and every message is answered with OK, so a verb that
  // asks a question always goes on.
  ui::Button message_box(std::string_view text, std::string_view, ui::Icon, ui::Buttons) override {
    out_ << "    message: " << indented(text, "             ") << '\n';
    return ui::Button::Ok;
  }
  void set_mouse_pointer(ui::MousePointer) override {}
  // The clipboard lives only in this object and starts empty.
  std::string clipboard_text() override { return clipboard_; }
  void set_clipboard_text(const std::string& text) override { clipboard_ = text; }

 private:
  std::ostream& out_;
  std::string clipboard_;
};

// The search dialog answered as a user who picks "All States" and presses Search.
class AllStatesDialog : public smarttag::SearchDialogPort {
 public:
  explicit AllStatesDialog(std::ostream& out) : out_(out) {}
  void show(const std::string& caption) override {
    // A fresh model on each show, so every search starts from the same selection; entry 1 is
    // selected, printed as the answer and searched.
    smarttag::SearchDialogModel dialog;
    dialog.select(1);
    out_ << "    search dialog \"" << caption << "\": " << dialog.entries()[1] << '\n';
    dialog.search();
  }

 private:
  std::ostream& out_;
};

// Joins the arguments with ", " and quotes strings, so an empty string stays visible: ("Main St",
// 3) prints as "Main St", 3.
std::string quoted_arguments(std::span<const Variant> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    const auto& arg = args[i];
    out += arg.type() == Variant::Type::String ? fmt::format("\"{}\"", arg.to_string()) : arg.to_string();
  }
  return out;
}

// The directory client, printing each operation the verbs call with its arguments.
class PrintingDirectoryClient : public automation::Object {
 public:
  PrintingDirectoryClient(ObjectPtr client, std::ostream& out) : client_(std::move(client)), out_(out) {}
  // Logs the member and its arguments before forwarding, so a call that fails is still shown.
  Variant invoke(std::string_view member, automation::CallKind kind, std::span<Variant> args) override {
    out_ << "    look-up: " << member << "(" << quoted_arguments(args) << ")\n";
    try {
      return client_->invoke(member, kind, args);
    } catch (const automation::AutomationError& e) {
      out_ << "    the service failed: " << e.description() << '\n';
      throw;
    }
  }

 private:
  ObjectPtr client_;
  std::ostream& out_;
};

// Puts multi-line text on one output line: after line ends are made LF, "A\nB" becomes "A/B".
std::string one_line(const std::string& text) {
  std::string out = ui::with_lf_line_ends(text);
  std::replace(out.begin(), out.end(), '\n', '/');
  return out;
}

// Stands in for the results viewer, which is not part of this program: lists what it was handed.
class ListingViewer : public automation::Object {
 public:
  explicit ListingViewer(std::ostream& out) : out_(out) {}
  Variant invoke(std::string_view member, automation::CallKind, std::span<Variant> args) override {
    // A missing position reads as an empty Variant, so a short call never indexes past the span.
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : Variant(); };
    if (member == "ShowMultiView") {
      // Position 2 carries the contacts, 3 the companies and 4 the caption; a collection that is
      // absent counts as 0 records.
      const auto contacts = arg(2).as<records::Contacts>();
      const auto companies = arg(3).as<records::Companies>();
      const int count = (contacts ? contacts->Count() : 0) + (companies ? companies->Count() : 0);
      out_ << "    to the results viewer (\"" << arg(4).to_string() << "\"), " << count << " records:\n";
      if (contacts)
        for (const auto& c : *contacts)
          out_ << fmt::format("      {}, {}, {}, {} {}, {}\n", c->FullName, c->Street, c->City, c->State, c->PostalCode,
                              c->Phone);
      if (companies)
        for (const auto& c : *companies)
          out_ << fmt::format("      {}, {}, {}, {} {}, {}\n", one_line(c->Company), c->Street, c->City, c->State,
                              c->PostalCode, c->Phone);
    } else {
      // Any other member is only listed with its arguments.
      out_ << "    to the results viewer: " << member << "(" << quoted_arguments(args) << ")\n";
    }
    return {};
  }

 private:
  std::ostream& out_;
};

// Marks the parts of a tag over the document's range [start, end) (UTF-16 positions) with sub-tags.
void add_sub_tags(hosts::memory::MemoryDocument& document, std::string_view urn, std::int64_t start,
                  const std::string& tag_text) {
  for (const auto& part : smarttag::sub_tags_of(urn, tag_text)) {
    // part.offset counts bytes of tag_text but the document counts UTF-16 units: for "José Ruiz",
    // a part at byte offset 6 starts 5 units after start.
    const auto part_start = start + text::utf16_length(std::string_view(tag_text).substr(0, part.offset));
    document.add_tag_at(std::string(part.urn), part_start, part_start + text::utf16_length(part.text));
  }
}

// The letter as the word processor holds it: its text with the word processor's own tags and
// their sub-tags.
std::shared_ptr<hosts::memory::MemoryDocument> letter_document(const std::string& text,
                                                                const std::vector<OfficeTag>& office_tags) {
  auto document = hosts::memory::MemoryDocument::create(text);
  // Each office tag is placed where the document puts it, and its sub-tags are laid over that
  // range's start.
  for (const auto& tag : office_tags) add_sub_tags(*document, tag.type, document->add_tag(tag.type, tag.text)->Range()->Start(), tag.text);
  return document;
}

struct Recognized {
  // 1-based line of the letter the tag was found on.
  std::size_t line;
  std::string urn;
  // The tag's range in the document; its text is what the verb is given.
  hosts::word::RangePtr range;
};

// Hands each line of the document to the recognizer, as the word processor hands it paragraphs,
// and tags the document where it committed. With `people_and_addresses`, this system's own name and
// address recognizers run beside it, and their tags get the sub-tags a verb reads.
std::vector<Recognized> recognize(hosts::memory::MemoryDocument& document, bool people_and_addresses) {
  // Created once through the registry and reused for every line.
  const auto recognizer = automation::ClassRegistry::instance().create(smarttag::SmartTagRecognizer::kProgId);
  auto& smart_tags = dynamic_cast<smarttag::SmartTagRecognizer&>(*recognizer);
  const std::string& text = document.text();
  std::vector<Recognized> found;
  std::size_t line_number = 0;
  // Uses <= so that text ending in '\n' gives a last empty line and empty text gives one line; for
  // "ab\ncd" the lines are "ab" and "cd", and the loop ends with from at 6.
  for (std::size_t from = 0; from <= text.size();) {
    const auto end = std::min(text.find('\n', from), text.size());
    std::string line = text.substr(from, end - from);
    // Drops the CR of a CRLF line end, so the recognizer never sees it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++line_number;
    // A fresh site for each line, so its commits are this line's alone.
    hosts::memory::RecordingSite site;
    smart_tags.Recognize2(line, 1, 1033, site, std::string(kHost));
    if (people_and_addresses) smarttag::commit_people_and_addresses(line, static_cast<hosts::RecognizerSite2&>(site));
    // Commit positions are counted within the line; this is the line's start in the document's
    // UTF-16 units.
    const auto line_start = static_cast<std::int64_t>(text::utf16_offset_of_byte(text, from));
    std::vector<hosts::memory::Commit> commits = site.commits();
    // Sorted by start so tags are added and listed in text order; the stable sort keeps commits
    // that share a start in the order they were made.
    std::stable_sort(commits.begin(), commits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    for (const auto& commit : commits) {
      // Commit starts are 1-based: a commit at 1 on a line starting at 40 covers 40 to 40 plus its
      // length.
      const auto start = line_start + commit.start - 1;
      auto range = document.add_tag_at(commit.urn, start, start + commit.length)->Range();
      // Office tags already got their sub-tags in letter_document, so only this system's own
      // recognizers need them here.
      if (people_and_addresses) add_sub_tags(document, commit.urn, start, range->Text());
      found.push_back({line_number, commit.urn, std::move(range)});
    }
    // Steps past the newline; after the last line this passes the end of the text and the loop
    // stops.
    from = end + 1;
  }
  return found;
}

// The insert verb of each of the system's own tag types.
std::int32_t insert_verb_of(std::string_view urn) {
  if (urn == smarttag::kPersonUrn) return 2;
  if (urn == smarttag::kAddressUrn) return 5;
  if (urn == smarttag::kPhoneUrn) return 12;
  if (urn == smarttag::kCompanyUrn) return 15;
  // Any other tag type gets verb 0.
  return 0;
}

// For "urn:x#person" this gives "person"; a URN without '#' comes back whole, since npos + 1 wraps
// to 0.
std::string short_type(std::string_view urn) { return std::string(urn.substr(urn.find('#') + 1)); }

void print_typed(std::ostream& out, std::string_view typed, std::string_view indent) {
  std::string text = ui::with_lf_line_ends(typed);
  // One trailing newline is dropped, so no empty prefixed line is printed at the end.
  if (text.ends_with('\n')) text.pop_back();
  out << indent << indented(text, indent) << '\n';
}

// The source tree's example letter, else one in the current folder.
fs::path default_letter() {
  // DOVETRACE_SOURCE_DIR is fixed at build time; when that tree is gone, the path is taken
  // relative to the current folder.
  const fs::path beside_sources = fs::path(DOVETRACE_SOURCE_DIR) / "examples" / "letter.txt";
  return fs::exists(beside_sources) ? beside_sources : fs::path("examples") / "letter.txt";
}

void save(std::string_view section, std::string_view key, std::string_view value) {
  settings::SaveSetting(settings::kApplication, section, key, value);
}

int run_demo(const fs::path& letter_file, const fs::path& office_tags_file, std::ostream& out) {
  const std::string letter = read_input(letter_file.string());
  // An empty path means no office tags file, and then this system's own recognizers run.
  const auto office_tags = office_tags_file.empty() ? std::vector<OfficeTag>{} : read_office_tags(office_tags_file.string());

  // Everything the demo keeps lives in the throwaway folder, so the user's own settings stay as they are.
  ThrowawayFolder folder;
  // Declared after the folder, so it is destroyed first and the signal handlers are restored
  // before the folder is removed.
  const EndOnSignal end_on_signal(folder);
  // Has to come before the saves below, or they would land in the user's own settings.
  folder.use_for_settings();

  out << "Starting the sample directory...\n";
  // The listings go in the throwaway folder; a failed start throws std::runtime_error, which
  // demo_command turns into the failure exit.
  DirectoryProcess directory(sample_directory_program(), folder.path() / "listings.sqlite");
  // url() already ends in '/'.
  const std::string wsdl = directory.url() + "WebServices/DirectoryAssistance2.asmx?wsdl";
  save("Dovetrace\\Bluemarrow", "WSDL_URL", wsdl);
  save("Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
  save("Dovetrace", "CommonPath", (folder.path() / "common").string());
  // The dictionary path comes from the CommonPath setting saved just above, so it lies inside the
  // throwaway folder.
  smarttag::create_company_dictionary(smarttag::dictionary_path_from_settings());
  const auto companies = smarttag::load_company_names(smarttag::dictionary_path_from_settings());
  out << "Sample directory: " << directory.url() << '\n'
      << "Settings and listings in a throwaway folder: " << folder.path().string() << '\n'
      << "  WSDL_URL " << wsdl << "\n  SmartTagMenuLevel 2\n  company dictionary: "
      << fmt::format("{}", fmt::join(companies, ", ")) << "\n\n" << std::flush;

  // The word processor, its user, the search dialog and the viewer, all in this process.
  auto document = letter_document(letter, office_tags);
  auto word = std::make_shared<hosts::memory::MemoryApplication>("Microsoft Word", document);
  // Made the global application so verbs type into this in-memory document; it is cleared again
  // before the demo returns.
  hosts::word::install_global_application(word);
  PrintingUi user(out);
  ui::ScopedUi scoped_user(user);
  AllStatesDialog dialog(out);
  smarttag::ScopedSearchDialog scoped_dialog(dialog);
  auto& registry = automation::ClassRegistry::instance();
  smarttag::register_smarttag_classes();
  directory_client::register_directory_client_classes();
  const auto& client = directory_client::kDovetraceWebService2;
  // Added after the standard classes are registered, under the real client's prog id and class id;
  // each creation wraps a new DirectoryWebService in the printing client.
  registry.add({std::string(client.prog_id), std::string(client.class_id), [&out, &client]() -> ObjectPtr {
                  try {
                    return std::make_shared<PrintingDirectoryClient>(
                        std::make_shared<directory_client::DirectoryWebService>(client), out);
                  } catch (const automation::AutomationError& e) {
                    // Printed, then rethrown, so the verb still sees the failure.
                    out << "    the directory client could not be created: " << e.description() << '\n';
                    throw;
                  }
                }});
  registry.add({"Dovetrace.DemoViewer", std::string(viewer::kViewerClassId),
                [&out] { return std::make_shared<ListingViewer>(out); }});

  // This system's own name and address recognizers run only when no office tags file was given.
  const auto tags = recognize(*document, office_tags_file.empty());
  out << "Recognized in " << letter_file.string() << ":\n";
  for (const auto& tag : tags)
    out << fmt::format("  line {:<3} {:<8} {}\n", tag.line, short_type(tag.urn), one_line(tag.range->Text()));

  out << "\nThe insert verb of each tag:\n";
  // Called both through its typed interface, for captions, and through automation, for
  // InvokeVerb2.
  const auto action = registry.create(smarttag::SmartTagAction::kProgId);
  const auto& actions = dynamic_cast<smarttag::SmartTagAction&>(*action);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const auto& tag = tags[i];
    const std::int32_t verb = insert_verb_of(tag.urn);
    const std::string text = tag.range->Text();
    out << fmt::format("\n[{}] {} \"{}\": {} (verb {})\n", i + 1, short_type(tag.urn), one_line(text),
                       actions.VerbCaptionFromID2(verb, std::string(kHost), 1033), verb);
    // The length of the text typed so far, so that only this verb's typing is printed below.
    const std::size_t typed_before = word->selection()->typed().size();
    // The verb, host, the tag's range as target, an empty Variant, the tag's text, an empty string
    // and the locale code, in that order.
    action->call("InvokeVerb2", {verb, std::string(kHost), std::make_shared<smarttag::VerbTargetObject>(tag.range),
                                 Variant(), text, "", std::int32_t{1033}});
    const std::string typed = word->selection()->typed().substr(typed_before);
    // A verb that typed nothing, for example after a message, prints no block.
    if (!typed.empty()) {
      out << "    typed into the document:\n";
      print_typed(out, typed, "      | ");
    }
  }

  out << "\nText typed into the document:\n";
  // Everything the verbs typed, in order.
  print_typed(out, word->selection()->typed(), "  | ");
  hosts::word::install_global_application(nullptr);
  registry.remove(viewer::kViewerClassId);
  directory_client::register_directory_client_classes();
  directory.stop();
  out << "\nThe sample directory is stopped and the throwaway folder removed.\n";
  return kExitOk;
}

}  // namespace

int demo_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    // "letter" and "office-tags" take a value and "help" is a bare flag.
    Arguments args(words, {{"letter", true}, {"office-tags", true}, {"help"}});
    if (args.flag("help")) {
      out << kUsage;
      return kExitOk;
    }
    // Any positional word is a usage error, since the letter comes only through --letter.
    if (!args.positional().empty()) throw UsageError("the demo takes no FILE; use --letter");
    const fs::path letter = args.value("letter") ? fs::path(*args.value("letter")) : default_letter();
    const fs::path office_tags = args.value("office-tags").value_or("");
    return run_demo(letter, office_tags, out);
  } catch (const UsageError& e) {
    // Usage errors print the usage after the message; other runtime errors print the message
    // alone.
    err << "dovetrace demo: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const std::runtime_error& e) {
    err << "dovetrace demo: " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace dovetrace::cli
