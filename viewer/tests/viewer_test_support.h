/*
 * Shared setup for the viewer window tests. It provides one process-wide QApplication, get, put
 * and call on the window's controls by dotted path through the automation layer, and a runner that
 * runs a script inside the window's modal loop. A base fixture starts the sample directory on
 * loopback, points the viewer's settings at it and records every call the directory receives. A
 * test registers its script with when_shown and then opens the window. The script runs once the
 * window is visible, and the window is closed afterwards, so the opening call returns.
 */
#pragma once

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/forms/resolve.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/fake_ui.h"
#include "directory/directory_server.h"
#include "directory/listing_store.h"
#include "directory/testing/sample_database.h"
#include "service/directory_client/search_settings.h"
#include "service/settings/settings.h"
#include "viewer/viewer.h"
#include "viewer/viewer_window.h"
#include "viewer/web_engine_view.h"

namespace dovetrace::ui {
// Lets gtest print a ShownMessage in failure output, with the icon printed as its number; the
// buttons are not printed.
inline void PrintTo(const ShownMessage& m, std::ostream* out) {
  *out << "{\"" << m.text << "\", \"" << m.title << "\", icon " << static_cast<int>(m.icon) << "}";
}
}  // namespace dovetrace::ui

namespace dovetrace::viewer::testing {

inline QApplication& application() {
  // Static because QApplication keeps references to argc and argv for as long as it exists.
  static int argc = 1;
  static char name[] = "viewer_test";
  static char* argv[] = {name, nullptr};
  // Built on the first call only. The web engine is prepared before the application is constructed
  // and its views are installed after. Every fixture calls this first, so that order holds for all
  // tests.
  static QApplication* app = [] {
    prepare_web_engine();
    // Never destroyed: the engine's shared graphics context must outlive it at exit.
    auto* created = new QApplication(argc, argv);
    install_web_engine_views();
    return created;
  }();
  return *app;
}

// Reads a value by dotted path, such as "frmViewer.txtState.Text", resolved by the forms layer.
inline automation::Variant get(std::string_view path) { return forms::resolve(path); }
inline std::string text(std::string_view path) { return get(path).to_string(); }
inline void put(std::string_view path, automation::Variant value) { forms::resolve_put(path, std::move(value)); }
inline automation::Variant call(std::string_view path, std::vector<automation::Variant> args = {}) {
  return forms::resolve_call(path, std::move(args));
}

// Runs `script` once the viewer window is up and activated, inside its modal loop, then closes it.
inline void when_shown(std::function<void(ViewerWindow&)> script) {
  // Polls every 5 ms, because the window the script needs is only opened by the caller after this
  // returns. The timer has no parent and is freed by deleteLater from its own slot.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, script = std::move(script)] {
    ViewerWindow* window = ViewerWindow::loaded();
    // Not loaded or not shown yet: keep polling.
    if (!window || !window->isVisible()) return;
    // Stopped before the script runs, so event loops the script enters cannot fire it a second
    // time.
    timer->stop();
    timer->deleteLater();
    // A few event rounds let activation handlers finish before the script looks at the window.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // An exception becomes a test failure, so the window is still closed below and the modal call
    // returns.
    try {
      script(*window);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "script failed: " << e.what();
    }
    // The script may have unloaded the window itself, so it is looked up again instead of reusing
    // the reference.
    if (ViewerWindow* still = ViewerWindow::loaded()) still->close();
  });
  timer->start();
}

// Lets the window work until `holds()` or `limit` has passed; returns whether it held.
template <class Predicate>
bool wait_for(Predicate holds, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // Uses std::chrono directly, so a clock installed by a fixture does not change the limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Handles events for up to 20 ms, then sleeps 5 ms, so the predicate is checked about every 25
    // ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void save_screenshot(QWidget& widget, const std::string& name) {
  // Screenshots are written only when DOVETRACE_BUILD_DIR is set; otherwise nothing is done.
  if (const char* build_dir = std::getenv("DOVETRACE_BUILD_DIR")) {
    const auto path = std::filesystem::path(build_dir) / "screenshots" / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()))) << path;
  }
}

// The sample directory on loopback, with the viewer's settings (in a folder of the test's own)
// pointing at it and every call it received written down.
class ViewerTest : public ::testing::Test {
 protected:
  // Each SOAP call is appended to wire_ under mutex_, which calls() also takes. server_ is
  // declared after both members, so they exist before the server can call back and outlive it.
  ViewerTest()
      : server_({.database = database(), .options = {.on_call = [this](const directory::SoapCall& call) {
                                                   std::lock_guard lock(mutex_);
                                                   wire_.push_back(call);
                                                 }}}) {
    application();
    register_viewer_classes();
    save("WSDL_URL", server_.wsdl_url(true));
    // Every test starts with a click-through count of 3; the search tests overwrite it per case.
    save("ClickThroNum", "3");
    save("AdvertisementURL", server_.url() + "Medium_RectAd.htm");
    save("BannerURL", server_.url() + "BannerAd.htm");
    // Globals the viewer keeps between windows are reset, so one test's selection type or options
    // flag does not carry into the next.
    gSelectionType = 0;
    gOptionsShown = false;
  }
  ~ViewerTest() override {
    // Unloads any window a failed script left loaded.
    ViewerWindow::unload();
  }

  static const std::filesystem::path& database() { return dovetrace::directory::testing::sample_database(); }
  static void save(std::string_view key, std::string_view value) {
    settings::SaveSetting(settings::kApplication, directory_client::kSection, key, value);
  }
  // The values of every call the directory received since the last look, as "operation(a, b, ...)".
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& call : wire_) {
      std::string line = call.operation + "(";
      // Values are separated by ", " with nothing before the first, so an empty value still shows
      // its slot, as in "SearchByName(, B, ...)".
      for (std::size_t i = 0; i < call.values.size(); ++i) line += (i ? ", " : "") + call.values[i].text;
      out.push_back(line + ")");
    }
    // Cleared on read, so each look returns only calls made since the last.
    wire_.clear();
    return out;
  }

  // Declared first, so it is built before the constructor body saves settings and destroyed after
  // everything else.
  dovetrace::testing::ScopedRegistry registry_;
  ui::FakeUi user_;
  // Sends the viewer's message boxes and pointer changes to user_ while the fixture exists.
  ui::ScopedUi scoped_user_{user_};
  std::mutex mutex_;
  std::vector<directory::SoapCall> wire_;
  directory::DirectoryServer server_;
};

}  // namespace dovetrace::viewer::testing
