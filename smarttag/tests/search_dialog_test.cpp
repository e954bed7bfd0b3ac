/*
 * Tests the toolkit-free SearchDialogModel and the scripted search-dialog port. The model lists
 * two fixed entries followed by every region. It writes the code of the selection, or a cancel,
 * into the SearchDialogValues it was given when Search, Cancel or the close box ends it. The
 * scripted dialog answers successive show() calls from its queued answers and records each
 * caption. The port tests reset the global values around each test, because search_dialog_values()
 * is shared state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "records/regions.h"
#include "smarttag/search_dialog/search_dialog_model.h"
#include "smarttag/verb_context.h"

namespace dovetrace::smarttag {
namespace {

// The regions come from records::state_picker_entries(), so the model's list follows that table in
// order.
TEST(SearchDialogModel, ListsTheTwoLeadingEntriesThenEveryRegionWithTheFirstSelected) {
  SearchDialogValues values;
  const SearchDialogModel model(values);
  const auto& regions = records::state_picker_entries();
  ASSERT_EQ(model.entries().size(), regions.size() + 2);
  EXPECT_EQ(model.entries()[0], "Select a state");
  EXPECT_EQ(model.entries()[1], "All States");
  for (std::size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(model.entries()[i + 2], regions[i]) << i;
  EXPECT_EQ(model.selected(), 0);
}

// Returns entries().size() for an entry that is not in the list, which is a position past its end.
int index_of(const SearchDialogModel& model, std::string_view entry) {
  const auto& entries = model.entries();
  return static_cast<int>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
}

TEST(SearchDialogModel, EachWayOfEndingWritesTheSharedValues) {
  using Act = std::function<void(SearchDialogModel&)>;
  // The entry is held as a string_view; every call passes a literal, which outlives the case
  // table.
  const auto pick = [](std::string_view entry) {
    return [entry](SearchDialogModel& m) { m.select(index_of(m, entry)); };
  };
  const Act search = [](SearchDialogModel& m) { m.search(); };
  const Act cancel = [](SearchDialogModel& m) { m.cancel(); };
  const Act close = [](SearchDialogModel& m) { m.close(); };
  // Plain values rather than SearchDialogValues: destroying a table of cases that hold strings,
  // g++ 12 at -O3 falsely warns that the last one may be uninitialized (-Wmaybe-uninitialized).
  struct Values {
    const char* gSearchState;
    bool gSearchCancelled;
  };
  struct Case {
    const char* name;
    Values before;
    std::vector<Act> acts;
    Values after;
  };
  // Each case starts from `before` and applies its acts in order. The cases that start from "ON"
  // show that Search overwrites a stale code, even with an empty one. They also show that -1, a
  // position past the list, and entry 0 all select nothing. After Cancel, or after Search followed
  // by close, a later act changes nothing.
  const Case cases[] = {
      {"Search without changing the list", {"", false}, {search}, {"", false}},
      {"a province gives its code", {"", false}, {pick("Quebec - QC"), search}, {"QC", false}},
      {"a state gives its code", {"", false}, {pick("Wyoming - WY"), search}, {"WY", false}},
      {"All States gives no code", {"ON", false}, {pick("All States"), search}, {"", false}},
      {"Select a state gives no code", {"ON", false}, {pick("Quebec - QC"), [](auto& m) { m.select(0); }, search},
       {"", false}},
      {"nothing selected gives no code", {"ON", false}, {[](auto& m) { m.select(-1); }, search}, {"", false}},
      {"a position past the list selects nothing", {"ON", false}, {[](auto& m) { m.select(65); }, search},
       {"", false}},
      {"Cancel only marks the cancel", {"", false}, {pick("Quebec - QC"), cancel}, {"", true}},
      {"the close box cancels whatever was selected", {"", false}, {pick("Ontario - ON"), close}, {"", true}},
      {"the window closing after Search is no cancel", {"", false}, {pick("Ontario - ON"), search, close},
       {"ON", false}},
      {"a button after Cancel changes nothing more", {"", false}, {cancel, search}, {"", true}},
  };
  for (const auto& c : cases) {
    // The values are copied into a SearchDialogValues the model writes through; `values` must
    // outlive `model`.
    SearchDialogValues values{c.before.gSearchState, c.before.gSearchCancelled};
    SearchDialogModel model(values);
    for (const auto& act : c.acts) act(model);
    EXPECT_EQ(values.gSearchState, c.after.gSearchState) << c.name;
    EXPECT_EQ(values.gSearchCancelled, c.after.gSearchCancelled) << c.name;
    // Every case ends with Search, Cancel or close, and each of these finishes the model.
    EXPECT_TRUE(model.finished()) << c.name;
  }
}

class SearchDialogPortTest : public ::testing::Test {
 protected:
  void SetUp() override { search_dialog_values() = {"", false}; }
  void TearDown() override { search_dialog_values() = {"", false}; }
};

// The script queues four answers. answer_search(1) selects by position, here "All States". The
// fifth show finds the script used up and answers Search on the first entry, which gives no code.
TEST_F(SearchDialogPortTest, ScriptedDialogAnswersInOrderAndRecordsCaptions) {
  ScriptedSearchDialog dialog;
  dialog.answer_search("Quebec - QC");
  dialog.answer_cancel();
  dialog.answer_close();
  dialog.answer_search(1);
  const ScopedSearchDialog installed(dialog);
  auto& values = search_dialog_values();

  struct Step {
    const char* caption;
    SearchDialogValues after;
  };
  const Step steps[] = {
      {"Dovetrace - Contact Info", {"QC", false}},
      {"Dovetrace - Business Info", {"", true}},
      {"Dovetrace - Contact Info", {"", true}},
      {"Dovetrace - Contact Info", {"", false}},  // All States
      {"Dovetrace - Contact Info", {"", false}},  // script used up: Search on the first entry
  };
  for (const auto& step : steps) {
    // Clearing before each show keeps a stale code or cancel from one step out of the next step's
    // check.
    values = {"", false};  // as the verbs clear them before showing the dialog
    search_dialog().show(step.caption);
    EXPECT_EQ(values, step.after) << step.caption << " #" << dialog.captions().size();
  }
  // A caption is recorded for every show, including the one that found no answer left.
  ASSERT_EQ(dialog.captions().size(), std::size(steps));
  EXPECT_EQ(dialog.captions()[1], "Dovetrace - Business Info");
  EXPECT_EQ(dialog.unused_answers(), 0u);
}

TEST_F(SearchDialogPortTest, UnknownScriptedEntryIsRefused) {
  ScriptedSearchDialog dialog;
  // An entry that is not an exact list text, here one without its code, is refused when scripted,
  // and nothing is queued.
  EXPECT_THROW(dialog.answer_search("Quebec"), std::invalid_argument);
  EXPECT_EQ(dialog.unused_answers(), 0u);
}

TEST_F(SearchDialogPortTest, WithoutAnInstalledDialogTheAnswerIsSearchWithoutARegion) {
  ScriptedSearchDialog dialog;
  dialog.answer_cancel();
  {
    const ScopedSearchDialog installed(dialog);
    search_dialog().show("Dovetrace - Contact Info");
    EXPECT_TRUE(search_dialog_values().gSearchCancelled);
  }
  search_dialog_values() = {"ON", false};
  // Once `installed` has gone, search_dialog() falls back to a default that answers Search without
  // a region and clears the stale "ON". The scripted dialog is not asked again, as its single
  // caption shows.
  search_dialog().show("Dovetrace - Contact Info");  // the headless default: must not wait for anyone
  EXPECT_EQ(search_dialog_values(), (SearchDialogValues{"", false}));
  EXPECT_EQ(dialog.captions().size(), 1u);
}

}  // namespace
}  // namespace dovetrace::smarttag
