/*
 * Exposes the viewer as an automation object: a dispatch table routes member names and ids to
 * three methods, two of which load the viewer window, configure it from the caller's arguments,
 * show it modally and unload it. Each setup step runs through run_step, so a failing step is
 * skipped and the rest still run. ShowMultiView leaves its selection type in gSelectionType and
 * clears gOptionsShown for the window code to read. register_viewer_classes adds factories for the
 * viewer and the directory client to the class registry.
 */
#include "viewer/viewer.h"

#include <QApplication>

#include "platform/automation/class_registry.h"
#include "platform/automation/resume_next.h"
#include "service/directory_client/directory_web_service.h"
#include "viewer/options_dialog.h"
#include "viewer/results_tree.h"
#include "viewer/viewer_window.h"

namespace dovetrace::viewer {

std::int32_t gSelectionType = 0;
bool gOptionsShown = false;

namespace {

using automation::CallKind;
using automation::run_step;
using automation::Variant;

// Built once, on the first call, as a function-local static; both invoke overloads look members up
// in this one table, by name or by the id registered with each entry.
const automation::DispatchTable<Viewer>& table() {
  static const auto t = [] {
    automation::DispatchTable<Viewer> d;
    d.method("ShowMultiView", [](Viewer& v, std::span<Variant> a) { return v.ShowMultiView(a); }, kShowMultiViewId);
    d.method("ShowSearch", [](Viewer& v, std::span<Variant> a) { return v.ShowSearch(a); }, kShowSearchId);
    d.method("ShowAbout", [](Viewer& v, std::span<Variant>) { return v.ShowAbout(); }, kShowAboutId);
    return d;
  }();
  return t;
}

// An optional argument: left out, or passed as Empty.
const Variant* optional_arg(std::span<Variant> args, std::size_t index) {
  // Past the end and Empty both give nullptr: with three arguments, index 3 and an Empty args[2]
  // alike count as left out.
  return index < args.size() && !args[index].is_empty() ? &args[index] : nullptr;
}

// A required argument; its absence fails the step that needs it.
const Variant& required_arg(std::span<Variant> args, std::size_t index) {
  // Only an index past the end counts as missing; an Empty argument in range is returned, and its
  // conversion decides whether the step fails.
  if (index >= args.size())
    throw automation::AutomationError(automation::errors::kBadParamCount, "Crestpane", "Argument not optional");
  return args[index];
}

// A left-out argument gives an empty string, which caption_for turns into no caption.
std::string string_arg(std::span<Variant> args, std::size_t index) {
  const Variant* v = optional_arg(args, index);
  return v ? v->to_string() : std::string();
}

void set_caption(ViewerWindow& window, std::span<Variant> args, std::size_t index) {
  const std::string caption = caption_for(string_arg(args, index));
  if (!caption.empty()) window.setWindowTitle(QString::fromStdString(caption));
}

}  // namespace

std::string caption_for(std::string_view form_caption) {
  // Only spaces count as blank: "" and "   " give an empty string, so set_caption keeps the
  // window's title, while "Leads" gives "Dovetrace - Leads".
  if (form_caption.find_first_not_of(' ') == std::string_view::npos) return {};
  return "Dovetrace - " + std::string(form_caption);
}

Variant Viewer::invoke(std::string_view member, CallKind kind, std::span<Variant> args) {
  return table().invoke(*this, member, kind, args);
}

Variant Viewer::invoke(automation::DispId id, CallKind kind, std::span<Variant> args) {
  return table().invoke(*this, id, kind, args);
}

// Every step may fail alone; the method always succeeds and returns an empty object reference
// (Nothing), never a collection, so a caller's object assignment of the result still works.
Variant Viewer::ShowMultiView(std::span<Variant> args) {
  const Variant nothing{automation::ObjectPtr{}};
  ViewerWindow* window = nullptr;
  // A failed load leaves window null; the collection steps below still run before that is checked.
  run_step([&] { window = &ViewerWindow::load(); });
  gOptionsShown = false;
  std::shared_ptr<records::Contacts> contacts;
  std::shared_ptr<records::Companies> companies;
  run_step([&] {
    // When the slot yields no collection, a new empty one is made and, if the caller passed that
    // slot at all, stored back into it.
    if (const Variant* v = optional_arg(args, 2)) contacts = v->as<records::Contacts>();
    if (!contacts) {
      contacts = std::make_shared<records::Contacts>();
      if (args.size() > 2) args[2] = contacts;
    }
  });
  run_step([&] {
    if (const Variant* v = optional_arg(args, 3)) companies = v->as<records::Companies>();
    if (!companies) {
      companies = std::make_shared<records::Companies>();
      if (args.size() > 3) args[3] = companies;
    }
  });
  // Reached only after the write-back, so even without a window the caller gets the new
  // collections.
  if (!window) return nothing;
  run_step([&] {
    window->set_contacts_list(contacts);
    window->set_companies_list(companies);
  });
  run_step([&] { window->LookupType = required_arg(args, 1).to_int32(); });
  window->bSearchUI = false;
  std::int32_t selection = 0;
  // A missing or unconvertible selection leaves 0, which still overwrites gSelectionType.
  run_step([&] { selection = required_arg(args, 0).to_int32(); });
  gSelectionType = selection;
  // Checkboxes are turned on only for a multiple selection.
  if (selection == static_cast<std::int32_t>(SelectionType::MultipleSelection))
    run_step([&] { window->tree().set_checkboxes(true); });
  run_step([&] { set_caption(*window, args, 4); });
  // show_modal returns once the window is closed; unload runs even when showing failed.
  run_step([&] { window->show_modal(); });
  ViewerWindow::unload();
  return nothing;
}

Variant Viewer::ShowSearch(std::span<Variant> args) {
  ViewerWindow* window = nullptr;
  run_step([&] { window = &ViewerWindow::load(); });
  // Returns Empty here, where ShowMultiView returns Nothing.
  if (!window) return {};
  // Always fresh empty lists: ShowSearch takes no collections from the caller.
  run_step([&] {
    window->set_contacts_list(std::make_shared<records::Contacts>());
    window->set_companies_list(std::make_shared<records::Companies>());
  });
  run_step([&] { window->sSearchName = string_arg(args, 1); });
  run_step([&] { window->sSearchState = string_arg(args, 2); });
  window->bSearchUI = true;
  run_step([&] { window->enSearchUI = required_arg(args, 0).to_int32(); });
  run_step([&] { window->tree().set_checkboxes(true); });
  run_step([&] { set_caption(*window, args, 3); });
  run_step([&] { window->show_modal(); });
  ViewerWindow::unload();
  return {};
}

Variant Viewer::ShowAbout() {
  // qobject_cast yields null when the instance is a plain QCoreApplication or absent; this error,
  // and any from loading the dialog, reaches the caller because no step here is guarded.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw automation::AutomationError(automation::errors::kFail, "Crestpane", "The viewer needs a window system");
  OptionsDialog* options = OptionsDialog::load();
  options->show_about_only();
  OptionsDialog::show_modal();
  return {};
}

void register_viewer_classes() {
  automation::ClassRegistry::instance().add(
      {std::string(kViewerProgId), std::string(kViewerClassId), [] { return std::make_shared<Viewer>(); }});
  // Only the viewer's own copy of the directory client: the smart tags' copy may be registered
  // differently by the program.
  const auto& client = directory_client::kDovetraceWebService;
  // The factory captures the namespace-scope constant by reference, so it stays valid for the life
  // of the program, and passes it to each new client's constructor.
  automation::ClassRegistry::instance().add({std::string(client.prog_id), std::string(client.class_id), [&client] {
                                               return std::make_shared<directory_client::DirectoryWebService>(client);
                                             }});
}

}  // namespace dovetrace::viewer
