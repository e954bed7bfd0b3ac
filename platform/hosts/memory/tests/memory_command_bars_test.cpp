/*
 * Checks the in-memory command bars and, through them, the word objects. Moving and deleting
 * controls renumbers every position after them, hidden ones included, and clicks reach every
 * button that shares a Tag. Save and quit drop temporary controls, and the scripting object model
 * reaches the same host state by name. The two helpers turn a bar into a caption string and back,
 * with "(h)" marking a hidden control.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/enumerator.h"
#include "platform/automation/error.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/word_objects.h"

namespace dovetrace::hosts::memory {
namespace {

using word::MsoControlType;

// Example: A, a hidden B and C give "A B(h) C".
std::string captions(const std::vector<MenuControl>& bar) {
  std::string out;
  for (const auto& c : bar) out += (out.empty() ? "" : " ") + c.caption + (c.visible ? "" : "(h)");
  return out;
}

std::vector<MenuControl> bar_of(std::initializer_list<const char*> captions_with_h) {
  std::vector<MenuControl> bar;
  for (std::string c : captions_with_h) {
    // "C(h)" becomes a hidden control captioned "C"; a plain caption stays visible.
    const bool hidden = c.ends_with("(h)");
    bar.push_back({hidden ? c.substr(0, c.size() - 3) : c, !hidden});
  }
  return bar;
}

TEST(MemoryCommandBars, MoveAndDeleteShiftThePositionsAfterThem) {
  struct Case {
    const char* name;
    int from;
    int before;
    const char* expected;
  };
  // Positions are 1-based and the hidden C counts. Forward: A moved from 1 to before D at 4 ends
  // just ahead of D, giving "B C(h) A D E"; Count + 1, here 6, appends at the end.
  const Case cases[] = {
      {"forward stands before the control that was at Before", 1, 4, "B C(h) A D E"},
      {"backward", 5, 2, "A E B C(h) D"},
      {"to the end with Count + 1", 2, 6, "A C(h) D E B"},
      {"before itself changes nothing", 3, 3, "A B C(h) D E"},
      {"before its neighbour changes nothing", 3, 4, "A B C(h) D E"},
  };
  for (const auto& c : cases) {
    MemoryCommandBars bars(bar_of({"A", "B", "C(h)", "D", "E"}));
    auto control = bars.ActiveMenuBar()->Controls()->Item(c.from);
    control->Move(c.before);
    EXPECT_EQ(captions(bars.menu_bar()), c.expected) << c.name;
    // The handle follows its control: after the move, its Index equals that of the control found
    // afresh by caption.
    EXPECT_EQ(control->Index(), bars.find_by_caption(control->Caption())->Index()) << c.name;
  }

  MemoryCommandBars bars(bar_of({"A", "B", "C"}));
  auto controls = bars.ActiveMenuBar()->Controls();
  // With three controls, Before runs from 1 to 4 (Count + 1), so 0 and 5 raise.
  for (int before : {0, 5}) EXPECT_THROW(controls->Item(1)->Move(before), automation::AutomationError) << before;
  auto b = controls->Item(2);
  b->Delete();
  EXPECT_EQ(captions(bars.menu_bar()), "A C");
  // The collection reads live positions, so after B is deleted position 2 is C, while the deleted
  // handle raises on any read.
  EXPECT_EQ(controls->Item(2)->Caption(), "C");
  EXPECT_THROW((void)b->Caption(), automation::AutomationError);
  try {
    (void)controls->Item(3);
    ADD_FAILURE();
  } catch (const automation::AutomationError& e) {
    // Past Count this collection raises the subscript error, not the missing-member error that
    // smart-tag collections raise.
    EXPECT_EQ(e.number(), word::kSubscriptOutOfRange);
  }
}

// Counts the clicks it hears and the captions they came from.
struct Listener : word::CommandBarButtonEvents {
  std::vector<std::string> heard;
  // ctrl is the control that was executed, not the one advised, so the caption shows which button
  // of the tag fired.
  void Click(const word::CommandBarControlPtr& ctrl, bool&) override { heard.push_back(ctrl->Caption()); }
};

TEST(MemoryCommandBars, ClicksReachEverySinkOfTheTagAndTemporaryControlsEndWithTheSession) {
  auto doc = MemoryDocument::create("");
  MemoryApplication app("Microsoft Word", doc);
  auto bars = app.CommandBars();
  // Added with no Before, the pop-up goes at the end of the menu bar, which is why it is the last
  // entry Save keeps.
  auto menu = bars->ActiveMenuBar()->Controls()->Add(MsoControlType::msoControlPopup);
  menu->SetCaption("&Tools2");
  menu->SetTag("menu");
  // The last argument makes the button temporary; the pop-up itself is not.
  auto first = menu->Controls()->Add(MsoControlType::msoControlButton, {}, {}, {}, true);
  first->SetCaption("One");
  first->SetTag("family");
  auto second = menu->Controls()->Add(MsoControlType::msoControlButton, {}, {}, 1, true);  // before the first
  second->SetCaption("Two");
  second->SetTag("family");
  auto stranger = menu->Controls()->Add(MsoControlType::msoControlButton, {}, {}, {}, true);
  stranger->SetCaption("Other");
  stranger->SetTag("other");
  EXPECT_EQ(second->Index(), 1);
  EXPECT_EQ(bars->ActiveMenuBar()->FindControl("menu")->Caption(), "&Tools2");
  EXPECT_EQ(bars->ActiveMenuBar()->FindControl("family"), nullptr);  // only the bar's own controls

  auto listener = std::make_shared<Listener>();
  // Only first is advised, yet executing second reaches the listener too, since both carry the tag
  // "family"; stranger's tag reaches nobody.
  first->Advise(listener);
  second->Execute();
  first->Execute();
  stranger->Execute();
  // The order follows the Execute calls: second ran before first.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"Two", "One"}));

  app.NormalTemplate()->Save();
  EXPECT_EQ(app.normal_template()->saved_menu_bar().back().caption, "&Tools2");
  EXPECT_TRUE(app.normal_template()->saved_menu_bar().back().controls.empty());  // temporary buttons are not kept

  struct QuitCounter : word::ApplicationEvents {
    int quits = 0;
    void Quit() override { ++quits; }
  };
  auto quitter = std::make_shared<QuitCounter>();
  app.Advise(quitter);
  app.quit();
  EXPECT_EQ(quitter->quits, 1);
  EXPECT_EQ(menu->Controls()->Count(), 0);  // the pop-up was not temporary; its buttons were
  // Once the session ends, the removed button raises when executed.
  EXPECT_THROW(first->Execute(), automation::AutomationError);
}

TEST(MemoryWord, SelectionRangesAreNewEachTimeAndTagsGoWhereTheRangeIs) {
  auto doc = MemoryDocument::create("Dear Café Acme Corp\r");
  MemoryApplication app("Microsoft Word", doc);
  // " Acme Corp\r" starts at unit 9, "Dear " being 5 units and "Café" 4, so the range is [9, 20)
  // and narrowing it by one at each end gives [10, 19).
  ASSERT_TRUE(app.selection()->select_text(" Acme Corp\r"));
  auto range = app.Selection()->Range();
  EXPECT_EQ(range->Text(), " Acme Corp\r");
  range->SetRange(range->Start() + 1, range->End() - 1);
  EXPECT_EQ(range->Text(), "Acme Corp");
  EXPECT_EQ(app.Selection()->Range()->Text(), " Acme Corp\r");  // the selection did not move

  // The tag takes the range's current span [10, 19) but not its state.
  auto tag = doc->SmartTags()->Add("company", range);
  EXPECT_EQ(tag->Range()->Text(), "Acme Corp");
  EXPECT_EQ(tag->Range()->Start(), 10);  // UTF-16 positions
  tag->Range()->SetRange(0, 4);          // a tag's range is a copy too
  EXPECT_EQ(doc->SmartTags()->Item(1)->Range()->Text(), "Acme Corp");
}

// application_object wraps the app and application_of recovers it, returning null for a variant
// that is no object; properties, calls and enumeration then go by name to the same objects.
TEST(WordObjects, ScriptsReachTheHostByNameAndWalkItsCollections) {
  auto doc = MemoryDocument::create("one two");
  auto app = std::make_shared<MemoryApplication>("Microsoft Word", doc);
  app->set_version("10.0");
  const auto object = word::application_object(app);
  EXPECT_EQ(word::application_of(object), app);
  EXPECT_EQ(word::application_of(automation::Variant("Word")), nullptr);
  EXPECT_EQ(object->get("Version"), automation::Variant("10.0"));
  object->put("Visible", true);
  EXPECT_TRUE(app->Visible());

  const auto menu_bar = object->get("CommandBars").to_object()->get("ActiveMenuBar").to_object();
  std::vector<std::string> walked;
  automation::for_each_item(*menu_bar->get("Controls").to_object(),
                            [&](const automation::Variant& control) { walked.push_back(control.to_object()->get("Caption").to_string()); });
  EXPECT_EQ(walked.size(), standard_menu_bar().size());
  EXPECT_EQ(walked.front(), "&File");

  const auto bars = object->get("CommandBars").to_object();
  // Asking for "menu bar" returns the bar named "Menu Bar", so the name lookup here ignores case.
  EXPECT_EQ(bars->call("Item", {"menu bar"}).to_object()->get("Name"), automation::Variant("Menu Bar"));
  auto popup = menu_bar->get("Controls").to_object()->call("Add", {std::int32_t{10}, {}, {}, std::int32_t{1}});
  popup.to_object()->put("Caption", "First");
  // The control added with Before 1 comes first on the menu bar, ahead of "&File".
  EXPECT_EQ(app->command_bars()->menu_bar().front().caption, "First");
  EXPECT_NE(word::control_of(popup), nullptr);

  // Clicking through the object model reaches the sinks of the button's tag.
  auto listener = std::make_shared<Listener>();
  auto button = popup.to_object()->get("Controls").to_object()->call("Add", {std::int32_t{1}});
  button.to_object()->put("Caption", "Go");
  word::control_of(button)->Advise(listener);
  // Click and Execute through the object model each deliver one Click to the sink.
  button.to_object()->call("Click");
  button.to_object()->call("Execute");
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"Go", "Go"}));

  app->selection()->select_text("two");
  const auto range = object->get("Selection").to_object()->get("Range");
  // The range comes from the selection over "two", so the tag added by script spans that word.
  object->get("ActiveDocument").to_object()->get("SmartTags").to_object()->call("Add", {"urn:x", range});
  std::vector<std::string> tags;
  automation::for_each_item(*object->get("ActiveDocument").to_object()->get("SmartTags").to_object(),
                            [&](const automation::Variant& tag) {
                              tags.push_back(tag.to_object()->get("Range").to_object()->get("Text").to_string());
                            });
  EXPECT_EQ(tags, std::vector<std::string>{"two"});
}

}  // namespace
}  // namespace dovetrace::hosts::memory
