#include "viewer/web_engine_view.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdlib>
#include <unistd.h>

#include "viewer/web_pane.h"

namespace dovetrace::viewer {
namespace {

class EngineView : public PageView {
 public:
  explicit EngineView(WebPane& pane) : view_(new QWebEngineView) {
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this, &pane](bool ok) {
      // An empty document in place of whatever the failed load left; its own load reports back here.
      if (!ok && quiet_failures_) view_->setHtml(QString());
      pane.page_loaded();
    });
  }
  void set_quiet_failures(bool quiet) override {
    quiet_failures_ = quiet;
    view_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, !quiet);
  }
  QWidget* widget() override { return view_; }
  void load(const std::string& address) override {
    view_->setUrl(QUrl::fromUserInput(QString::fromStdString(address)));
  }
  std::string title() const override { return view_->title().toStdString(); }

 private:
  QWebEngineView* view_;  // owned by the pane once laid out in it
  bool quiet_failures_ = false;
};

}  // namespace

void prepare_web_engine() {
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void install_web_engine_views() {
  set_page_view_factory([](WebPane& pane) { return std::make_unique<EngineView>(pane); });
}

}  // namespace dovetrace::viewer
