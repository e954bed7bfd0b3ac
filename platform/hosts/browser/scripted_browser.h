#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hosts/browser.h"

namespace dovetrace::hosts::browser {

// A browser for tests: every navigation "loads" the scripted page, which finishes after a given
// number of StatusText polls (or never); records what the code under test asked of it.
class ScriptedBrowser : public Browser {
 public:
  // The page the next navigations load: its body markup, how many StatusText polls see it still
  // loading, and the status text once it has finished.
  void set_page(std::string body_html, int polls_while_loading = 0, std::string finished_status = "Done") {
    body_ = std::move(body_html);
    polls_while_loading_ = polls_while_loading;
    finished_status_ = std::move(finished_status);
  }
  void never_finish() { polls_while_loading_ = -1; }

  void Navigate2(const std::string& url) override {
    navigations_.push_back(url);
    polls_ = 0;
  }
  bool Visible() override { return visible_; }
  void Visible(bool visible) override { visible_ = visible; }
  std::string StatusText() override {
    if (navigations_.empty()) return {};
    return finished(polls_++) ? finished_status_ : "Opening page " + navigations_.back() + "...";
  }
  bool Busy() override { return !navigations_.empty() && !finished(polls_); }
  std::string BodyInnerHTML() override { return navigations_.empty() || !finished(polls_) ? std::string() : body_; }
  void BringToFront() override { ++brought_to_front_; }

  [[nodiscard]] const std::vector<std::string>& navigations() const { return navigations_; }
  [[nodiscard]] int brought_to_front() const { return brought_to_front_; }
  // StatusText polls since the last navigation.
  [[nodiscard]] int polls() const { return polls_; }

 private:
  [[nodiscard]] bool finished(int polls) const { return polls_while_loading_ >= 0 && polls >= polls_while_loading_; }

  std::string body_;
  int polls_while_loading_ = 0;
  std::string finished_status_ = "Done";
  std::vector<std::string> navigations_;
  bool visible_ = false;
  int polls_ = 0;
  int brought_to_front_ = 0;
};

// Hands out one scripted browser, after a given number of failed creations.
class ScriptedBrowserFactory : public BrowserFactory {
 public:
  BrowserPtr CreateBrowser() override {
    ++attempts_;
    if (failures_left_ > 0) {
      --failures_left_;
      return nullptr;
    }
    return browser_;
  }

  void fail_creations(int count) { failures_left_ = count; }
  [[nodiscard]] ScriptedBrowser& browser() { return *browser_; }
  [[nodiscard]] int attempts() const { return attempts_; }

 private:
  std::shared_ptr<ScriptedBrowser> browser_ = std::make_shared<ScriptedBrowser>();
  int failures_left_ = 0;
  int attempts_ = 0;
};

}  // namespace dovetrace::hosts::browser
