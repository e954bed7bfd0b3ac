/*
 * Tests how the add-in places and builds its menu on an in-memory word processor's menu bar,
 * checked through the AddInTest fixture's helpers: save and setting for stored settings, word for
 * a fresh host, connect to attach the add-in, and captions to render a bar as text. The pure
 * placement function menu_target and the setting parser setting_number are checked on tables of
 * cases. Connect-level tests then check the built bar, the MenuIndex saved back, the buttons per
 * host version, removal on quit, how errors during building are handled, and creation of the
 * company dictionary.
 */
#include <gtest/gtest.h>

#include "addin/tests/add_in_fixture.h"
#include "platform/automation/error.h"
#include "smarttag/company_dictionary.h"

namespace dovetrace::addin {
namespace {

using hosts::memory::MenuControl;
using hosts::memory::MemoryApplication;
using hosts::memory::standard_menu_bar;

// Any character other than 'v' counts as hidden, so "hhv" gives {false, false, true}.
std::vector<bool> bar(std::string_view pattern) {  // 'v' visible, 'h' hidden
  std::vector<bool> visible;
  for (char c : pattern) visible.push_back(c == 'v');
  return visible;
}

// Each case gives MenuPos (nullopt when it is not a number), the visibility of each control on the
// bar, and the menu's current index, against the expected target. With all ten visible and MenuPos
// 8, a menu already at the end gives 8 but one at index 3 gives 9. Two hidden controls at the
// start give 10 for a menu after the target and 12 for one before it.
TEST(MenuPlacement, HiddenControlsAndTheMenusOwnPlaceShiftTheTarget) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> menu_pos;
    const char* bar;
    std::int64_t menu_position;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"all visible, menu at the end", 8, "vvvvvvvvvv", 10, 8},
      {"all visible, menu before the target", 8, "vvvvvvvvvv", 3, 9},
      {"menu standing on the target", 8, "vvvvvvvvvv", 8, 9},
      {"hidden run at the start, menu after the target: one per hidden control", 8, "hhvvvvvvvvv", 11, 10},
      {"hidden run at the start, menu before the target: two per hidden control", 8, "hhvvvvvvvvv", 3, 12},
      {"hidden run in the middle", 8, "vvvhvvvvvv", 10, 9},
      {"hidden run at the end, past the target, counts for nothing", 8, "vvvvvvvvhh", 3, 9},
      {"hidden run at the end reached by the walk runs past the bar", 9, "vvvvvvvvhh", 3, 11},
      {"two hidden runs", 5, "vhvhhvvvvv", 10, 8},
      {"MenuPos beyond the count: the end", 20, "vvvvv", 5, 6},
      {"MenuPos equal to the count: one before it", 10, "vvvvvvvvvv", 10, 9},
      {"MenuPos 1", 1, "vvvvvvvvvv", 10, 1},
      {"MenuPos below 1: the start", -3, "vvvvvvvvvv", 10, 1},
      {"not a number: before 8", std::nullopt, "hhhhvvvvvv", 10, 8},
      {"not a number on a short bar: the end", std::nullopt, "vvvv", 4, 5},
  };
  // The streamed name labels a failing case, since all cases share this one assertion.
  for (const auto& c : cases) EXPECT_EQ(menu_target(c.menu_pos, bar(c.bar), c.menu_position), c.expected) << c.name;

  // Surrounding spaces are ignored and fractions are rounded.
  EXPECT_EQ(setting_number(" 7.5 "), 8);
  EXPECT_EQ(setting_number("8.5"), 8);  // halves to even, as the host's conversions do
  // A huge value is capped at 1'000'000'000 rather than overflowing.
  EXPECT_EQ(setting_number("1e300"), 1'000'000'000);
  for (const char* not_a_number : {"", "abc", "8th"}) EXPECT_EQ(setting_number(not_a_number), std::nullopt) << not_a_number;
}

// Takes controls by value, so the caller's vector is left as it was; more goes at the front when
// at_start, otherwise at the end.
std::vector<MenuControl> with(std::vector<MenuControl> controls, const std::vector<MenuControl>& more, bool at_start = false) {
  controls.insert(at_start ? controls.begin() : controls.end(), more.begin(), more.end());
  return controls;
}

TEST_F(AddInTest, MenuIsBuiltWhereTheSettingsSay) {
  // Both bars add a hidden control, which captions marks with "(h)": one after the standard
  // controls, one before them.
  const std::vector<MenuControl> old_menu_at_end = with(standard_menu_bar(), {{"&Old Lookup", false}});
  const std::vector<MenuControl> hidden_first = with(standard_menu_bar(), {{"Work", false}}, true);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    std::vector<MenuControl> menu_bar;
    std::string expected_bar;
    std::string menu_index;
  };
  // The standard captions up to T&able; each expected bar appends what must follow.
  const std::string standard = "&File &Edit &View &Insert F&ormat &Tools T&able";
  // The settings are saved before connecting; menu_index is the MenuIndex stored afterwards. On a
  // first start the menu lands eighth and "8" is saved, but a hidden "Work" in front also counts,
  // so the same place saves "9".
  const Case cases[] = {
      {"first start: a new menu, eighth", {}, standard_menu_bar(), standard + " &Dovetrace &Window &Help", "8"},
      {"a renamed menu", {{"MenuName", "&Contacts"}}, standard_menu_bar(), standard + " &Contacts &Window &Help", "8"},
      {"an earlier menu is taken over when MenuIndex is set",
       {{"MenuIndex", "3"}, {"OldMenuName", "&Old Lookup"}}, old_menu_at_end, standard + " &Dovetrace &Window &Help",
       "10"},
      {"an earlier menu is left alone on a first start", {{"OldMenuName", "&Old Lookup"}}, old_menu_at_end,
       standard + " &Dovetrace &Window &Help &Old Lookup(h)", "8"},
      {"a menu of the same caption is taken over", {{"MenuIndex", "2"}},
       with(standard_menu_bar(), {{"&Dovetrace", false}}), standard + " &Dovetrace &Window &Help", "10"},
      {"hidden controls count", {}, hidden_first, "Work(h) " + standard + " &Dovetrace &Window &Help", "9"},
      {"MenuPos not a number: before position 8", {{"MenuPos", "abc"}}, hidden_first,
       "Work(h) &File &Edit &View &Insert F&ormat &Tools &Dovetrace T&able &Window &Help", "8"},
      {"MenuPos past the end", {{"MenuPos", "99"}}, standard_menu_bar(), standard + " &Window &Help &Dovetrace", "10"},
      {"a short bar", {{"MenuPos", "x"}}, {{"&File"}, {"&Help"}}, "&File &Help &Dovetrace", "3"},
  };
  for (const auto& c : cases) {
    // Clearing all four keys first keeps one case's saved MenuIndex from steering the next case's
    // placement.
    for (const char* key : {"MenuName", "MenuIndex", "OldMenuName", "MenuPos"})
      settings::DeleteSetting(settings::kApplication, "Dovetrace", key);
    for (const auto& [key, value] : c.settings) save(key, value);
    const auto app = word(c.menu_bar);
    connect(app);
    EXPECT_EQ(captions(app->command_bars()->menu_bar()), c.expected_bar) << c.name;
    EXPECT_EQ(setting("MenuIndex"), c.menu_index) << c.name;
    // However the menu was placed or taken over, it is found by its tag-like name, is visible and
    // holds the five commands.
    const auto menu = app->CommandBars()->ActiveMenuBar()->FindControl("Dovetrace");
    ASSERT_NE(menu, nullptr) << c.name;
    EXPECT_TRUE(menu->Visible()) << c.name;
    EXPECT_EQ(menu->Controls()->Count(), 5) << c.name;
  }
}

// "9.0" is the only version whose menu lacks Tag As Company; the other buttons and their
// properties are the same in all three.
TEST_F(AddInTest, ButtonsAreTemporaryRoutedToTheAddInAndWithoutTagAsCompanyInWord2000) {
  for (const std::string version : {"11.0", "10.0", "9.0"}) {
    const auto app = word(standard_menu_bar(), "", version);
    connect(app);
    // Index 7 is the eighth control, where a first start puts the menu.
    const auto menu = app->command_bars()->menu_bar()[7];
    ASSERT_EQ(menu.caption, "&Dovetrace");
    EXPECT_EQ(menu.tag, "Dovetrace");
    // The menu itself stays while each of its buttons is temporary.
    EXPECT_FALSE(menu.temporary);
    std::vector<std::string> buttons;
    for (const auto& b : menu.controls) {
      // A " |" suffix records that the button begins a group, so group separators are part of the
      // compared list.
      buttons.push_back(b.caption + (app->command_bars()->find_by_caption(b.caption)->BeginGroup() ? " |" : ""));
      EXPECT_EQ(b.type, hosts::word::MsoControlType::msoControlButton);
      EXPECT_EQ(b.tag, "Menuvane");
      EXPECT_TRUE(b.temporary);
      const auto button = app->command_bars()->find_by_caption(b.caption);
      EXPECT_EQ(button->Style(), 3);
      EXPECT_EQ(button->OnAction(), "!<Menuvane.AddInDesigner1>");
    }
    std::vector<std::string> expected = {"&Residential Search", "&Business Search", "Tag As &Company |",
                                         "Check for Online &Updates |", "&About Quorvel Dovetrace |"};
    // Drops "Tag As &Company |" for version 9.0.
    if (version == "9.0") expected.erase(expected.begin() + 2);
    EXPECT_EQ(buttons, expected) << version;
    // The add-in keeps the last button built, About, as its event source, and records the host
    // both in itself and in the module state.
    ASSERT_NE(add_in_->p_mctlBtnEvents(), nullptr);
    EXPECT_EQ(add_in_->p_mctlBtnEvents()->Caption(), "&About Quorvel Dovetrace");
    EXPECT_EQ(add_in_->p_mApp(), app);
    EXPECT_EQ(module_state().application, app);
  }
}

// The menu is removed on quit before the normal template is saved, so the saved bar is the
// standard one; one save and no messages.
TEST_F(AddInTest, QuitRemovesTheMenuAndSavesTheNormalTemplateWithoutIt) {
  const auto app = word();
  connect(app);
  connect(app);  // connecting again replaces the menu, it does not add a second one
  EXPECT_EQ(captions(app->command_bars()->menu_bar()), "&File &Edit &View &Insert F&ormat &Tools T&able &Dovetrace &Window &Help");
  EXPECT_FALSE(app->Visible());

  app->quit();
  EXPECT_EQ(captions(app->command_bars()->menu_bar()), captions(standard_menu_bar()));
  EXPECT_EQ(app->normal_template()->saves(), 1);
  EXPECT_EQ(captions(app->normal_template()->saved_menu_bar()), captions(standard_menu_bar()));
  EXPECT_TRUE(ui_.messages().empty());

  const auto from_command_line = word();
  // A command-line connection makes the host visible, unlike the default connection above.
  connect(from_command_line, AddInDesigner1::kConnectModeCommandLine);
  EXPECT_TRUE(from_command_line->Visible());
}

// A word processor whose Version fails with the given error number.
class FailingVersion : public MemoryApplication {
 public:
  // The host has an empty document; every Version call throws an automation error with the given
  // number.
  explicit FailingVersion(std::int32_t number)
      : MemoryApplication("Microsoft Word", hosts::memory::MemoryDocument::create("")), number_(number) {}
  std::string Version() override { throw automation::AutomationError(number_, "Word", "Version failed"); }

 private:
  std::int32_t number_;
};

// Error 9 only skips the step that failed, so all five commands are still built; error 5 stops
// building after the menu exists, leaving no event button and no message.
TEST_F(AddInTest, SubscriptOutOfRangeSkipsAStepAnyOtherErrorEndsTheBuilding) {
  const auto skipped = std::make_shared<FailingVersion>(9);
  connect(skipped);
  EXPECT_EQ(skipped->CommandBars()->ActiveMenuBar()->FindControl("Dovetrace")->Controls()->Count(), 5);

  const auto ended = std::make_shared<FailingVersion>(5);
  connect(ended);
  EXPECT_EQ(add_in_->p_mctlBtnEvents(), nullptr);
  // The menu built before the failure stays, without its commands; nothing is shown.
  EXPECT_EQ(ended->CommandBars()->ActiveMenuBar()->FindControl("Dovetrace")->Controls()->Count(), 0);
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(AddInTest, ConnectionCreatesAMissingDictionaryAndLeavesAnExistingOne) {
  // With or without a trailing separator, CommonPath names the folder that receives
  // CompanyDictionary.xml holding the first dictionary.
  for (const std::string folder : {"with-slash/", "without-slash"}) {
    save("CommonPath", (dictionary_dir_.path() / folder).string());
    connect(word());
    EXPECT_EQ(testing::read_file(dictionary_dir_.path() / folder / "CompanyDictionary.xml"),
              smarttag::kFirstDictionary)
        << folder;
  }
  save("CommonPath", dictionary_dir_.path().string());
  const std::string own = "<?xml version=\"1.0\"?><Companies><Company>Mine</Company></Companies>";
  // An existing dictionary must come through a connection byte for byte.
  dictionary_dir_.write("CompanyDictionary.xml", own);
  connect(word());
  EXPECT_EQ(testing::read_file(dictionary()), own);
}

}  // namespace
}  // namespace dovetrace::addin
