#pragma once

#include <memory>
#include <string>

namespace dovetrace::hosts::browser {

// What the components use of a web browser they drive (the automation object of the browser the
// original system was written for). Members carry that object's names. Any member may raise
// AutomationError; callers that run step by step skip a failing one.
class Browser {
 public:
  virtual ~Browser() = default;
  // Starts loading the address and returns at once; StatusText tells when the page has arrived.
  virtual void Navigate2(const std::string& url) = 0;
  [[nodiscard]] virtual bool Visible() = 0;
  virtual void Visible(bool visible) = 0;
  // Contains "Done" once the page has finished loading (with or without success).
  [[nodiscard]] virtual std::string StatusText() = 0;
  // True while a page is loading.
  [[nodiscard]] virtual bool Busy() = 0;
  // Document.Body.InnerHTML: the markup inside the loaded page's body.
  [[nodiscard]] virtual std::string BodyInnerHTML() = 0;
  // Brings the browser's window in front of the others (SetForegroundWindow on its hwnd).
  virtual void BringToFront() = 0;
};
using BrowserPtr = std::shared_ptr<Browser>;

// Creates a new browser object for each caller ("InternetExplorer.Application"). Gives nullptr,
// or raises AutomationError, when no browser can be made.
class BrowserFactory {
 public:
  virtual ~BrowserFactory() = default;
  [[nodiscard]] virtual BrowserPtr CreateBrowser() = 0;
};

// The process-wide factory: one that makes NetBrowser objects (platform/hosts/browser) unless a
// program or a test installs another.
BrowserFactory& current();
void install(BrowserFactory* factory);

class ScopedBrowserFactory {
 public:
  explicit ScopedBrowserFactory(BrowserFactory& factory);
  ~ScopedBrowserFactory();
  ScopedBrowserFactory(const ScopedBrowserFactory&) = delete;
  ScopedBrowserFactory& operator=(const ScopedBrowserFactory&) = delete;

 private:
  BrowserFactory* previous_;
};

}  // namespace dovetrace::hosts::browser
