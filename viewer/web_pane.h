#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/automation/object.h"
#include "platform/forms/scriptable.h"

namespace dovetrace::viewer {

// Dispatch id of the browser controls' Navigate.
inline constexpr automation::DispId kNavigateId = 104;

class WebPane;

// What draws the page inside a pane. Programs with a web engine install one (web_engine_view.h);
// without it a pane shows the page's address, so nothing that only builds the window loads the engine.
class PageView {
 public:
  virtual ~PageView() = default;
  [[nodiscard]] virtual QWidget* widget() = 0;
  virtual void load(const std::string& address) = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  // Whether a page that fails to load leaves the view empty instead of showing the engine's error page.
  virtual void set_quiet_failures(bool quiet) { (void)quiet; }
};
using PageViewFactory = std::function<std::unique_ptr<PageView>(WebPane& pane)>;
void set_page_view_factory(PageViewFactory factory);

// A pane that shows a web page (the advertisement and banner panes). Pages load on the engine's own
// threads and processes, so navigating never blocks the window.
class WebPane : public QWidget, public forms::Scriptable {
 public:
  explicit WebPane(QWidget* parent = nullptr);
  ~WebPane() override;

  void Navigate(const std::string& address);
  // The address last navigated to ("" before the first navigation).
  [[nodiscard]] const std::string& location_url() const { return location_; }
  // Whether the last page finished loading, and its title ("" until then).
  [[nodiscard]] bool loaded() const { return loaded_; }
  [[nodiscard]] std::string title() const;
  // The view reports here when a page has finished loading.
  void page_loaded() { loaded_ = true; }
  // A pane of the window's own (an advertisement) shows nothing when its page cannot be had: an
  // error page there would look like the viewer's fault. Browser windows keep showing errors.
  void set_quiet_failures(bool quiet) { view_->set_quiet_failures(quiet); }

  // The generic control members plus Navigate (also dispatch id 104), LocationURL, LocationName
  // (the page title) and Busy (true while a page loads).
  automation::ObjectPtr automation_object() override;

 private:
  std::unique_ptr<PageView> view_;
  std::string location_;
  bool loaded_ = false;
};

}  // namespace dovetrace::viewer
