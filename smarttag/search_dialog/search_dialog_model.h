#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/twips.h"
#include "smarttag/verb_context.h"

namespace dovetrace::smarttag {

// Where a control of the search dialog sits, in twips (the unit the dialog was designed in).
using forms::TwipsRect;
using forms::pixels_of_twips;

// The dialog as designed: captions, client area and the place of each control.
namespace search_dialog_layout {
inline constexpr std::string_view kDefaultCaption = "Dovetrace - Contact Info";
inline constexpr int kClientWidth = 3300;
inline constexpr int kClientHeight = 1410;

inline constexpr std::string_view lblStateOrProvince = "lblStateOrProvince";
inline constexpr std::string_view kPrompt = "Please specify a state/province to search:";
inline constexpr TwipsRect kPromptRect{150, 150, 2985, 195};

inline constexpr std::string_view cboStateOrProvince = "cboStateOrProvince";
inline constexpr TwipsRect kRegionListRect{150, 450, 3015, 315};

inline constexpr std::string_view cmdSearch = "cmdSearch";
inline constexpr std::string_view kSearchCaption = "&Search";
inline constexpr TwipsRect kSearchRect{150, 900, 1245, 375};

inline constexpr std::string_view cmdCancel = "cmdCancel";
inline constexpr std::string_view kCancelCaption = "&Cancel";
inline constexpr TwipsRect kCancelRect{1920, 900, 1245, 375};
}  // namespace search_dialog_layout

// What the contact search dialog does, without a window: the region list, the selection, and what
// each way of ending the dialog writes into the values the verbs read. A view (the Qt window, the
// scripted stand-in) shows it and forwards the user's actions. One model serves one showing.
class SearchDialogModel {
 public:
  static constexpr int kNoSelection = -1;

  // Fills the list ("Select a state", "All States", then every region entry) and selects the first.
  explicit SearchDialogModel(SearchDialogValues& values = search_dialog_values());

  [[nodiscard]] const std::vector<std::string>& entries() const { return entries_; }
  [[nodiscard]] int selected() const { return selected_; }
  // An index outside the list leaves nothing selected.
  void select(int index);

  // The three ways the dialog ends. Only the first one counts: the window closing after a button
  // has done its work is not the user closing it.
  void search();  // the chosen region's code, or "" for the two leading entries or no selection
  void cancel();
  void close();  // closed any other way (close box, Escape, session end): counts as cancelling

  [[nodiscard]] bool finished() const { return finished_; }

 private:
  SearchDialogValues& values_;
  std::vector<std::string> entries_;
  int selected_ = 0;
  bool finished_ = false;
};

// A dialog that answers from a script instead of a user, for tests and unattended runs. Each
// showing takes the next answer; once the script is used up it answers as Search on the first entry.
class ScriptedSearchDialog : public SearchDialogPort {
 public:
  // Search with the entry at that position (0 is "Select a state", 1 "All States").
  void answer_search(int entry_index = 0);
  // Search with the entry of that text, e.g. "Quebec - QC"; throws std::invalid_argument when the
  // list holds no such entry.
  void answer_search(std::string_view entry_text);
  void answer_cancel();
  void answer_close();

  void show(const std::string& caption) override;

  // The caption of every showing, in order.
  [[nodiscard]] const std::vector<std::string>& captions() const { return captions_; }
  [[nodiscard]] std::size_t unused_answers() const { return answers_.size() - next_; }

 private:
  enum class Action { Search, Cancel, Close };
  struct Answer {
    Action action;
    int entry;
  };
  std::vector<Answer> answers_;
  std::size_t next_ = 0;
  std::vector<std::string> captions_;
};

}  // namespace dovetrace::smarttag
