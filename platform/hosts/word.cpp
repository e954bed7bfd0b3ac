/*
 * Keeps the process-wide word application behind a mutex, and turns a SmartTags collection indexed
 * from 1 into a vector.
 */
#include "platform/hosts/word.h"

#include <mutex>

namespace dovetrace::hosts::word {
namespace {

std::mutex global_mutex;
ApplicationPtr global;

}  // namespace

std::vector<SmartTagPtr> items(SmartTags& tags) {
  std::vector<SmartTagPtr> out;
  const std::int32_t count = tags.Count();
  out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  // Items run from 1 to Count; a zero or negative Count gives an empty vector.
  for (std::int32_t i = 1; i <= count; ++i) out.push_back(tags.Item(i));
  return out;
}

ApplicationPtr global_application() {
  std::lock_guard lock(global_mutex);
  return global;
}

void install_global_application(ApplicationPtr application) {
  std::lock_guard lock(global_mutex);
  global = std::move(application);
}

}  // namespace dovetrace::hosts::word
