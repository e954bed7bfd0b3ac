#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "addin/tests/add_in_fixture.h"
#include "addin/update_check.h"
#include "platform/registry/registry.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/time/fake_clock.h"
#include "sample_directory/directory_server.h"

namespace dovetrace::addin {
namespace {

constexpr std::string_view kMachineKey = "Software\\Quorvel\\Dovetrace";

class UpdateCheckTest : public AddInTest {
 protected:
  UpdateCheckTest() { save("AutoUpdate", "True"); }

  // The sample directory standing in for the maker's site, publishing `newest`.
  std::unique_ptr<sample_directory::DirectoryServer> maker_site(const std::string& newest) {
    sample_directory::DirectoryServerSettings settings;
    settings.database = database_dir_.path() / "listings.sqlite";
    settings.newest_version = newest;
    auto server = std::make_unique<sample_directory::DirectoryServer>(std::move(settings));
    save("MakerSite", server->url());
    return server;
  }
  static void installed(const char* version) {
    if (version) {
      registry::set_value(registry::Root::LocalMachine, kMachineKey, "InstalledVersion", version);
    } else {
      (void)registry::delete_value(registry::Root::LocalMachine, kMachineKey, "InstalledVersion");
    }
  }

  testing::TempDir database_dir_;
};

TEST_F(UpdateCheckTest, AsksOnlyWhenThePublishedVersionDiffersAndOpensTheDownloadOnYes) {
  struct Case {
    const char* name;
    const char* installed;  // nullptr: none
    const char* published;
    std::optional<ui::Button> answer;  // nullopt: no question expected
    bool update_url_set;
  };
  const Case cases[] = {
      {"equal after trimming", " 1.2", "1.2 ", std::nullopt, true},
      {"newer published, Yes", "1.2", "1.3", ui::Button::Yes, true},
      {"lower published counts too, No", "2.0", "1.3", ui::Button::No, true},
      {"nothing installed, Yes opens the default address", nullptr, "1.0", ui::Button::Yes, false},
  };
  for (const auto& c : cases) {
    ui_ = {};
    launcher_ = {};
    const auto site = maker_site(c.published);
    installed(c.installed);
    if (c.update_url_set) {
      registry::set_value(registry::Root::LocalMachine, kMachineKey, "UpdateURL", "http://updates.test/Tagwell.exe");
    } else {
      (void)registry::delete_value(registry::Root::LocalMachine, kMachineKey, "UpdateURL");
    }
    if (c.answer) ui_.queue_answer(*c.answer);
    connect(word());

    if (!c.answer) {
      EXPECT_TRUE(ui_.messages().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(ui_.messages().size(), 1u) << c.name;
    EXPECT_EQ(ui_.messages()[0], (ui::ShownMessage{std::string(kUpdateQuestion), std::string(kUpdateTitle),
                                                   ui::Icon::Question, ui::Buttons::YesNo}))
        << c.name;
    const std::vector<std::string> opened =
        *c.answer == ui::Button::No ? std::vector<std::string>{}
        : c.update_url_set          ? std::vector<std::string>{"http://updates.test/Tagwell.exe"}
                                    : std::vector<std::string>{"http://localhost/Download/Tagwell.exe"};
    EXPECT_EQ(launcher_.opened(), opened) << c.name;
    // The menu is built after the question all the same.
    EXPECT_NE(add_in_->p_mctlBtnEvents(), nullptr) << c.name;
  }
}

TEST_F(UpdateCheckTest, NoDocumentIsRequestedUnlessAutoUpdateIsExactlyTrue) {
  std::atomic<int> requests = 0;
  testing::LoopbackHttpServer site([&](const auto&) {
    ++requests;
    return testing::LoopbackHttpServer::Reply{200, {}, "<Dovetrace><NewestVersion>9</NewestVersion></Dovetrace>"};
  });
  save("MakerSite", site.url("/"));
  for (const char* value : {"False", "true", "TRUE ", ""}) {
    save("AutoUpdate", value);
    StartupUpdateCheck();
  }
  EXPECT_EQ(requests, 0);
  save("AutoUpdate", "True");
  ui_.queue_answer(ui::Button::No);
  StartupUpdateCheck();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(ui_.messages().size(), 1u);
}

TEST_F(UpdateCheckTest, DocumentsWithoutAVersionAndServersThatFailEndTheCheckQuietly) {
  struct Case {
    const char* name;
    testing::LoopbackHttpServer::Reply reply;
  };
  const Case cases[] = {
      {"no NewestVersion", {200, {}, "<Dovetrace><Version>2</Version></Dovetrace>"}},
      {"NewestVersion not under a top-level Dovetrace", {200, {}, "<Site><Dovetrace><NewestVersion>2</NewestVersion></Dovetrace></Site>"}},
      {"not XML", {200, {}, "<Dovetrace><NewestVersion>2"}},
      {"an error page", {404, {}, "<Dovetrace><NewestVersion>2</NewestVersion></Dovetrace>"}},
      {"connection dropped", {.close_without_answer = true}},
  };
  installed("1.0");
  for (const auto& c : cases) {
    testing::LoopbackHttpServer site([&](const auto&) { return c.reply; });
    save("MakerSite", site.url("/"));
    StartupUpdateCheck();
    EXPECT_TRUE(ui_.messages().empty()) << c.name;
  }
  // Nobody listening at all.
  std::string closed_address;
  {
    testing::LoopbackHttpServer gone([](const auto&) { return testing::LoopbackHttpServer::Reply{}; });
    closed_address = gone.url("/");
  }
  save("MakerSite", closed_address);
  StartupUpdateCheck();
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(UpdateCheckTest, ASilentServerEndsTheWaitAtItsTimeLimitWhileTheHostKeepsPumping) {
  installed("1.0");
  testing::LoopbackHttpServer silent([](const auto&) {
    return testing::LoopbackHttpServer::Reply{.body = "<Dovetrace><NewestVersion>2</NewestVersion></Dovetrace>",
                                              .delay = std::chrono::minutes(5)};
  });
  save("MakerSite", silent.url("/"));
  struct Case {
    const char* timeout;
    int fewest_pumps;  // a limit of a millisecond may run out in the fetch before the first pump
    int most_pumps;
  };
  for (const auto& [value, fewest_pumps, most_pumps] :
       {Case{"3", 30, 30}, Case{"0", 100, 100}, Case{"soon", 100, 100}, Case{"1e-7", 0, 1}}) {
    save("UpdateCheckTimeout", value);
    time::FakeClock clock(std::chrono::milliseconds(100));
    time::ScopedClock scoped(clock);
    StartupUpdateCheck();
    // Every pump lets the host's messages through; the wait ends with its limit, not with the server.
    EXPECT_GE(clock.pumps(), fewest_pumps) << value;
    EXPECT_LE(clock.pumps(), most_pumps) << value;
    EXPECT_TRUE(ui_.messages().empty()) << value;
  }
}

// A fetch still under way when the program ends: the program exits cleanly, whether the fetch is
// still setting up the transfer library (the first exchange of a process does that) or waiting for
// an answer. Each case runs in a fresh process, so the library is set up by that process's first fetch.
TEST(UpdateCheckAtExitTest, AFetchStillUnderWayWhenTheProgramExitsEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int run = 0; run < 10; ++run) {
    EXPECT_EXIT(
        {
          testing::LoopbackHttpServer silent([](const auto&) {
            return testing::LoopbackHttpServer::Reply{.delay = std::chrono::minutes(5)};
          });
          (void)published_version(silent.url("/"), std::chrono::milliseconds(1));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "run " << run;
  }
}

// A host whose start must not wait: connecting returns while the maker's site has not answered, and
// the question is asked on the host's thread once the answer is there.
TEST_F(UpdateCheckTest, InTheBackgroundTheConnectionDoesNotWaitAndTheQuestionComesWithTheAnswer) {
  installed("1.0");
  std::promise<void> release;
  const auto released = release.get_future().share();
  std::atomic<int> requests = 0;
  testing::LoopbackHttpServer site([&](const auto&) {
    ++requests;
    released.wait();
    return testing::LoopbackHttpServer::Reply{.body = "<Dovetrace><NewestVersion>2</NewestVersion></Dovetrace>"};
  });
  // Whatever happens below, the server's answer is let go and the check waits again afterwards.
  bool answered = false;
  const std::shared_ptr<void> cleanup(nullptr, [&](void*) {
    if (!answered) release.set_value();
    check_for_updates_in_background({});
  });
  save("MakerSite", site.url("/"));
  save("UpdateCheckTimeout", "600");
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  check_for_updates_in_background([&](std::function<void()> work) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(work));
  });
  const auto waiting = [&] {
    std::lock_guard lock(mutex);
    return posted.size();
  };
  {
    time::FakeClock clock(std::chrono::milliseconds(100));
    time::ScopedClock scoped(clock);
    ui_.queue_answer(ui::Button::No);
    connect(word());
    // Back at once: nothing waited on the host's clock, the menu is there, nobody was asked yet.
    EXPECT_EQ(clock.pumps(), 0);
    EXPECT_NE(add_in_->p_mctlBtnEvents(), nullptr);
  }
  EXPECT_TRUE(ui_.messages().empty());
  release.set_value();
  answered = true;
  for (int i = 0; i < 3000 && waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(waiting(), 1u);
  EXPECT_TRUE(ui_.messages().empty()) << "asked off the host's thread";
  posted.front()();
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, kUpdateQuestion);
  EXPECT_EQ(requests, 1);

  // Switched off, no document is asked for; emptied, the check waits again.
  save("AutoUpdate", "False");
  connect(word());
  check_for_updates_in_background({});
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(start_update_check_in_background());
}

TEST(UpdateCheck, SettingsReadAsTheirDefaultsWhenUnset) {
  testing::ScopedRegistry registry;
  EXPECT_EQ(update_check_timeout(), std::chrono::seconds(10));
  EXPECT_EQ(version_document_url(), "http://localhost/dovetrace/DovetraceVersion.xml");
  EXPECT_EQ(installed_version(), "");
  EXPECT_EQ(update_url(), "http://localhost/Download/Tagwell.exe");
  EXPECT_TRUE(is_update("1.0", "1.0.1"));
  EXPECT_FALSE(is_update("  1.0 ", "1.0"));
  EXPECT_TRUE(is_update("1.0", "1.0\t"));  // only spaces are trimmed
}

}  // namespace
}  // namespace dovetrace::addin
