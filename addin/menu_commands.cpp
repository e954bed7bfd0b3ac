/*
 * Carries out the menu's commands. p_mctlBtnEvents_Click reads the clicked control's caption and
 * compares it with the menu captions. The two searches and About create a fresh viewer through the
 * class registry and call it by name, and Check for Online Updates runs UpdateCommand. Tag As
 * Company tags the selection in the host taken from module_state and records the name through
 * AddCompanyToDictionary.
 */
#include "addin/menu_commands.h"

#include <cstdint>

#include "addin/add_in_menu.h"
#include "addin/company_dictionary_writer.h"
#include "addin/update_check.h"
#include "addin/use_object_p.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/text/text_units.h"
#include "records/text_rules.h"
#include "viewer/viewer_types.h"

namespace dovetrace::addin {
namespace {

namespace word = hosts::word;
using automation::run_step;
using detail::use;

// A new viewer serves each click and goes when the command returns; no viewer shows nothing.
void with_viewer(const std::function<void(automation::Object&)>& use_viewer) {
  automation::ObjectPtr viewer;
  // A failed creation leaves viewer null, and the next step is then skipped, so nothing shows.
  run_step([&] { viewer = automation::ClassRegistry::instance().create(viewer::kViewerClassId); });
  run_step([&] { use_viewer(use(viewer)); });
}

void search(viewer::SearchType type, const char* caption) {
  with_viewer([&](automation::Object& viewer) {
    // ShowSearch receives the search type as its integer value, two empty strings and the window
    // caption.
    viewer.call("ShowSearch", {static_cast<std::int32_t>(type), "", "", caption});
  });
}

}  // namespace

std::string company_name_from_selection(std::string text) {
  // Example: "\r  Acme Ltd \n" loses its line breaks, then its outer spaces, giving "Acme Ltd".
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return std::string(records::trim_spaces(text));
}

void TagAsCompany() {
  const auto& application = module_state().application;
  bool word_2000 = false;
  run_step([&] { word_2000 = use(application).Version() == kWord2000; });
  // Version "9.0" hosts get no tagging and no dictionary entry, matching the menu that leaves this
  // button out there.
  if (word_2000) return;

  std::string name;
  run_step([&] { name = company_name_from_selection(use(application).Selection()->Range()->Text()); });
  if (name.empty()) return;

  run_step([&] {
    const auto selection = use(application).Selection();
    const std::string text = selection->Range()->Text();
    const auto document = use(application).ActiveDocument();
    // When the selection is exactly the name, the whole selected range is tagged as it is.
    if (text == name) {
      document->SmartTags()->Add(std::string(kCompanyTagType), selection->Range());
      return;
    }
    // A line break inside the selection joins the name's parts, which then occur nowhere: no place to tag.
    const auto at = text.find(name);
    if (at == std::string::npos) return;
    const auto range = selection->Range();
    // The byte offset is converted to UTF-16 units before it is added to the range start. For "
    // Acme" and name "Acme", at is 2, so the tag covers Start+2 to Start+6.
    const std::int64_t start = range->Start() + text::utf16_length(std::string_view(text).substr(0, at));
    range->SetRange(start, start + text::utf16_length(name));
    document->SmartTags()->Add(std::string(kCompanyTagType), range);
  });
  // Runs even when tagging failed, since a failed tag step is skipped without a message.
  // add_company does not add a name already present.
  AddCompanyToDictionary(name);
}

void p_mctlBtnEvents_Click(const word::CommandBarControlPtr& Ctrl, bool&) {
  std::string caption;
  // A caption that cannot be read ends the click with nothing done.
  if (!run_step([&] { caption = use(Ctrl).Caption(); })) return;
  if (caption == kResidentialSearch) {
    search(viewer::SearchType::SearchResidential, "Residential Search");
  } else if (caption == kBusinessSearch) {
    search(viewer::SearchType::SearchBusiness, "Business Search");
  } else if (caption == kTagAsCompany) {
    TagAsCompany();
  } else if (caption == kCheckForUpdates) {
    UpdateCommand();
  } else if (caption == kAbout) {
    with_viewer([](automation::Object& viewer) { viewer.call("ShowAbout"); });
  }
}

}  // namespace dovetrace::addin
