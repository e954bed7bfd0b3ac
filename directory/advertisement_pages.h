#pragma once

#include <optional>
#include <string>
#include <string_view>

// The pages the results viewer's advertisement panes show: a medium rectangle at start-up, a test
// advertisement after a click on a result, and a banner, so the viewer shows something against the
// sample directory.
namespace dovetrace::directory {

// The page at `path` ("/Medium_RectAd.htm", "/TestAd.htm", "/BannerAd.htm"; letter case ignored),
// or nothing for any other path.
[[nodiscard]] std::optional<std::string> advertisement_page(std::string_view path);

}  // namespace dovetrace::directory
