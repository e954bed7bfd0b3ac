/*
 * Backs a word processor held in memory for scripts. The constructor creates an application with
 * one empty document and a smart tag recognizer, then installs the application as the host's
 * global one so the recognizer can reach it; the destructor removes it only while it is still the
 * one installed. invoke sends each script member through one dispatch table, built on first use
 * and shared by every instance, to the application or to recognize, menu_bar, tags and click.
 * Those helpers return lines joined by "\n" with no final newline. register_memory_word_processor
 * makes the class creatable by its ProgID, with a fresh instance per request.
 */
#include "apps/dovetrace/memory_word_processor.h"

#include <fmt/format.h>

#include "addin/add_in_designer.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/hosts/word_objects.h"
#include "platform/text/utf16.h"

namespace dovetrace::cli {
namespace {

using automation::expect_args;
using automation::Variant;
using Args = std::span<Variant>;

// "urn:...#Company" -> "Company".
std::string type_of(const std::string& urn) {
  // rfind takes the last '#', so "a#b#Company" gives "Company"; a URN with no '#' is returned
  // whole.
  const auto hash = urn.rfind('#');
  return hash == std::string::npos ? urn : urn.substr(hash + 1);
}

// Top-level captions are separated by spaces, and hidden ones are marked. A pop-up's own controls
// follow in brackets, separated by " | ", one level deep and without hidden marks: "File
// Edit(hidden) Tools[Options | Dovetrace]".
void describe(const std::vector<hosts::memory::MenuControl>& controls, std::string& out) {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const auto& c = controls[i];
    out += (i ? " " : "") + c.caption + (c.visible ? "" : "(hidden)");
    if (c.type == hosts::word::MsoControlType::msoControlPopup && !c.controls.empty()) {
      out += "[";
      for (std::size_t j = 0; j < c.controls.size(); ++j) {
        out += (j ? " | " : "") + c.controls[j].caption;
      }
      out += "]";
    }
  }
}

}  // namespace

// The application is named "Microsoft Word" and starts on an empty document.
MemoryWordProcessor::MemoryWordProcessor()
    : application_(std::make_shared<hosts::memory::MemoryApplication>("Microsoft Word",
                                                                      hosts::memory::MemoryDocument::create(""))),
      recognizer_(std::make_unique<smarttag::SmartTagRecognizer>()) {
  // The recognizer reads Office's own tags through the host's application-global object.
  hosts::word::install_global_application(application_);
}

// A processor created later may have installed its own application; that one is left in place.
MemoryWordProcessor::~MemoryWordProcessor() {
  if (hosts::word::global_application() == application_) hosts::word::install_global_application(nullptr);
}

std::string MemoryWordProcessor::recognize(const std::string& text) {
  hosts::memory::RecordingSite site;
  // A fresh site for each call, so the output holds only this text's commits.
  recognizer_->Recognize2(text, 0, 1033, site, "Word.Application.11");
  std::string out;
  for (const auto& commit : site.commits()) {
    // Positions count UTF-16 units of the text without its line breaks, as the recognizer saw it.
    std::string seen = text;
    // The line breaks are removed the same way for every commit, so all offsets refer to the same
    // string.
    std::erase_if(seen, [](char c) { return c == '\r' || c == '\n'; });
    // commit.start is 1-based, so start 5 with length 3 covers UTF-16 units 4 to 6. These are
    // turned into byte offsets for substr.
    const auto from = text::byte_offset_of_utf16(seen, static_cast<std::size_t>(commit.start - 1));
    const auto to = text::byte_offset_of_utf16(seen, static_cast<std::size_t>(commit.start - 1 + commit.length));
    // One line per commit, such as "Company 5+3: Acme", with start and length as the recognizer
    // gave them.
    out += fmt::format("{}{} {}+{}: {}", out.empty() ? "" : "\n", type_of(commit.urn), commit.start, commit.length,
                       seen.substr(from, to - from));
  }
  return out;
}

std::string MemoryWordProcessor::menu_bar() const {
  std::string out;
  describe(application_->command_bars()->menu_bar(), out);
  return out;
}

std::string MemoryWordProcessor::tags() const {
  std::string out;
  // One "Type: text" line per smart tag in the current document.
  for (const auto& tag : hosts::word::items(*application_->document()->SmartTags()))
    out += (out.empty() ? "" : "\n") + type_of(tag->Name()) + ": " + tag->Range()->Text();
  return out;
}

// An unknown caption is reported as an AutomationError with the subscript-out-of-range number and
// this class's ProgID as source.
void MemoryWordProcessor::click(const std::string& caption) {
  const auto control = application_->command_bars()->find_by_caption(caption);
  if (!control)
    throw automation::AutomationError(hosts::word::kSubscriptOutOfRange, "Dovetrace.MemoryWordProcessor",
                                      "No menu control is captioned \"" + caption + "\"");
  control->Execute();
}

// The table's lambdas take the instance as a parameter, so a single static table serves every
// object.
Variant MemoryWordProcessor::invoke(std::string_view member, automation::CallKind kind, Args args) {
  using W = MemoryWordProcessor;
  static const auto members =
      automation::DispatchTable<W>()
          .property("Application",
                    [](W& w, Args) { return Variant(hosts::word::application_object(w.application_)); })
          .property(
              "Text", [](W& w, Args) { return Variant(w.application_->document()->text()); },
              [](W& w, const Variant& v) { w.application_->open(hosts::memory::MemoryDocument::create(v.to_string())); })
          .method("Select",
                  [](W& w, Args a) {
                    // Each method checks its argument count with expect_args before using the
                    // arguments.
                    expect_args(a, 1, "Select");
                    return Variant(w.application_->selection()->select_text(a[0].to_string()));
                  })
          .method("SelectRange",
                  [](W& w, Args a) {
                    expect_args(a, 2, "SelectRange");
                    w.application_->selection()->select(a[0].to_int32(), a[1].to_int32());
                    return Variant();
                  })
          .property("SelectedText", [](W& w, Args) { return Variant(w.application_->Selection()->Range()->Text()); })
          .property("Tags", [](W& w, Args) { return Variant(w.tags()); })
          .property("MenuBar", [](W& w, Args) { return Variant(w.menu_bar()); })
          .method("Click",
                  [](W& w, Args a) {
                    expect_args(a, 1, "Click");
                    w.click(a[0].to_string());
                    return Variant();
                  })
          .method("Recognize",
                  [](W& w, Args a) {
                    expect_args(a, 1, "Recognize");
                    return Variant(w.recognize(a[0].to_string()));
                  })
          .method("AddInInstance",
                  [](W&, Args a) {
                    // No argument builds the default AddInInstance. More than one goes through
                    // expect_args with a count of 1, so the error reads like every other method's.
                    if (a.size() > 1) expect_args(a, 1, "AddInInstance");
                    return Variant(a.empty() ? std::make_shared<addin::AddInInstance>()
                                             : std::make_shared<addin::AddInInstance>(a[0].to_string()));
                  })
          .method("Quit", [](W& w, Args) {
            // Quit, like every other member here, goes straight to the application.
            w.application_->quit();
            return Variant();
          });
  return members.invoke(*this, member, kind, args);
}

void register_memory_word_processor() {
  // Creation needs no arguments; each request gets its own MemoryWordProcessor.
  automation::ClassRegistry::instance().add(
      {std::string(MemoryWordProcessor::kProgId), "", [] { return std::make_shared<MemoryWordProcessor>(); }});
}

}  // namespace dovetrace::cli
