/*
 * Checks the map look-up end to end: the request address built from an address's parts, the
 * country normalisation, cutting the picture address out of the returned page, the addresses read
 * from the settings, and the whole look-up through a scripted browser on a fake clock and through
 * a loopback HTTP server. Each table test runs its cases in a loop and tags every failure with the
 * case's name. The fixture tests install their settings, clock and browser factory for the test's
 * lifetime, so the look-up functions pick them up without being passed them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosts/browser/scripted_browser.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/testing/temp_dir.h"
#include "platform/time/fake_clock.h"
#include "service/map/map_lookup.h"
#include "service/map/map_request.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"

namespace dovetrace::map {
namespace {

using namespace std::chrono_literals;
using hosts::browser::ScopedBrowserFactory;
using hosts::browser::ScriptedBrowserFactory;

// Saved as the map service setting in the fixture, so each expected request address starts with
// it.
constexpr const char* kBase = "http://maps.test/acct";
constexpr const char* kPictureServer = "http://pics.test:80";

// Every request carries the same operation, output template, picture size, keepsize and seed; only
// the five address values vary, and they are inserted already encoded, so a case gives them
// exactly as they must appear.
std::string request_for(const char* street, const char* city, const char* state, const char* zip,
                        const char* country) {
  return std::string(kBase) + "/kevmap?OP=GeoCode&OTMPL=%2Fkevmap%2Fmap-out.htm&QA=" + street + "&QC=" + city +
         "&QS=" + state + "&QZ=" + zip + "&QO=" + country + "&width=360&height=270&keepsize=1&seed=18237";
}

// Spaces in street and city become %20, the state is upper-cased with its spaces as '+', the
// postal code loses every space, and the country and all other characters (&, accented letters)
// pass unchanged; e.g. " M5H 2N2 " gives QZ=M5H2N2.
TEST(MapRequest, ViewerEncodingsAndTheFixedParts) {
  struct Case {
    const char* name;
    const char* street;
    const char* city;
    const char* state;
    const char* zip;
    const char* country;
    std::string expected;
  };
  const Case cases[] = {
      {"three-word street", "12 Main St", "Seattle", "WA", "98101", "US",
       request_for("12%20Main%20St", "Seattle", "WA", "98101", "US")},
      {"two-word city and state", "1 Elm", "New York", "new york", "10001", "US",
       request_for("1%20Elm", "New%20York", "NEW+YORK", "10001", "US")},
      {"postal code loses its spaces", "1 King St W", "Toronto", "on", " M5H 2N2 ", "CA",
       request_for("1%20King%20St%20W", "Toronto", "ON", "M5H2N2", "CA")},
      {"country as stored, nothing else escaped", "5 Av. Juárez", "Cd. & Co", "Jal", "44100", "Mexico ",
       request_for("5%20Av.%20Juárez", "Cd.%20&%20Co", "JAL", "44100", "Mexico ")},
      {"all empty", "", "", "", "", "", request_for("", "", "", "", "")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapRequestAddress(kBase, viewer_map_query(c.street, c.city, c.state, c.zip, c.country)), c.expected)
        << c.name;
  }
}

// The country is trimmed and matched regardless of case; only when it is blank does the state
// decide, and the state is compared untrimmed, so " QUEBEC" falls back to US. nullopt means the
// stored country is left as it is.
TEST(MapRequest, CountryNormalisation) {
  struct Case {
    const char* name;
    const char* country;
    const char* state;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Canada in any case, with spaces", "  cAnAdA ", "", "CA"},
      {"USA in lower case", "usa", "ON", "US"},
      {"United States", "United States", "", "US"},
      {"United States of America", "united states of america", "", "US"},
      {"empty country, Quebec by name", "", "quebec", "CA"},
      {"empty country, province code", "", "bc", "CA"},
      {"blank country counts as empty", "   ", "Yukon Territory", "CA"},
      {"Newfoundland as NF", "", "NF", "CA"},
      {"NL is not in the map's list", "", "NL", "US"},
      {"state is not trimmed", "", " QUEBEC", "US"},
      {"empty country and state", "", "", "US"},
      {"US state", "", "WA", "US"},
      {"other country kept", "Mexico", "JAL", std::nullopt},
      {"a code already normalised is kept", "CA", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized_map_country(c.country, c.state), c.expected) << c.name;
}

// The result runs from the first occurrence of the prefix, matched case-sensitively, up to the
// next double quote; with no quote after it the result is empty. The 40,000-byte cases show that
// neither the prefix's position nor the address's length is capped.
TEST(MapRequest, CutsThePictureAddressOutOfThePage) {
  const std::string prefix = std::string(kPictureServer) + "/mqmapgend?";
  const std::string picture = prefix + "MQMapGenRequest=a&b=c";
  struct Case {
    const char* name;
    std::string page;
    std::string expected;
  };
  const Case cases[] = {
      {"picture followed by a quote", "<p><img src=\"" + picture + "\" width=360></p>", picture},
      {"first of two", "<img src=\"" + picture + "\"><img src=\"" + prefix + "other\">", picture},
      {"no prefix", "<img src=\"http://pics.test/other.gif\">", ""},
      {"prefix differs in case", "<img src=\"HTTP://PICS.TEST:80/mqmapgend?x\">", ""},
      {"prefix without a later quote", "<img src=" + picture + ">", ""},
      {"prefix far down a long page", std::string(40'000, ' ') + "<img src=\"" + picture + "\">", picture},
      {"quote far after the prefix", "<img src=\"" + picture + std::string(40'000, 'x') + "\">",
       picture + std::string(40'000, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(CutMapPictureAddress(c.page, prefix), c.expected) << c.name;
}

// Before anything is saved the defaults apply, and the picture prefix is the picture server's
// address with "/mqmapgend?" appended.
TEST(MapRequest, AddressesComeFromTheSettings) {
  const testing::ScopedRegistry registry;
  EXPECT_EQ(settings::find_store_setting(kSettingsSection, kMapServiceKey)->default_value, kDefaultMapService);
  EXPECT_EQ(settings::find_store_setting(kSettingsSection, kMapPictureServerKey)->default_value, kDefaultMapPictureServer);
  EXPECT_EQ(map_service_base(), kDefaultMapService);
  EXPECT_EQ(map_picture_prefix(), "http://localhost:80/mqmapgend?");
  // Saved under a differently cased key path than the next line and the fixture use, yet read
  // back: the key path is matched regardless of case.
  settings::SaveSetting("Quorvel", "dovetrace\\bluemarrow", "MapServiceURL", kBase);
  settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "MapPictureServerURL", kPictureServer);
  EXPECT_EQ(map_service_base(), kBase);
  EXPECT_EQ(map_picture_prefix(), "http://pics.test:80/mqmapgend?");
}

// A look-up against a scripted browser, on a clock that moves 100 ms per pump.
class MapLookup : public ::testing::Test {
 protected:
  // The members, registry_ among them, are built before this body runs, so both settings go into
  // the test's own registry.
  MapLookup() {
    settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "MapServiceURL", kBase);
    settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "MapPictureServerURL", kPictureServer);
  }

  const std::string picture_ = std::string(kPictureServer) + "/mqmapgend?MQMapGenRequest=42";
  testing::ScopedRegistry registry_;
  // Declared before scoped_clock_, as browsers_ is before scoped_browsers_, so each object exists
  // before it is installed and outlives its installation.
  time::FakeClock clock_{100ms};
  time::ScopedClock scoped_clock_{clock_};
  ScriptedBrowserFactory browsers_;
  ScopedBrowserFactory scoped_browsers_{browsers_};
};

// The contact's country " canada " is normalised to CA and written back into the record, and that
// value is what the request carries; one hidden browser, created once, does the whole look-up.
TEST_F(MapLookup, ContactMapIsFoundAndTheCountryWrittenBack) {
  browsers_.browser().set_page("<div><img src=\"" + picture_ + "\"></div>", 5);
  records::Contact contact;
  contact.Street = "1 King St W";
  contact.City = "Toronto";
  contact.State = "on";
  contact.PostalCode = "M5H 2N2";
  contact.Country = " canada ";
  EXPECT_EQ(GetContactMapURL(contact), picture_);
  EXPECT_EQ(contact.Country, "CA");
  EXPECT_EQ(browsers_.browser().navigations(),
            std::vector<std::string>{request_for("1%20King%20St%20W", "Toronto", "ON", "M5H2N2", "CA")});
  EXPECT_FALSE(browsers_.browser().Visible());
  EXPECT_EQ(browsers_.attempts(), 1);
}

TEST_F(MapLookup, CompanyMapUsesTheSameSteps) {
  // A page whose status text reports errors still yields its picture; an empty country with the
  // state Saskatchewan becomes CA, and the empty postal code leaves QZ empty.
  browsers_.browser().set_page("<img src=\"" + picture_ + "\">", 0, "Done, but with errors on page.");
  records::Company company;
  company.Street = "9 Elm Rd";
  company.City = "Regina";
  company.State = "Saskatchewan";
  EXPECT_EQ(GetCompanyMapURL(company), picture_);
  EXPECT_EQ(company.Country, "CA");
  EXPECT_EQ(browsers_.browser().navigations(),
            std::vector<std::string>{request_for("9%20Elm%20Rd", "Regina", "SASKATCHEWAN", "", "CA")});
}

// Each case gets a fresh clock so the time waited is its own: a finished page without a usable
// picture costs no time, while a page that never finishes waits out the 30 s limit. In every case
// the country Mexico stays as stored.
TEST_F(MapLookup, OutcomesWithoutAMap) {
  struct Case {
    const char* name;
    std::string page;
    bool finishes;
    std::chrono::steady_clock::duration waited;
  };
  const Case cases[] = {
      {"page without a picture", "<p>No map for this address</p>", true, 0s},
      {"picture without a closing quote", "<img src=\"" + picture_, true, 0s},
      {"page never finishes", "<img src=\"" + picture_ + "\">", false, 30s},
  };
  for (const auto& c : cases) {
    time::FakeClock clock(100ms);
    const time::ScopedClock scoped(clock);
    browsers_.browser().set_page(c.page);
    if (!c.finishes) browsers_.browser().never_finish();
    records::Contact contact;
    contact.Country = "Mexico";
    EXPECT_EQ(GetContactMapURL(contact), "") << c.name;
    EXPECT_EQ(contact.Country, "Mexico") << c.name;
    EXPECT_EQ(clock.now(), c.waited) << c.name;
  }
}

// The browser never finishes, so the look-up pumps for 30 s at 100 ms a pump, 300 passes; each
// pass raises the bar by kProgressStep while it is below sixty. From 59.999 one raise crosses
// sixty and no more follow; from 75 nothing is raised.
TEST_F(MapLookup, ProgressRisesWhileWaitingUntilSixty) {
  struct Case {
    const char* name;
    float start;
    float expected;
  };
  const Case cases[] = {
      {"rises on every pass", 10.0f, 10.0f + 300 * kProgressStep},
      {"stops once it reaches sixty", 59.999f, 59.999f + kProgressStep},
      {"never rises from above sixty", 75.0f, 75.0f},
  };
  for (const auto& c : cases) {
    time::FakeClock clock(100ms);
    const time::ScopedClock scoped(clock);
    browsers_.browser().never_finish();
    float value = c.start;
    int raises = 0;
    const ProgressBar bar{[&] { return value; }, [&](float v) {
                            value = v;
                            ++raises;
                          }};
    records::Contact contact;
    EXPECT_EQ(GetContactMapURL(contact, bar), "") << c.name;
    EXPECT_NEAR(value, c.expected, 1e-3) << c.name;
    // The bar is raised at most once per pump.
    EXPECT_LE(raises, clock.pumps()) << c.name;
  }
}

// One failed creation is retried, and the second browser's page is the one used.
TEST_F(MapLookup, SecondCreationAttemptIsUsed) {
  browsers_.fail_creations(1);
  browsers_.browser().set_page("<img src=\"" + picture_ + "\">");
  records::Contact contact;
  EXPECT_EQ(GetContactMapURL(contact), picture_);
  EXPECT_EQ(browsers_.attempts(), 2);
}

// With both creation attempts failing, the look-up still waits out the full limit on the fixture's
// clock before giving up.
TEST_F(MapLookup, NoBrowserWaitsOutTheLimitAndFindsNothing) {
  browsers_.fail_creations(2);
  records::Contact contact;
  EXPECT_EQ(GetContactMapURL(contact), "");
  EXPECT_EQ(browsers_.attempts(), 2);
  EXPECT_EQ(clock_.now(), 30s);
  EXPECT_EQ(contact.Country, "US");  // normalised before anything else
}

// No scripted factory is installed here, so the look-up fetches its page from a real loopback
// server, whose reply holds the picture address inside a table.
TEST(MapLookupOverHttp, PageFetchedByTheDesktopBrowser) {
  const testing::ScopedRegistry registry;
  const std::string picture = std::string(kPictureServer) + "/mqmapgend?id=7&s=1";
  std::string requested;
  // The handler runs on the server's thread, so requested is written and read under this mutex.
  std::mutex mutex;
  testing::LoopbackHttpServer server([&](const testing::LoopbackHttpServer::Request& request) {
    const std::lock_guard lock(mutex);
    requested = request.path;
    return testing::LoopbackHttpServer::Reply{
        .body = "<html><body><table><tr><td><img src=\"" + picture + "\"></td></tr></table></body></html>"};
  });
  settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "MapServiceURL", server.url("/acct"));
  settings::SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "MapPictureServerURL", kPictureServer);
  records::Contact contact;
  contact.Street = "12 Main St";
  contact.City = "Seattle";
  contact.State = "WA";
  contact.PostalCode = "98101";
  EXPECT_EQ(GetContactMapURL(contact), picture);
  const std::lock_guard lock(mutex);
  // The server sees only the path and query: the service base's path "/acct" followed by the same
  // request, with QO=US from the empty country.
  EXPECT_EQ(requested,
            "/acct/kevmap?OP=GeoCode&OTMPL=%2Fkevmap%2Fmap-out.htm&QA=12%20Main%20St&QC=Seattle&QS=WA&QZ=98101&QO=US"
            "&width=360&height=270&keepsize=1&seed=18237");
}

}  // namespace
}  // namespace dovetrace::map
