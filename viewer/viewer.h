#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/object.h"
#include "viewer/viewer_types.h"

namespace dovetrace::viewer {

// Kept for as long as the process runs: the selection type of the last ShowMultiView (read by the
// window's activation and the tree's collectors), and whether the options window was opened for it.
extern std::int32_t gSelectionType;
extern bool gOptionsShown;

// The viewer's one public class. Each method loads the window, sets it up and shows it modally,
// returning when the user has closed it. Arguments are passed by reference: ShowMultiView writes
// the collections it creates for missing ones back into the caller's arguments. Needs a
// QApplication; without one the methods show nothing.
class Viewer : public automation::Object {
 public:
  // Members ShowMultiView, ShowSearch, ShowAbout, by name or dispatch id.
  automation::Variant invoke(std::string_view member, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  automation::Variant invoke(automation::DispId id, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

  // enSelectionType, enLookupType, optional psContacts, psCompanies, sFormCaption; returns Nothing (an
  // empty object reference).
  automation::Variant ShowMultiView(std::span<automation::Variant> args);
  // enSearchType, optional sName, sState, sFormCaption; returns Empty.
  automation::Variant ShowSearch(std::span<automation::Variant> args);
  // Shows the About page of the options window; its failures reach the caller.
  automation::Variant ShowAbout();
};

// "Dovetrace - " and the caption as given when it holds more than spaces, else nothing.
[[nodiscard]] std::string caption_for(std::string_view form_caption);

// Adds the viewer ("Crestpane.Viewer", {BDE47301-...}) and its directory client to the class
// registry; calling it again is harmless.
void register_viewer_classes();

}  // namespace dovetrace::viewer
