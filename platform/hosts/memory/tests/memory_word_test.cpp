/*
 * Checks smart tags on a memory document: where add_tag puts each tag in UTF-16 units, the order
 * the tags keep, lookups by span and by type, deletion, and the missing-member error from
 * unreadable tags and out-of-range items.
 */
#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/hosts/memory/memory_word.h"

namespace dovetrace::hosts::memory {
namespace {

TEST(MemoryDocument, TagsAreSpansOfTheTextInDocumentOrder) {
  auto doc = MemoryDocument::create("Café at 12 Main St, Springfield; 12 Main St again");
  auto second = doc->add_tag("addr", "12 Main St");
  // The occurrence at 8 already has an "addr" tag, so this one lands on the next occurrence, at
  // 33.
  auto again = doc->add_tag("addr", "12 Main St");  // the next untagged occurrence
  auto inner = doc->add_tag("street", "Main St");
  auto detached = doc->add_tag("person", "Nobody Here");
  EXPECT_EQ(second->Range()->Start(), 8);  // UTF-16 units: "Café" is four
  EXPECT_EQ(second->Range()->Text(), "12 Main St");
  EXPECT_EQ(again->Range()->Start(), 33);
  EXPECT_EQ(detached->Range()->Text(), "Nobody Here");
  // street at 11 sorts between the two addr tags, and the detached person comes last.
  EXPECT_EQ(doc->tag_names(), (std::vector<std::string>{"addr", "street", "addr", "person"}));

  // The range's own addr tag lies inside its span too, so it comes first and street second.
  auto within = word::items(*second->Range()->SmartTags());
  ASSERT_EQ(within.size(), 2u);
  EXPECT_EQ(within[1]->Name(), "street");
  EXPECT_EQ(word::items(*doc->SmartTags()->SmartTagsByType("addr")).size(), 2u);

  inner->Delete();
  EXPECT_EQ(doc->tag_names(), (std::vector<std::string>{"addr", "addr", "person"}));
}

TEST(MemoryDocument, MissingMembersRaiseTheHostsError) {
  auto doc = MemoryDocument::create("text");
  auto tag = doc->add_tag("x", "text");
  doc->make_unreadable(tag);
  for (auto read : {std::function<void()>([&] { (void)tag->Name(); }), std::function<void()>([&] { (void)tag->Range(); }),
                    std::function<void()>([&] { (void)doc->SmartTags()->Item(2); })}) {
    try {
      read();
      ADD_FAILURE();
    } catch (const automation::AutomationError& e) {
      EXPECT_EQ(e.number(), word::kMemberMissing);
    }
  }
}

}  // namespace
}  // namespace dovetrace::hosts::memory
