/*
 * Implements the browser interface without a window. Navigate2 only records the address; the page
 * is fetched over HTTP on a worker thread when StatusText, Busy or BodyInnerHTML first asks. Each
 * navigation gets a shared Load that the worker fills under its mutex, and a new navigation or
 * becoming visible marks the old Load abandoned. While visible, addresses go to the default opener
 * and count as finished at once.
 */
#include "platform/hosts/browser/net_browser.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/automation/error.h"
#include "platform/launcher/launcher.h"

namespace dovetrace::hosts::browser {
namespace {

// Null means current() returns the built-in NetBrowser factory.
std::atomic<BrowserFactory*> installed{nullptr};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `needle` (lower case) in `text` ignoring letter case, searching from `from`.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // The needle must already be lower case, because only the text side is folded. A `from` past the
  // end gives an empty search.
  const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                              needle.begin(), needle.end(), [](char a, char b) { return lower(a) == b; });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

std::size_t rfind_ignoring_case(std::string_view text, std::string_view needle) {
  const auto it = std::find_end(text.begin(), text.end(), needle.begin(), needle.end(),
                                [](char a, char b) { return lower(a) == b; });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

struct NetBrowser::Load {
  std::string url;
  bool started = false;  // touched by the browser's thread only
  // A separately shared flag, also handed to the request's options.
  std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
  // Guards finished and body, which the worker writes and the caller's thread reads.
  std::mutex mutex;
  bool finished = false;
  std::string body;
};

net::HttpOptions NetBrowser::default_page_options() {
  net::HttpOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = std::chrono::minutes(10);
  // 16u << 20 is 16 MiB.
  options.max_body_size = 16u << 20;
  return options;
}

NetBrowser::NetBrowser(net::HttpOptions options) : options_(std::move(options)) {}

NetBrowser::~NetBrowser() {
  drop_fetch();
  // Destruction waits for every fetch ever started; drop_fetch first flags the current one as
  // abandoned.
  for (auto& worker : workers_) worker.join();
}

void NetBrowser::Navigate2(const std::string& url) {
  drop_fetch();  // a new navigation replaces the page that was loading
  location_ = url;
  load_ = std::make_shared<Load>();
  load_->url = url;
  // While visible, the address goes to the default opener and the load counts as finished, with an
  // empty body.
  if (visible_) {
    launcher::current().open_default(url);
    load_->finished = true;
  }
}

void NetBrowser::start_fetch() {
  // Starts at most one fetch per Load, and none for a Load that is already finished.
  if (!load_ || load_->started || load_->finished) return;
  load_->started = true;
  net::HttpOptions options = options_;
  options.abandoned = load_->abandoned;
  // The worker holds its own reference to the Load, so it can still store the result after load_
  // has been replaced.
  workers_.emplace_back([load = load_, options = std::move(options)] {
    std::string body;
    try {
      body = body_inner_html(net::HttpClient().get(load->url, options).body);
    } catch (const std::exception&) {
      // The page failed to arrive, or was abandoned; like an error page, it has finished and holds
      // nothing useful.
    }
    const std::lock_guard lock(load->mutex);
    load->body = std::move(body);
    load->finished = true;
  });
}

void NetBrowser::drop_fetch() {
  if (!load_) return;
  load_->abandoned->store(true);
  // A started fetch is left to its worker, which still marks it finished when it returns.
  if (!load_->started) {
    // Nothing was fetched: the page is as finished as a handed-over one.
    const std::lock_guard lock(load_->mutex);
    load_->finished = true;
  }
}

void NetBrowser::Visible(bool visible) {
  // Opens the current address when the browser becomes visible. The old Load stays, so status
  // follows its fetch or its drop.
  if (visible && !visible_ && !location_.empty()) {
    drop_fetch();
    launcher::current().open_default(location_);
  }
  visible_ = visible;
}

std::string NetBrowser::StatusText() {
  start_fetch();
  if (!load_) return {};
  const std::lock_guard lock(load_->mutex);
  return load_->finished ? "Done" : fmt::format("Opening page {}...", net::redact_url(location_));
}

bool NetBrowser::Busy() {
  start_fetch();
  if (!load_) return false;
  const std::lock_guard lock(load_->mutex);
  return !load_->finished;
}

std::string NetBrowser::BodyInnerHTML() {
  start_fetch();
  if (!load_) return {};
  const std::lock_guard lock(load_->mutex);
  return load_->finished ? load_->body : std::string();
}

std::string body_inner_html(std::string_view page) {
  // "<body" followed by '>', '/' or a blank; not "<bodyguard>".
  std::size_t open = find_ignoring_case(page, "<body");
  // The character after "<body" must be '>', '/' or whitespace, which skips "<bodyguard". A
  // "<body" at the very end of the page stops the loop, and the missing '>' then gives an empty
  // string.
  while (open != std::string_view::npos && open + 5 < page.size() &&
         std::string_view(">/ \t\r\n").find(page[open + 5]) == std::string_view::npos)
    open = find_ignoring_case(page, "<body", open + 5);
  // A page without a body tag is returned whole.
  if (open == std::string_view::npos) return std::string(page);
  const auto content = page.find('>', open);
  if (content == std::string_view::npos) return {};
  const std::string_view rest = page.substr(content + 1);
  // The last "</body" ends the content, and without one everything after the tag is kept. "<body
  // class=x>Hi</body>" gives "Hi".
  return std::string(rest.substr(0, std::min(rfind_ignoring_case(rest, "</body"), rest.size())));
}

BrowserFactory& current() {
  static NetBrowserFactory net_browsers;
  BrowserFactory* factory = installed.load();
  // An installed factory wins; the static NetBrowserFactory is built on the first call.
  return factory ? *factory : net_browsers;
}

void install(BrowserFactory* factory) { installed.store(factory); }

// exchange keeps the displaced factory and the destructor restores it, so scopes nest.
ScopedBrowserFactory::ScopedBrowserFactory(BrowserFactory& factory) : previous_(installed.exchange(&factory)) {}
ScopedBrowserFactory::~ScopedBrowserFactory() { installed.store(previous_); }

}  // namespace dovetrace::hosts::browser
