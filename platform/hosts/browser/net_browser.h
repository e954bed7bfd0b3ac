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
class NetBrowser : public Browser {
 public:
  // Pages have their own limits: a map page is small and a caller waits 30 to 60 seconds for it.
  static net::HttpOptions default_page_options();

  explicit NetBrowser(net::HttpOptions options = default_page_options());
  // Waits for pages still loading; the options' time limit bounds that wait.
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
