#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

#include "addin/update_check.h"
#include "platform/testing/loopback_http_server.h"
#include "platform/testing/temp_dir.h"
#include "platform/time/qt/qt_clock.h"
#include "platform/ui/fake_ui.h"
#include "service/settings/settings.h"

namespace dovetrace::addin {
namespace {

// The check runs while the word processor starts: its own timers and events must go on meanwhile.
TEST(UpdateCheckInAHost, TheHostsEventsRunWhileTheCheckWaits) {
  int argc = 1;
  char name[] = "addin_qt_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  testing::ScopedRegistry registry;
  ui::FakeUi user;
  ui::ScopedUi scoped_user(user);
  time::QtClock clock;
  time::ScopedClock scoped_clock(clock);

  testing::LoopbackHttpServer silent([](const auto&) {
    return testing::LoopbackHttpServer::Reply{.body = "<Dovetrace><NewestVersion>2</NewestVersion></Dovetrace>",
                                              .delay = std::chrono::minutes(5)};
  });
  settings::SaveSetting(settings::kApplication, "Dovetrace", "MakerSite", silent.url("/"));
  settings::SaveSetting(settings::kApplication, "Dovetrace", "UpdateCheckTimeout", "0.5");

  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  const auto started = std::chrono::steady_clock::now();
  StartupUpdateCheck();
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_GE(ticks, 5);  // the host's timer kept firing during the wait
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_LT(waited, std::chrono::seconds(30));  // ended by its own limit, not by the silent server
  EXPECT_TRUE(user.messages().empty());
}

}  // namespace
}  // namespace dovetrace::addin
