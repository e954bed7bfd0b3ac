#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "records/company.h"
#include "records/contact.h"

// The viewer's map look-up: asks the map service for a page about the record's address in an
// invisible browser and cuts the map picture's address out of it.
namespace dovetrace::map {

// The progress bar a waiting look-up advances (the viewer's prbWait, 0 to 100).
struct ProgressBar {
  std::function<float()> value;
  std::function<void(float)> set_value;
};

// How long the page may take to finish loading.
inline constexpr std::chrono::seconds kMapPageWaitLimit{30};
// Each waiting pass raises the progress bar by this much while it is below kProgressCeiling.
inline constexpr float kProgressStep = 55.0f / 30000.0f;
inline constexpr float kProgressCeiling = 60.0f;

// The map picture's address for the record's address, or "" when there is none (no browser, the
// page did not finish within kMapPageWaitLimit on the time layer's clock, or it names no picture).
// The record's country is first rewritten as the map service wants it ("CA", "US"; see
// normalized_map_country), and keeps that value. Browsers come from the browser port's factory;
// nothing raises.
[[nodiscard]] std::string GetContactMapURL(records::Contact& contact, const ProgressBar& progress = {});
[[nodiscard]] std::string GetCompanyMapURL(records::Company& company, const ProgressBar& progress = {});

}  // namespace dovetrace::map
