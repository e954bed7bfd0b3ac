// The insert-map verb: the map page loaded out of sight, the picture's address cut out of it and
// inserted at the selection.
#include "smarttag/tests/verb_test_support.h"

namespace dovetrace::smarttag::testing {
namespace {

using hosts::word::Cursor;
using ui::MousePointer;

// The expected requests append the street, city, state, postal code and country values after this
// prefix, as the QA, QC, QS, QZ and QO parameters.
const std::string kRequest = "http://maps.test/acct/kevmap?OP=GeoCode&OTMPL=%2Fkevmap%2Fmap-out.htm&QA=";
const std::string kSize = "&width=360&height=270&keepsize=1&seed=18237";
// The "&amp;" stays as written on the page: the expected typed picture keeps it unchanged. The
// prefix matches the MapPictureServerURL setting that the fixture saves.
const std::string kPicture = "http://pictures.test:80/mqmapgend?session=7&amp;zoom=9";

// An address whose street sub-tag leaves out the apartment that follows it.
Tag apartment_address() {
  // Entry point 1 sends only the sub-tag "455 Alder St", while entry point 2 sends "455 Alder St
  // Apt 3".
  return word_tag("455 Alder St Apt 3, Portland, OR 97204", {{kStreetUrn, "455 Alder St"},
                                                              {kCityUrn, "Portland"},
                                                              {kStateUrn, "OR"},
                                                              {kPostalCodeUrn, "97204"}});
}

struct MapCase {
  const char* name;
  // Either kInvokeVerb or kInvokeVerb2; it selects which SmartTagAction method the invoke helper
  // calls.
  int entry_point;
  Tag tag;
  std::string page;  // body of the map page
  int polls_while_loading;  // -1: never finishes
  // The verb accepts a status only when its first four letters read "done" in any case, so "DONE"
  // passes and "Page done" never does.
  std::string finished_status;
  std::string request;
  std::string typed;  // "" when the verb shows "No Map Information Retrieved."
  // The number of browser creations to fail; with 1 there is no browser, so no navigation happens
  // and every status poll fails.
  int browser_failures = 0;
};

TEST_F(VerbTest, InsertMapPutsTheMapPictureAtTheSelection) {
  const std::string page = "<p>Your map</p><img src=\"" + kPicture + "\" width=\"360\">";
  // Spaces in the street become "%20", and QO stays empty for these addresses.
  const std::string us = kRequest + "455%20Alder%20St&QC=Portland&QS=OR&QZ=97204&QO=" + kSize;
  const std::string widened = kRequest + "455%20Alder%20St%20Apt%203&QC=Portland&QS=OR&QZ=97204&QO=" + kSize;
  const std::string typed_picture = "[picture " + kPicture + "]\r";
  const MapCase cases[] = {
      {"entry point 1 reads the street sub-tag", kInvokeVerb, apartment_address(), page, 3, "Done", us, typed_picture},
      {"entry point 2 widens the street to the city", kInvokeVerb2, apartment_address(), page, 3, "Done", widened,
       typed_picture},
      {"a Canadian postal code keeps its space", kInvokeVerb2, address("24 Sussex Dr", "Ottawa", "ON", "K1A 0B1"), page,
       0, "Done",
       kRequest + "24%20Sussex%20Dr&QC=Ottawa&QS=ON&QZ=K1A 0B1&QO=CA" + kSize, typed_picture},
      {"the picture far down a long page", kInvokeVerb2, apartment_address(), std::string(40000, 'x') + page, 0,
       "DONE", widened, typed_picture},
      {"entry point 1, no picture on the page", kInvokeVerb, apartment_address(), "<p>No map for this address</p>", 0,
       "Done", us, ""},
      {"entry point 2, no picture on the page", kInvokeVerb2, apartment_address(), "<p>No map for this address</p>", 0,
       "Done", widened, ""},
      {"a picture address without its closing quote", kInvokeVerb2, apartment_address(),
       "<img src=\"" + kPicture, 0, "Done", widened, ""},
      {"the page never finishes", kInvokeVerb, apartment_address(), page, -1, "Done", us, ""},
      {"a status that only ends in done", kInvokeVerb2, apartment_address(), page, 0, "Page done", widened, ""},
      {"no browser", kInvokeVerb2, apartment_address(), page, 0, "Done", "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh word processor for each case, so typed() and cursors() show only this case's
    // effects.
    word_ = std::make_shared<hosts::memory::MemoryApplication>("Microsoft Word", hosts::memory::MemoryDocument::create(""));
    hosts::word::install_global_application(word_);
    // Starting from 2 each time, the expected "3" shows exactly one raise per run, even when there
    // is no browser.
    save("ClickThroNum", "2");
    browser().set_page(c.page, c.polls_while_loading, c.finished_status);
    if (c.polls_while_loading < 0) browser().never_finish();
    browsers_.fail_creations(c.browser_failures);
    // The fixture's browser and UI persist across cases, so only the entries added after these
    // counts are checked.
    const auto navigations_before = browser().navigations().size();
    const auto messages_before = ui_.messages().size();
    const auto pointers_before = ui_.pointer_changes().size();
    const auto started = clock_.now();

    // Verb 9 is the insert-map verb.
    invoke(9, c.tag, c.entry_point);

    if (c.request.empty()) {
      EXPECT_EQ(browser().navigations().size(), navigations_before);
    } else {
      ASSERT_EQ(browser().navigations().size(), navigations_before + 1);
      EXPECT_EQ(browser().navigations().back(), c.request);
    }
    // The map page is loaded without ever being shown.
    EXPECT_FALSE(browser().Visible());
    EXPECT_EQ(typed(), c.typed);
    std::vector<std::string> shown;
    for (auto i = messages_before; i < ui_.messages().size(); ++i) shown.push_back(ui_.messages()[i].text);
    EXPECT_EQ(shown, c.typed.empty() ? std::vector<std::string>{"No Map Information Retrieved."}
                                     : std::vector<std::string>{});
    // A finished page that yields no picture returns at once; the fake clock advances only while
    // the verb waits.
    if (c.typed.empty() && c.finished_status == "Done" && c.polls_while_loading == 0 && !c.browser_failures) {
      EXPECT_LT(clock_.now() - started, std::chrono::seconds(1)) << "a finished page is not waited for";
    }
    // Here every poll fails or the page never finishes, so the verb waits out the whole 60-second
    // limit and then gives up.
    if (c.polls_while_loading < 0 || c.browser_failures) {
      EXPECT_GE(clock_.now() - started, std::chrono::seconds(60));
      EXPECT_LT(clock_.now() - started, std::chrono::seconds(61));
    }
    EXPECT_EQ(stored("ClickThroNum"), "3");
    EXPECT_EQ(std::vector<MousePointer>(ui_.pointer_changes().begin() + static_cast<long>(pointers_before),
                                        ui_.pointer_changes().end()),
              (std::vector{MousePointer::Hourglass, MousePointer::Default}));
    // Only this case's word processor is checked, so the whole list must be Wait followed by
    // Normal.
    EXPECT_EQ(word_->cursors(), (std::vector{Cursor::Wait, Cursor::Normal}));
  }
}

TEST_F(VerbTest, InsertMapWithoutTheWordProcessorStillWaitsAndResets) {
  hosts::word::install_global_application(nullptr);
  browser().set_page("<img src=\"" + kPicture + "\">");
  // This uses the default entry point 2. The cursor steps and the picture insertion fail and are
  // skipped, because there is no word processor.
  invoke(9, apartment_address());
  // The picture address was found, so no message appears, even though the insertion itself failed.
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(ui_.pointer_changes(), (std::vector{MousePointer::Hourglass, MousePointer::Default}));
  EXPECT_TRUE(typed().empty());
}

}  // namespace
}  // namespace dovetrace::smarttag::testing
