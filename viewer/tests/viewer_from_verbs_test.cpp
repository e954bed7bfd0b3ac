// The smart tag insert verbs hand several listings to the real results viewer, which shows them in
// its tree.
#include <gtest/gtest.h>

#include "smarttag/tests/verb_test_support.h"
#include "viewer/results_tree.h"
#include "viewer/tests/viewer_test_support.h"
#include "viewer/viewer.h"
#include "viewer/viewer_window.h"

namespace dovetrace::smarttag::testing {
namespace {

class VerbsToViewerTest : public VerbTest {
 protected:
  // Each test first ensures the application exists, then removes any class already registered
  // under the viewer's id, so the register call below starts without an entry for that id.
  VerbsToViewerTest() {
    viewer::testing::application();
    automation::ClassRegistry::instance().remove(viewer::kViewerClassId);
    viewer::register_viewer_classes();
  }
};

TEST_F(VerbsToViewerTest, SeveralListingsOpenTheViewerOnThem) {
  std::vector<std::string> shown;
  std::string caption;
  // The callback runs when the viewer window appears and records its title and the text of each
  // contact node into locals captured by reference, which the expectations read after invoke
  // returns.
  viewer::testing::when_shown([&](viewer::ViewerWindow& window) {
    caption = window.windowTitle().toStdString();
    // Tree nodes are read from index 1 through node_count inclusive.
    for (std::int32_t i = 1; i <= window.tree().node_count(); ++i)
      if (window.tree().node_at(i)->is_contact()) shown.push_back(window.tree().node_at(i)->text());
  });
  dialog_.answer_search("Washington - WA");
  // The person has an empty first name and only the surname given.
  invoke(2, person("", "Smith"));
  EXPECT_EQ(typed(), "") << "several listings are not typed";
  EXPECT_EQ(shown.size(), 7u);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Smith, John @ 812 Pine St"), shown.end());
  EXPECT_EQ(caption, "Dovetrace - Contact Info From Bluemarrow");
  EXPECT_EQ(viewer::ViewerWindow::loaded(), nullptr) << "the window unloads when it closes";
}

}  // namespace
}  // namespace dovetrace::smarttag::testing
