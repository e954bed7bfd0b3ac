#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace dovetrace::glimmet {
class UserControl1;
}

namespace dovetrace::viewer {

class ResultsTree;

// The viewer's map of the highlighted record: the map command fetches the picture's address from the
// map service and lets the picture control download it while the progress bar runs for five seconds,
// then shows the map where the advertisement pane stands; a click on the map zooms it over the tree
// and the details, and the next click brings it back.
class MapPanel {
 public:
  // The window's controls the panel moves, shows and hides. `map` and `advertisement` share a place.
  struct Controls {
    glimmet::UserControl1* map;
    QWidget* advertisement;  // WebBrowser1
    ResultsTree* tree;
    QWidget* details;        // fraRolvane
    QWidget* search_button;  // cmdSearch
  };
  // The window's progress bar, whose value moves in fractions.
  struct Progress {
    std::function<double()> value;
    std::function<void(double)> set_value;
    std::function<void(bool)> set_visible;
  };

  // Map places in twips; the map is zoomed exactly when its top is kZoomedTop.
  static constexpr int kSmallTop = 2550, kSmallWidth = 4515, kSmallHeight = 3795;
  static constexpr int kZoomedLeft = 50, kZoomedTop = 380, kZoomedWidth = 9255, kZoomedHeight = 5895;
  static constexpr int kResultsLayoutLeft = 4650, kSearchLayoutLeft = 60;

  MapPanel(Controls controls, Progress progress);

  // The map command ("kGetMap", "&Display Map").
  void display_map();
  // The map's click.
  void toggle_zoom();

 private:
  [[nodiscard]] bool search_layout() const;

  Controls controls_;
  Progress progress_;
};

}  // namespace dovetrace::viewer
