/*
 * Tests SmartTagAction in its two modes. The office-types mode serves Office's person, address and
 * phone type names; the other mode serves the system's own, and the company type is the same in
 * both. The tests cover the menu-level rule, verb counts and ids per type name, and captions that
 * depend on the host and on the entry point. They also cover a handler built with no argument,
 * which reads its mode from settings and can be driven through the automation get() call.
 */
#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"
#include "smarttag/smart_tag_action.h"
#include "smarttag/tag_types.h"
#include "service/settings/settings.h"

namespace dovetrace::smarttag {
namespace {

const std::string kOfficePhone(kOfficePhoneUrn);

// Text that reads as 1 selects Office's types even in another spelling, like "1.0" or " 1 ". Text
// that is not a number, including the empty value, does too. Every other number, even 0 or -1,
// selects the system's own types.
TEST(MenuLevel, OnlyOtherNumbersSelectOwnTypes) {
  struct Case {
    const char* level;
    bool office_types;
  } cases[] = {{"1", true}, {"", true}, {"abc", true}, {"1.0", true}, {" 1 ", true},
               {"2", false}, {"0", false}, {"1.5", false}, {"-1", false}};
  for (const auto& c : cases) EXPECT_EQ(is_office_types_level(c.level), c.office_types) << '"' << c.level << '"';
}

// Type indexes run from 1 to 4: person, address, phone, company. Index 0 or 5, and a caption for
// index 9, give an empty string. SmartTagCount stays 4 in both modes.
TEST(SmartTagAction, TypeNamesFollowTheMode) {
  SmartTagAction office(true), own(false);
  EXPECT_EQ(office.SmartTagName(1), kOfficePersonUrn);
  EXPECT_EQ(own.SmartTagName(1), kPersonUrn);
  EXPECT_EQ(office.SmartTagName(2), kOfficeAddressUrn);
  EXPECT_EQ(own.SmartTagName(3), kPhoneUrn);
  EXPECT_EQ(office.SmartTagName(4), kCompanyUrn);
  EXPECT_EQ(own.SmartTagName(4), kCompanyUrn);
  EXPECT_EQ(own.SmartTagName(0), "");
  EXPECT_EQ(own.SmartTagName(5), "");
  EXPECT_EQ(own.SmartTagCaption(2, 1033), "Bluemarrow: Address");
  EXPECT_EQ(own.SmartTagCaption(9, 1033), "");
  EXPECT_EQ(office.SmartTagCount(), 4);
  EXPECT_EQ(office.ProgId(), "Tagwell.SmartTagAction");
}

// A name that does not belong to the handler's mode gets count 0 and id 0, and so does a name that
// differs only in case. The index is not checked against the count: address index 8 still gives id
// 11 though the count is 7.
TEST(SmartTagAction, VerbCountsAndIdsOnlyForTheModesNames) {
  SmartTagAction office(true), own(false);
  struct Case {
    const char* name;
    bool office_mode;
    std::int32_t index, count, id;
  } cases[] = {
      {"urn:schemas-microsoft-com:office:smarttags#phone", true, 2, 3, 12},
      {"urn:schemas-microsoft-com:office:smarttags#phone", false, 2, 0, 0},
      {"urn:schemas-quorvel-com:tagwell:smarttags#Phone", true, 1, 0, 0},
      {"urn:schemas-quorvel-com:tagwell:smarttags#Person", false, 1, 3, 1},
      {"urn:schemas-quorvel-com:tagwell:smarttags#Address", false, 8, 7, 11},  // no upper bound on the index
      {"urn:schemas-quorvel-com:tagwell:smarttags#Company", true, 3, 3, 16},
      {"urn:schemas-quorvel-com:tagwell:smarttags#company", true, 1, 0, 0},  // names compare exactly
      {"", false, 1, 0, 0},
  };
  for (const auto& c : cases) {
    const auto& action = c.office_mode ? office : own;
    EXPECT_EQ(action.VerbCount(c.name), c.count) << c.name;
    EXPECT_EQ(action.VerbID(c.name, c.index), c.id) << c.name << " index " << c.index;
  }
  // Verb ids run from 1 to 16; 0 and 17 have no name.
  EXPECT_EQ(office.VerbNameFromID(5), "InsertReverseLookupSubscriberBluemarrow");
  EXPECT_EQ(office.VerbNameFromID(16), "AboutQuorvelDovetrace4");
  EXPECT_EQ(office.VerbNameFromID(17), "");
  EXPECT_EQ(office.VerbNameFromID(0), "");
}

// VerbCaptionFromID2 gives nothing in Word 10, and gives a different About caption in Word 11 and
// the browser. Verb 2 and Insert Map (9) have no caption in the browser. Any other host and any id
// outside 1 to 16 get an empty caption.
TEST(SmartTagAction, CaptionsDependOnTheHost) {
  SmartTagAction action(true);
  struct Case {
    std::int32_t verb;
    const char* host;
    const char* caption;
    const char* caption2;
  } cases[] = {
      {1, "Word.Application.11", "Display Contact - Bluemarrow", "Display Contact - Bluemarrow"},
      {1, "Word.Application.10", "Display Contact - Bluemarrow", ""},
      {2, "Ietag.ooc.1", "", ""},
      {1, "Ietag.ooc.1", "Display Contact - Bluemarrow", "Display Contact - Bluemarrow"},
      {3, "Word.Application.10", "About Quorvel Dovetrace", ""},
      {3, "Word.Application.11", "About Quorvel Dovetrace", "About Quorvel, Inc."},
      {10, "Ietag.ooc.1", "About Quorvel Dovetrace", "About Quorvel, Inc."},
      {9, "Word.Application.11", "Insert Map - Bluemarrow", "Insert Map - Bluemarrow"},
      {9, "Ietag.ooc.1", "", ""},
      {14, "Excel.Application.11", "", ""},
      {17, "Word.Application.11", "", ""},
      {0, "Word.Application.11", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(action.VerbCaptionFromID(c.verb, c.host, 1033), c.caption) << c.verb << " in " << c.host;
    EXPECT_EQ(action.VerbCaptionFromID2(c.verb, c.host, 1033), c.caption2) << c.verb << " in " << c.host;
  }
}

// The handler is built with no argument and reads the mode from settings when it is created. get()
// finds "verbid" as well as the exact member name.
TEST(SmartTagAction, ReadsTheModeFromSettingsAndAnswersByName) {
  testing::ScopedRegistry registry;
  // With no saved setting the default "1" applies, so Office's types are used.
  EXPECT_TRUE(SmartTagAction().office_types_mode());  // setting absent
  EXPECT_EQ(SmartTagAction().SmartTagName(1), kOfficePersonUrn);
  // Once the setting says 2, a newly created handler serves the system's own types.
  settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
  SmartTagAction own;
  EXPECT_EQ(own.get("SmartTagName", {automation::Variant(1)}).to_string(), kPersonUrn);
  EXPECT_EQ(own.get("verbid", {automation::Variant(std::string(kAddressUrn)), automation::Variant(8)}).to_int32(), 11);
  EXPECT_EQ(own.get("ProgId").to_string(), "Tagwell.SmartTagAction");
}

}  // namespace
}  // namespace dovetrace::smarttag
