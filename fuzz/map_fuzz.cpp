// A map page as the map verbs and the viewer's map look-up read it: the body's markup cut out of
// the page, then the picture's address cut out of that. Input: the picture server's prefix on the
// first line (it is a setting), the page after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/hosts/browser/net_browser.h"
#include "service/map/map_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view prefix = newline == std::string_view::npos ? "http://localhost:80/mqmapgend?"
                                                                    : input.substr(0, newline);
  const std::string_view page = newline == std::string_view::npos ? input : input.substr(newline + 1);

  const std::string body = dovetrace::hosts::browser::body_inner_html(page);
  if (page.find(body) == std::string_view::npos) std::abort();  // the body is a piece of the page
  const std::string picture = dovetrace::map::CutMapPictureAddress(body, prefix);
  if (picture.empty()) return 0;
  if (picture.find('"', 1) != std::string::npos) std::abort();
  // A prefix with a quote of its own is cut at that quote; any other prefix starts the address.
  if (prefix.find('"') == std::string_view::npos && !picture.starts_with(prefix)) std::abort();
  if (body.find(picture) == std::string::npos) std::abort();
  return 0;
}
