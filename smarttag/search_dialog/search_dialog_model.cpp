/*
 * Builds the dialog's list, keeps the selection and, on whichever of search, cancel or close comes
 * first, writes the outcome into the shared SearchDialogValues; `finished_` makes every later
 * ending do nothing. ScriptedSearchDialog queues answers and replays one on a fresh model at each
 * showing, so the values are written exactly as a user's clicks would write them.
 */
#include "smarttag/search_dialog/search_dialog_model.h"

#include <algorithm>
#include <stdexcept>

#include "records/regions.h"

namespace dovetrace::smarttag {

SearchDialogModel::SearchDialogModel(SearchDialogValues& values) : values_(values) {
  const auto& regions = records::state_picker_entries();
  // Two more than the regions, for "Select a state" and "All States" in front.
  entries_.reserve(regions.size() + 2);
  entries_.emplace_back("Select a state");
  entries_.emplace_back("All States");
  entries_.insert(entries_.end(), regions.begin(), regions.end());
}

void SearchDialogModel::select(int index) {
  // Anything outside [0, size) becomes kNoSelection (-1), which search() handles like the leading
  // entries.
  selected_ = index >= 0 && index < static_cast<int>(entries_.size()) ? index : kNoSelection;
}

void SearchDialogModel::search() {
  if (finished_) return;
  finished_ = true;
  // The two leading entries stand for "no particular region"; a region entry ends in its code.
  if (selected_ < 2) {
    values_.gSearchState.clear();
    return;
  }
  const std::string& entry = entries_[static_cast<std::size_t>(selected_)];
  // The last two characters, e.g. "Quebec - QC" gives "QC"; an entry shorter than two characters
  // is taken whole.
  std::string code = entry.substr(entry.size() >= 2 ? entry.size() - 2 : 0);
  // ASCII letters only, so "qc" becomes "QC"; other bytes stay as they are.
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  values_.gSearchState = code;
}

void SearchDialogModel::cancel() {
  if (finished_) return;
  finished_ = true;
  // gSearchState is left as it was; only the cancelled flag changes.
  values_.gSearchCancelled = true;
}

void SearchDialogModel::close() { cancel(); }

void ScriptedSearchDialog::answer_search(int entry_index) { answers_.push_back({Action::Search, entry_index}); }

void ScriptedSearchDialog::answer_search(std::string_view entry_text) {
  SearchDialogValues scratch;  // a model only to read its list; it never ends, so this stays untouched
  const SearchDialogModel model(scratch);
  const auto& entries = model.entries();
  // Exact, case-sensitive comparison with the whole entry; the index counts the two leading
  // entries, so "All States" gives 1.
  const auto found = std::find(entries.begin(), entries.end(), entry_text);
  if (found == entries.end())
    throw std::invalid_argument("the search dialog has no entry \"" + std::string(entry_text) + "\"");
  answer_search(static_cast<int>(found - entries.begin()));
}

void ScriptedSearchDialog::answer_cancel() { answers_.push_back({Action::Cancel, 0}); }

void ScriptedSearchDialog::answer_close() { answers_.push_back({Action::Close, 0}); }

void ScriptedSearchDialog::show(const std::string& caption) {
  captions_.push_back(caption);
  // Default values, so each showing writes into search_dialog_values().
  SearchDialogModel model;
  // next_ stops advancing once the script runs out; the default answer selects "Select a state",
  // which search() turns into an empty gSearchState.
  const Answer answer = next_ < answers_.size() ? answers_[next_++] : Answer{Action::Search, 0};
  switch (answer.action) {
    case Action::Search:
      model.select(answer.entry);
      model.search();
      break;
    case Action::Cancel: model.cancel(); break;
    case Action::Close: model.close(); break;
  }
}

}  // namespace dovetrace::smarttag
