#pragma once

#include <array>
#include <string_view>

#include "platform/forms/twips.h"

// Where frmViewer's controls sit, in twips. The panes and the five address rows move between the
// results layout and the search layout; everything else stays where it was designed.
namespace dovetrace::viewer::layout {

using forms::TwipsRect;

inline constexpr int kClientWidth = 9120;
inline constexpr int kClientHeight = 8280;

// The cool bar across the top: the Action button band, the toolbar, and the progress bar at its end.
inline constexpr TwipsRect kCoolBar{0, 0, kClientWidth, 570};
inline constexpr TwipsRect kActionButton{60, 75, 1200, 420};
inline constexpr TwipsRect kToolbar{1320, 45, 5640, 480};
inline constexpr TwipsRect kProgressBar{7080, 165, 1950, 240};

// Pane sizes; their left edges belong to the layouts below.
inline constexpr int kPaneTop = 630;
inline constexpr int kTreeWidth = 4500;
inline constexpr int kTreeHeight = 6600;
inline constexpr int kFrameWidth = 4410;
inline constexpr int kFrameHeight = 2520;
inline constexpr int kButtonRowTop = kPaneTop + kFrameHeight + 90;  // below the frame
inline constexpr int kAdvertTop = kButtonRowTop + 465;
inline constexpr int kAdvertHeight = kPaneTop + kTreeHeight - kAdvertTop;
inline constexpr TwipsRect kBanner{0, kPaneTop + kTreeHeight + 60, kClientWidth, kClientHeight - (kPaneTop + kTreeHeight + 60)};

// Hover buttons under the frame: Search, Clear and Back under the search form (left), More Info
// under the detail frame (right). Each has its caption label laid over it.
inline constexpr TwipsRect kSearchButton{120, kButtonRowTop, 1320, 375};
inline constexpr TwipsRect kClearButton{1530, kButtonRowTop, 1320, 375};
inline constexpr TwipsRect kBackButton{2940, kButtonRowTop, 1320, 375};
inline constexpr TwipsRect kMoreInfoButton{4710, kButtonRowTop, 1320, 375};

// Inside the frame: the name and company rows (shown only by the search form) and the country row,
// which no layout moves.
inline constexpr TwipsRect kFirstNameLabel{120, 270, 840, 195};
inline constexpr TwipsRect kFirstNameBox{960, 240, 1250, 285};
inline constexpr TwipsRect kLastNameLabel{2280, 270, 900, 195};
inline constexpr TwipsRect kLastNameBox{3180, 240, 1065, 285};
inline constexpr TwipsRect kCompanyLabel{120, 270, 840, 195};
inline constexpr TwipsRect kCompanyBox{960, 240, 3285, 285};
inline constexpr TwipsRect kCountryLabel{210, 2070, 840, 195};
inline constexpr TwipsRect kCountryBox{1110, 2040, 3045, 285};
inline constexpr int kLabelWidth = 840;
inline constexpr int kLabelHeight = 195;
inline constexpr int kBoxHeight = 285;

// The state picker's arrow beside the state field, placed from the field when shown.
inline constexpr int kDropDownWidth = 240;
inline constexpr int kStateListWidth = 2400;
inline constexpr int kStateListHeight = 2700;

// One address row: the label's left and top, the box's left, top and width.
struct FieldPlace {
  int label_left, label_top, box_left, box_top, box_width;
};
// Street, City, State/Prov, Postal/Zip, Phone.
using FieldPlaces = std::array<FieldPlace, 5>;

struct Layout {
  int tree_left;
  int panes_left;  // fraRolvane, ucGlimmet, WebBrowser1 and imgMap
  FieldPlaces fields;
};

inline constexpr Layout kResultsLayout{0,
                                       4650,
                                       {{{210, 330, 1110, 300, 3045},
                                         {210, 780, 1110, 750, 3045},
                                         {210, 1200, 1110, 1170, 855},
                                         {2160, 1200, 3090, 1170, 1065},
                                         {210, 1620, 1110, 1590, 1590}}}};
inline constexpr Layout kSearchLayout{4550,
                                      60,
                                      {{{120, 630, 960, 600, 3285},
                                        {120, 990, 960, 960, 1250},
                                        {2340, 990, 3260, 960, 745},
                                        {120, 1350, 960, 1320, 1000},
                                        {2100, 1350, 2700, 1320, 1545}}}};

}  // namespace dovetrace::viewer::layout
