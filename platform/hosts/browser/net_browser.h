#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/hosts/browser.h"
#include "platform/net/http_client.h"

namespace dovetrace::hosts::browser {

// The browser on this desktop. Invisible, it fetches pages itself with the HTTP client on a
// worker thread, so callers poll StatusText while letting their window work; the status holds
// "Done" once the page has arrived or failed (a failed page has an empty body, as an error page
// carries no content the caller wants). Visible, it hands the address to the desktop's default
// browser through the launcher, which shows it, and loads nothing itself.
//
// A page is fetched only once its caller asks after it (StatusText, Busy, BodyInnerHTML): a caller
// that navigates and then shows the browser only launches the desktop's browser. How long a fetch
// may take is the caller's to say: it goes on while the caller waits and ends when the caller
// releases the browser (or makes it visible), so releasing never waits for a page.
class NetBrowser : public Browser {
 public:
  // Limits of a page fetch. The whole exchange has only a generous cap, for a caller that keeps
  // the browser without ever releasing it; the caller's own wait is what ends a fetch.
  static net::HttpOptions default_page_options();

  explicit NetBrowser(net::HttpOptions options = default_page_options());
  // Abandons pages still loading and waits for the workers to notice (a second at most).
  ~NetBrowser() override;
  NetBrowser(const NetBrowser&) = delete;
  NetBrowser& operator=(const NetBrowser&) = delete;

  void Navigate2(const std::string& url) override;
  bool Visible() override { return visible_; }
  void Visible(bool visible) override;
  std::string StatusText() override;
  bool Busy() override;
  std::string BodyInnerHTML() override;
  // The desktop's browser comes to the front by itself when it is handed an address.
  void BringToFront() override {}

 private:
  struct Load;  // one navigation's state, shared with its worker thread

  // Starts fetching the page navigated to, unless that is done or under way.
  void start_fetch();
  // The current page needs no fetch any more: a running one is abandoned, a pending one dropped.
  void drop_fetch();

  net::HttpOptions options_;
  std::string location_;
  bool visible_ = false;
  std::shared_ptr<Load> load_;
  std::vector<std::thread> workers_;
};

// Makes a NetBrowser for each caller; the process-wide default.
class NetBrowserFactory : public BrowserFactory {
 public:
  BrowserPtr CreateBrowser() override { return std::make_shared<NetBrowser>(); }
};

// The markup between the page's <body ...> and </body> tags (letter case ignored); the whole page
// when it has no body tag.
[[nodiscard]] std::string body_inner_html(std::string_view page);

}  // namespace dovetrace::hosts::browser
