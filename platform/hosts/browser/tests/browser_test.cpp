/*
 * Checks that ScriptedBrowser and NetBrowser keep the same contract towards callers, and then
 * tests NetBrowser on its own against a loopback HTTP server. The NetBrowser tests cover a page
 * still in flight, a failed page, release while pages hang, a visible browser that hands addresses
 * to a recording launcher, body extraction, and the process-wide factory swap. NetBrowser fetches
 * only once asked, so every test drives the fetch through StatusText or Busy.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "platform/hosts/browser/net_browser.h"
#include "platform/hosts/browser/scripted_browser.h"
#include "platform/launcher/recording_launcher.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/time/clock.h"
#include "platform/time/fake_clock.h"

namespace dovetrace::hosts::browser {
namespace {

using namespace std::chrono_literals;
using dovetrace::testing::LoopbackHttpServer;

// Its body tag has an attribute and wraps exactly the `<img src="x.gif">` markup that
// check_contract expects from BodyInnerHTML.
constexpr const char* kPage = "<html><head><title>Map</title></head><body class=\"m\"><img src=\"x.gif\"></body></html>";

// What every browser promises its callers: nothing loaded at first, then "Done" in the status and
// the body's markup once a page has arrived.
void check_contract(Browser& browser, const std::string& url, time::Clock& clock) {
  EXPECT_FALSE(browser.Visible());
  EXPECT_EQ(browser.BodyInnerHTML(), "");
  browser.Navigate2(url);
  // StatusText is the poll that ScriptedBrowser counts and that makes NetBrowser start its fetch.
  // ASSERT stops the contract here, so the body checks never run without a page.
  ASSERT_TRUE(time::wait_until([&] { return browser.StatusText().find("Done") != std::string::npos; }, 10s, clock));
  EXPECT_FALSE(browser.Busy());
  EXPECT_EQ(browser.BodyInnerHTML(), "<img src=\"x.gif\">");
}

TEST(BrowserContract, ScriptedBrowser) {
  time::FakeClock clock;
  ScriptedBrowser browser;
  // With 3 loading polls, the polls numbered 0, 1 and 2 see "Opening page ...", and the fourth one
  // (finished(3), since 3 >= 3) sees "Done".
  browser.set_page("<img src=\"x.gif\">", 3);
  check_contract(browser, "http://maps.example/page", clock);
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{"http://maps.example/page"});
}

TEST(BrowserContract, NetBrowser) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = kPage};
  });
  NetBrowser browser;
  time::SteadyClock clock;
  // The server answers every path with kPage, so the query string only has to reach it unchanged.
  check_contract(browser, server.url("/kevmap?QA=1"), clock);
}

TEST(NetBrowser, PageIsLoadingUntilItArrives) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    // The 300 ms delay keeps the page in flight while the first three checks run.
    return LoopbackHttpServer::Reply{.body = kPage, .delay = 300ms};
  });
  NetBrowser browser;
  browser.Navigate2(server.url("/slow"));
  // Busy is one of the calls that starts the fetch, so it must report the page as loading right
  // after Navigate2.
  EXPECT_TRUE(browser.Busy());
  EXPECT_EQ(browser.StatusText().find("Done"), std::string::npos);
  EXPECT_EQ(browser.BodyInnerHTML(), "");
  time::SteadyClock clock;
  EXPECT_TRUE(time::wait_until([&] { return !browser.Busy(); }, 10s, clock));
  EXPECT_EQ(browser.StatusText(), "Done");
}

TEST(NetBrowser, FailedPageFinishesEmpty) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    // A connection closed without an answer makes the fetch fail. The status must still reach
    // "Done", with an empty body.
    return LoopbackHttpServer::Reply{.close_without_answer = true};
  });
  NetBrowser browser;
  browser.Navigate2(server.url("/gone"));
  time::SteadyClock clock;
  EXPECT_TRUE(time::wait_until([&] { return browser.StatusText() == "Done"; }, 10s, clock));
  EXPECT_EQ(browser.BodyInnerHTML(), "");
}

// Releasing the browser ends the fetches it started, however long their pages would take: how long
// a page may load is the caller's wait, and a caller that lets go has stopped waiting.
TEST(NetBrowser, ReleasingAbandonsPagesStillLoading) {
  std::atomic<int> requests{0};
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
    ++requests;
    // An hour's delay means no page arrives during the test, so only the release can end these
    // fetches.
    return LoopbackHttpServer::Reply{.body = kPage, .delay = 1h};
  });
  auto browser = std::make_unique<NetBrowser>();
  time::SteadyClock clock;
  int sent = 0;
  for (const char* path : {"/a", "/b"}) {  // the second navigation abandons the first page
    browser->Navigate2(server.url(path));
    EXPECT_TRUE(browser->Busy()) << path;
    ++sent;
    // Waiting until the server has counted each request ensures that the fetch was really under
    // way before the next navigation or the release.
    EXPECT_TRUE(time::wait_until([&] { return requests.load() == sent; }, 10s, clock)) << path;
  }
  EXPECT_TRUE(browser->Busy()) << "the second page is still on its way";
  // Releasing on another thread lets wait_for time the destructor against 20 s, well above the one
  // second the destructor may wait.
  auto released = std::async(std::launch::async, [&] { browser.reset(); });
  EXPECT_EQ(released.wait_for(20s), std::future_status::ready) << "releasing waited for the page";
  // Nor does a clock of the fetch's own cut it before the longest wait (the map verb's minute).
  EXPECT_GE(NetBrowser::default_page_options().total_timeout, std::chrono::minutes(1));
}

TEST(NetBrowser, VisibleBrowserIsTheDesktopDefault) {
  std::atomic<int> requests{0};
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
    ++requests;
    return LoopbackHttpServer::Reply{.body = kPage};
  });
  launcher::RecordingLauncher recorder;
  // For this scope, addresses handed to the desktop's browser go to the recorder, which is read
  // after the browser is gone.
  const launcher::ScopedLauncher scoped(recorder);
  {
    NetBrowser browser;
    browser.Navigate2(server.url("/first"));
    // Making the browser visible after navigating hands /first to the launcher, so StatusText has
    // nothing to wait for.
    browser.Visible(true);
    EXPECT_EQ(browser.StatusText(), "Done");  // handed over; nothing to wait for
    browser.Visible(true);                    // already shown: not opened twice
    EXPECT_TRUE(browser.Visible());
    // A navigation while visible hands the new address over at once.
    browser.Navigate2(server.url("/second"));
    EXPECT_EQ(browser.StatusText(), "Done");
    browser.BringToFront();
  }
  // Exactly two opens, so the second Visible(true) added none. started() stays empty because every
  // address went through opened().
  EXPECT_EQ(recorder.opened(), (std::vector<std::string>{server.url("/first"), server.url("/second")}));
  EXPECT_TRUE(recorder.started().empty());
  EXPECT_EQ(requests.load(), 0) << "a page that is shown is the desktop browser's to load, not fetched out of sight";
}

TEST(NetBrowser, BodyInnerHtml) {
  struct Case {
    const char* name;
    const char* page;
    const char* expected;
  };
  // The cases cover mixed-case tags with attributes, no body tag, a body that never closes, a tag
  // whose name only begins with "body", an empty page, and a body tag cut off before its '>'.
  const Case cases[] = {
      {"body with attributes", "<html><BODY bgcolor=\"#fff\">a<b>c</b></Body></html>", "a<b>c</b>"},
      {"no body tag gives the page", "<p>fragment</p>", "<p>fragment</p>"},
      {"body never closed", "<html><body>text", "text"},
      {"a tag that only starts like body", "<bodyguard>x</bodyguard><body>in</body>", "in"},
      {"empty page", "", ""},
      {"unterminated body tag", "<html><body", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(body_inner_html(c.page), c.expected) << c.name;
}

TEST(BrowserFactory, NetBrowsersUnlessAnotherIsInstalled) {
  // With no factory installed, current() makes NetBrowsers.
  EXPECT_NE(dynamic_cast<NetBrowser*>(current().CreateBrowser().get()), nullptr);
  ScriptedBrowserFactory scripted;
  {
    const ScopedBrowserFactory scoped(scripted);
    // The first creation returns null and the second returns the scripted factory's one shared
    // browser.
    scripted.fail_creations(1);
    EXPECT_EQ(current().CreateBrowser(), nullptr);
    EXPECT_EQ(current().CreateBrowser().get(), &scripted.browser());
  }
  // Both calls count as attempts, the failed one included.
  EXPECT_EQ(scripted.attempts(), 2);
  // Once the scope ends, the default factory is back.
  EXPECT_NE(dynamic_cast<NetBrowser*>(current().CreateBrowser().get()), nullptr);
}

}  // namespace
}  // namespace dovetrace::hosts::browser
