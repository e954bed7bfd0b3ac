/*
 * Drives UserControl1 against a loopback HTTP server whose replies are chosen by path: a good
 * picture, a slow one, a header declaring too many pixels, a picture that is slow to decode, text,
 * a missing page and an answer that never comes. The fixture creates one QApplication for the
 * whole suite, because widgets need one, and gives each test its own server. Downloads are awaited
 * by processing events on the test thread until the control reports none pending. The tests then
 * check what the control shows, keeps and reports, and what it leaves running.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>

#include "picturecontrol/tests/pictures.h"
#include "picturecontrol/user_control.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/error.h"
#include "platform/testing/loopback_http_server.h"

namespace dovetrace::glimmet {
namespace {

using dovetrace::testing::LoopbackHttpServer;
using testing::crc32;

// Fills every pixel with one colour, so any pixel of the decoded result can be compared against
// `color`.
std::string png_of(QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return testing::encoded(image, "PNG");
}

// A PNG header that claims a picture of width x height pixels, with no picture data behind it.
std::string png_header_claiming(std::uint32_t width, std::uint32_t height) {
  // Writes the most significant byte first, as PNG stores lengths and CRCs; for example, 13
  // becomes "\0\0\0\x0D".
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // IHDR data is 4 + 4 + 5 = 13 bytes: the two sizes, then bit depth 8, colour type 2 and three
  // zero method bytes. The CRC covers the chunk type and its data. An empty IEND chunk follows
  // with no IDAT, so a size check can read only the header.
  const std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(0) + "IEND" +
         be32(crc32("IEND"));
}

// Processes events in 20 ms slices for up to 15 s. A failed ASSERT here returns only from this
// helper, so the calling test carries on.
void wait_for_downloads(UserControl1& control) {
  QElapsedTimer timer;
  timer.start();
  while (control.pending_downloads() > 0 && timer.elapsed() < 15000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(control.pending_downloads(), 0) << "downloads did not finish";
}

class PictureControl : public ::testing::Test {
 protected:
  // argc and argv are static because QApplication keeps references to them for its lifetime. The
  // instance is never deleted, so later suites find it and reuse it.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "picturecontrol_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  // /bomb.png declares 100000 × 100000 = 10^10 pixels, far over kMaxPicturePixels (40,000,000), so
  // it can be refused from its header. /never.png has no body, and any unknown path gets a 404.
  LoopbackHttpServer server_{[](const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "image/png"}};
    if (request.path == "/red.png") reply.body = png_of({40, 20}, Qt::red);
    else if (request.path == "/slow-blue.png") {
      reply.body = png_of({30, 30}, Qt::blue);
      reply.delay = std::chrono::milliseconds(600);
    } else if (request.path == "/bomb.png") reply.body = png_header_claiming(100000, 100000);
    else if (request.path == "/slow-to-decode.jpg") reply.body = testing::repeating_progressive_jpeg(3'000, 5000);
    else if (request.path == "/text") reply.body = "not a picture";
    else if (request.path == "/never.png") reply.delay = std::chrono::minutes(2);  // cut short when the server goes
    else reply.status = 404;
    return reply;
  }};
};

TEST_F(PictureControl, AFailedOrRefusedDownloadKeepsThePictureAndSaysNothing) {
  struct Case {
    const char* name;
    std::string address;
  };
  const Case cases[] = {
      {"empty address starts nothing", ""},
      {"missing page", server_.url("/missing.png")},
      {"not a picture", server_.url("/text")},
      {"picture too large to decode", server_.url("/bomb.png")},
      {"not a web address", "no such scheme://x"},
      {"unreachable", "http://127.0.0.1:1/x.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserControl1 control;
    // Showing a known picture first makes it possible to see that a failed download keeps it.
    control.SetPictureFromURL(server_.url("/red.png"));
    wait_for_downloads(control);
    const auto before = control.Picture();
    ASSERT_TRUE(before);
    std::vector<std::string> changes;
    // The listener is attached only after the first download, so only the bad address's
    // notifications are counted.
    control.on_property_changed = [&](std::string_view p) { changes.emplace_back(p); };

    ASSERT_NO_THROW(control.SetPictureFromURL(c.address));
    wait_for_downloads(control);
    EXPECT_EQ(control.PictureFromURL(), c.address);
    EXPECT_EQ(control.Picture(), before);
    // The address is recorded even when its download fails, but Picture is never reported because
    // it did not change.
    EXPECT_EQ(changes, std::vector<std::string>{"PictureFromURL"});
  }
}

// Servers that never finish (trickling, or silent) hold their downloads for up to the time limit,
// but no worker: more of them than there are workers still let another picture come at once.
TEST_F(PictureControl, DownloadsThatNeverFinishHoldUpNoOtherPicture) {
  auto& pool = *QThreadPool::globalInstance();
  const int workers = pool.maxThreadCount();
  // With only two workers and three stalled downloads, red.png would queue behind them if each
  // stalled download occupied a worker.
  pool.setMaxThreadCount(2);
  {
    std::vector<std::unique_ptr<UserControl1>> stalled;
    for (int i = 0; i < 3; ++i) {
      stalled.push_back(std::make_unique<UserControl1>());
      stalled.back()->SetPictureFromURL(server_.url("/never.png"));
    }
    UserControl1 control;
    QElapsedTimer timer;
    timer.start();
    control.SetPictureFromURL(server_.url("/red.png"));
    wait_for_downloads(control);
    EXPECT_TRUE(control.Picture()) << "the picture did not come while the others stalled";
    std::cout << "picture shown after " << timer.elapsed() << " ms beside 3 stalled downloads\n";
    // The stalled downloads, each delayed two minutes, are still in flight when the red picture
    // arrives.
    for (const auto& each : stalled) EXPECT_EQ(each->pending_downloads(), 1);
  }
  pool.setMaxThreadCount(workers);
}

TEST_F(PictureControl, TheLastDownloadToFinishIsShownStretchedOverTheControl) {
  UserControl1 control;
  // 9255/15 = 617 and 5895/15 = 393, matching the grabbed size checked below. The same factor of
  // 15 appears between pixels and a picture's Width in the scripting test.
  control.resize(9255 / 15, 5895 / 15);
  control.SetPictureFromURL(server_.url("/slow-blue.png"));
  // blue.png starts first but has a 600 ms delay, so red.png finishes before it. The control shows
  // the last download to finish (blue, 30×30), while PictureFromURL keeps the last address that
  // was set.
  control.SetPictureFromURL(server_.url("/red.png"));
  wait_for_downloads(control);
  ASSERT_TRUE(control.Picture());
  EXPECT_EQ(control.Picture()->pixmap().size(), QSize(30, 30)) << "the slow blue picture finished last";
  EXPECT_EQ(control.PictureFromURL(), server_.url("/red.png"));

  const QImage shown = control.grab().toImage();
  EXPECT_EQ(shown.size(), QSize(617, 393));
  // A 30×30 picture drawn unscaled would not reach the far corner, so blue at both corners shows
  // the picture is stretched.
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(shown.pixelColor(616, 392), QColor(Qt::blue)) << "the picture fills the whole control";
  if (const char* build_dir = std::getenv("DOVETRACE_BUILD_DIR")) {
    std::filesystem::create_directories(std::filesystem::path(build_dir) / "screenshots");
    control.grab().save(QString::fromStdString(std::string(build_dir) + "/screenshots/picture-control.png"));
  }
}

TEST_F(PictureControl, EachClickIsReportedOnceAndADoubleClickIsOneClickThenADoubleClick) {
  UserControl1 control;
  control.resize(100, 50);
  std::string heard;
  control.on_all_mouse_click = [&] { heard += "click "; };
  control.on_double_click = [&] { heard += "double "; };
  const auto send = [&](QEvent::Type type, QPointF at) {
    // A release carries no held buttons, while a press or double-click press holds the left
    // button.
    QMouseEvent event(type, at, control.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &event);
  };
  struct Case {
    const char* name;
    std::vector<std::pair<QEvent::Type, QPointF>> events;
    std::string heard;
  };
  // x = 500 lies outside the 100×50 control, so a release there completes no click. The first
  // click of a double-click is still reported on its own.
  const Case cases[] = {
      {"a click on the picture", {{QEvent::MouseButtonPress, {10, 10}}, {QEvent::MouseButtonRelease, {10, 10}}}, "click "},
      {"pressed, then dragged off", {{QEvent::MouseButtonPress, {10, 10}}, {QEvent::MouseButtonRelease, {500, 10}}}, ""},
      // As the window system delivers a double-click: press, release, double-click press, release.
      {"a double-click",
       {{QEvent::MouseButtonPress, {10, 10}},
        {QEvent::MouseButtonRelease, {10, 10}},
        {QEvent::MouseButtonDblClick, {10, 10}},
        {QEvent::MouseButtonRelease, {10, 10}}},
       "click double "},
      {"a double-click whose second press is dragged off",
       {{QEvent::MouseButtonPress, {10, 10}},
        {QEvent::MouseButtonRelease, {10, 10}},
        {QEvent::MouseButtonDblClick, {10, 10}},
        {QEvent::MouseButtonRelease, {500, 10}}},
       "click "},
  };
  for (const auto& c : cases) {
    // Only the log is reset between cases; the same control receives every case's events in turn.
    heard.clear();
    for (const auto& [type, at] : c.events) send(type, at);
    EXPECT_EQ(heard, c.heard) << c.name;
  }
}

// A picture that takes its decoder long is dropped with the control: nothing is left running.
TEST_F(PictureControl, ReleasingTheControlEndsItsDecoderAtOnce) {
  auto control = std::make_unique<UserControl1>();
  QPixmap green(8, 6);
  green.fill(Qt::green);
  // The green picture must stay on screen while the slow JPEG is still decoding.
  control->SetPicture(std::make_shared<forms::PictureObject>(green));
  control->SetPictureFromURL(server_.url("/slow-to-decode.jpg"));
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(control->pending_downloads(), 1) << "still decoding";
  EXPECT_EQ(control->Picture()->pixmap().toImage().pixelColor(1, 1), QColor(Qt::green));
  control.reset();
  timer.restart();
  // The decoder's wall limit is 4 s, so the pool emptying within 1 s shows the helper ended when
  // its control was destroyed.
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(1000)) << "the decoder outlived its control";
}

TEST_F(PictureControl, ThePictureIsSavedAndLoadedThroughThePropertyBag) {
  UserControl1 original;
  PropertyBag bag;
  original.WriteProperties(bag);
  // The default, no picture, writes no Picture key at all.
  EXPECT_FALSE(bag.contains("Picture")) << "no picture is the default and is not written";

  QPixmap green(8, 6);
  green.fill(Qt::green);
  original.SetPicture(std::make_shared<forms::PictureObject>(green));
  original.WriteProperties(bag);
  UserControl1 loaded;
  loaded.ReadProperties(bag);
  ASSERT_TRUE(loaded.Picture());
  EXPECT_EQ(loaded.Picture()->pixmap().toImage().pixelColor(3, 3), QColor(Qt::green));

  // An empty bag and an unreadable value both leave the loaded control with no picture.
  for (const PropertyBag& other : {PropertyBag{}, PropertyBag{{"Picture", "garbage"}}}) {
    UserControl1 empty;
    empty.ReadProperties(other);
    EXPECT_FALSE(empty.Picture());
  }
}

TEST_F(PictureControl, ScriptsReachItByNameAndDispatchId) {
  register_picture_control_classes();
  auto control = automation::ClassRegistry::instance().create("Glimmet.UserControl1");
  // The class can be created from its class-id string as well as from its name.
  auto by_class_id = automation::ClassRegistry::instance().create("{7C7F3949-42F9-11D5-B4D1-000629E9987E}");
  ASSERT_TRUE(by_class_id);
  control->put("PictureFromURL", server_.url("/red.png"));
  std::vector<automation::Variant> none;
  // Reading the property by its dispatch id gives the same result as putting it by name.
  EXPECT_EQ(control->invoke(kPictureFromUrlId, automation::CallKind::PropertyGet, none).to_string(), server_.url("/red.png"));
  QElapsedTimer timer;
  timer.start();
  while (control->get("PendingDownloads").to_int32() > 0 && timer.elapsed() < 15000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  auto picture = control->invoke(kPictureId, automation::CallKind::PropertyGet, none).to_object();
  ASSERT_TRUE(picture);
  // The red picture is 40 pixels wide, and its Width is expected in units of 15 per pixel.
  EXPECT_EQ(picture->get("Width").to_int32(), 40 * 15);
  EXPECT_THROW(control->put("Picture", "text"), automation::AutomationError);
  // A null object clears the picture, while a string is refused with AutomationError.
  control->put("Picture", automation::Variant(automation::ObjectPtr()));
  EXPECT_FALSE(control->get("Picture").to_object());
}

}  // namespace
}  // namespace dovetrace::glimmet
