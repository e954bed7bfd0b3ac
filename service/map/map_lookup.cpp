#include "service/map/map_lookup.h"

#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/hosts/browser.h"
#include "platform/time/clock.h"
#include "service/map/map_request.h"

namespace dovetrace::map {
namespace {

using automation::run_step;
using hosts::browser::BrowserPtr;

// A step that needs the browser fails when there is none, and is skipped like any failing step.
hosts::browser::Browser& use(const BrowserPtr& browser) {
  if (!browser) throw automation::AutomationError(automation::errors::kFail, "map", "No browser object");
  return *browser;
}

// A new browser each call; the first attempt may fail, so there is one more.
BrowserPtr create_browser() {
  BrowserPtr browser;
  for (int attempt = 0; attempt < 2 && !browser; ++attempt)
    run_step([&] { browser = hosts::browser::current().CreateBrowser(); });
  return browser;
}

void raise_progress(const ProgressBar& progress) {
  if (!progress.value || !progress.set_value) return;
  run_step([&] {
    const float value = progress.value();
    if (value < kProgressCeiling) progress.set_value(value + kProgressStep);
  });
}

// The steps of the look-up; each one that fails is skipped and the next one runs.
template <class Record>
std::string map_url(Record& record, const ProgressBar& progress) {
  run_step([&] {
    if (auto country = normalized_map_country(record.Country, record.State)) record.Country = std::move(*country);
  });
  const BrowserPtr browser = create_browser();
  std::string request;
  run_step([&] {
    request = MapRequestAddress(map_service_base(), viewer_map_query(record.Street, record.City, record.State,
                                                                     record.PostalCode, record.Country));
  });
  run_step([&] { use(browser).Navigate2(request); });

  bool first_pass = true;
  const bool finished = time::wait_until(
      [&] {
        if (!first_pass) raise_progress(progress);
        first_pass = false;
        bool done = false;
        run_step([&] { done = use(browser).StatusText().find("Done") != std::string::npos; });
        return done;
      },
      kMapPageWaitLimit);

  std::string picture;
  if (finished) run_step([&] { picture = CutMapPictureAddress(use(browser).BodyInnerHTML(), map_picture_prefix()); });
  return picture;
}

}  // namespace

std::string GetContactMapURL(records::Contact& contact, const ProgressBar& progress) {
  return map_url(contact, progress);
}

std::string GetCompanyMapURL(records::Company& company, const ProgressBar& progress) {
  return map_url(company, progress);
}

}  // namespace dovetrace::map
