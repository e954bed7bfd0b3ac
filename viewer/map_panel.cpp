/*
 * Runs the viewer window's map pane through the controls and progress callbacks it is given at
 * construction. display_map asks the map service for an address for the highlighted record and
 * hands that address to the picture control. It then keeps the event loop running for a fixed wait
 * while moving the progress bar, and finally shows the map in the advertisement's place.
 * toggle_zoom runs on every click on the map and switches it between a small place and a large one
 * that covers the tree and the details frame. Positions are kept in twips and are turned into
 * pixels only when a widget is moved.
 */
#include "viewer/map_panel.h"

#include <QWidget>
#include <algorithm>
#include <string>

#include "picturecontrol/user_control.h"
#include "platform/automation/resume_next.h"
#include "platform/forms/twips.h"
#include "platform/time/clock.h"
#include "platform/ui/ui.h"
#include "records/text_rules.h"
#include "service/map/map_lookup.h"
#include "viewer/results_tree.h"
#include "viewer/viewer_commands.h"

namespace dovetrace::viewer {
namespace {

using automation::run_step;
using forms::pixels_of_twips;

constexpr std::string_view kTitle = "Dovetrace";
// The download gets this long before the map is shown, whether or not its picture has come.
constexpr std::chrono::seconds kMapWait{5};
// Added to the progress value on each pass of the wait loop, so the bar creeps forward. A step
// that would pass kProgressMaximum is skipped.
constexpr double kWaitStep = 40.0 / 30000.0;
constexpr double kProgressMaximum = 100;

void set_geometry(QWidget& widget, int left, int top, int width, int height) {
  widget.setGeometry(pixels_of_twips(left), pixels_of_twips(top), pixels_of_twips(width), pixels_of_twips(height));
}

}  // namespace

MapPanel::MapPanel(Controls controls, Progress progress) : controls_(controls), progress_(std::move(progress)) {
  controls_.map->setToolTip("Click to Zoom in...");
  controls_.map->on_all_mouse_click = [this] { toggle_zoom(); };
}

// True when the tree's left edge lies right of 50 twips. In that case the small map goes back to
// kSearchLayoutLeft, and the search button is hidden and shown along with the zoom.
bool MapPanel::search_layout() const { return controls_.tree->x() > pixels_of_twips(50); }

void MapPanel::display_map() {
  auto& user = ui::current();
  run_step([&] { user.set_mouse_pointer(ui::MousePointer::Hourglass); });
  const ResultsTree& tree = *controls_.tree;
  if (!anything_chosen(tree)) {
    run_step([&] {
      user.message_box("You must highlight the contact you want to view a map for.", kTitle, ui::Icon::Information,
                       ui::Buttons::Ok);
    });
  } else {
    run_step([&] {
      progress_.set_value(5);
      progress_.set_visible(true);
    });
    // Only the highlighted record gets a map; ticked ones never do.
    if (const ResultsNode* selected = tree.selected_node()) {
      const map::ProgressBar bar{[this] { return static_cast<float>(progress_.value()); },
                                 [this](float value) { progress_.set_value(value); }};
      std::string address;
      run_step([&] {
        // The node's kind must match a loaded current record. Otherwise the address stays empty
        // and the user is told that no map data exists.
        if (selected->is_contact() && tree.current_contact())
          address = map::GetContactMapURL(*tree.current_contact(), bar);
        else if (selected->is_company() && tree.current_company())
          address = map::GetCompanyMapURL(*tree.current_company(), bar);
      });
      // An address made only of spaces counts as none.
      if (records::trim_spaces(address).empty()) {
        run_step([&] {
          user.message_box("Map Data Not Available", kTitle, ui::Icon::Information, ui::Buttons::Ok);
        });
      } else {
        run_step([&] { controls_.map->SetPictureFromURL(address); });
        // The window keeps working while the picture comes: the user may click anything meanwhile.
        auto& clock = time::current();
        const auto end = clock.now() + kMapWait;
        // Bounded by the clock, not by the download: pump lets other events run, so the wait
        // always lasts kMapWait.
        while (clock.now() < end) {
          clock.pump();
          run_step([&] {
            const double next = progress_.value() + kWaitStep;
            if (next <= kProgressMaximum) progress_.set_value(next);
          });
        }
        // The map is shown even if its picture never arrived; then the advertisement that shares
        // its place is hidden.
        run_step([&] { controls_.map->show(); });
        run_step([&] { controls_.advertisement->hide(); });
      }
    }
    run_step([&] { progress_.set_visible(false); });
  }
  run_step([&] { user.set_mouse_pointer(ui::MousePointer::Default); });
}

void MapPanel::toggle_zoom() {
  QWidget& map = *controls_.map;
  const bool search = search_layout();
  // Only a top exactly at kZoomedTop counts as zoomed; a map at any other height is zoomed by this
  // click.
  if (map.y() == pixels_of_twips(kZoomedTop)) {
    const int left = search ? kSearchLayoutLeft : kResultsLayoutLeft;
    automation::resume_next(
        [&] { set_geometry(map, left, kSmallTop, kSmallWidth, kSmallHeight); },
        [&] { controls_.advertisement->move(pixels_of_twips(left), controls_.advertisement->y()); },
        [&] {
          if (search) controls_.search_button->show();
        },
        [&] { controls_.details->show(); }, [&] { controls_.tree->show(); },
        [&] { map.setToolTip("Click to Zoom in..."); });
  } else {
    automation::resume_next(
        [&] {
          // Each step runs on its own, so a failure in one still lets the rest hide the panes and
          // raise the map above its siblings.
          if (search) controls_.search_button->hide();
        },
        [&] { set_geometry(map, kZoomedLeft, kZoomedTop, kZoomedWidth, kZoomedHeight); },
        [&] { controls_.details->hide(); }, [&] { controls_.tree->hide(); },
        [&] { map.setToolTip("Click to Zoom out..."); }, [&] { map.raise(); });
  }
}

}  // namespace dovetrace::viewer
