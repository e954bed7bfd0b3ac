#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The map service's two answers, so that the viewer's map panel and the smart tags' map verbs show a
// real picture against the sample directory: a map page for an address that names the picture's
// address, and the picture itself, a street plan drawn for that address.
namespace dovetrace::directory {

using QueryArguments = std::vector<std::pair<std::string, std::string>>;

// The map page for a request to ".../kevmap" (any account folder before it): an HTML page whose
// picture address begins with `picture_server` + "/mqmapgend?" and carries the address and size
// asked for. Nothing for any other path.
[[nodiscard]] std::optional<std::string> map_page(std::string_view path, const QueryArguments& arguments,
                                                  std::string_view picture_server);

// The map picture for a request to "/mqmapgend": a PNG picture of the size asked for ("width",
// "height"; 360 by 270 when missing, at most 1600 by 1200), the same picture for the same address.
// Nothing for any other path.
[[nodiscard]] std::optional<std::string> map_picture(std::string_view path, const QueryArguments& arguments);

// A PNG file of an image whose pixels are indices into `palette` (RGB triples), rows top down.
[[nodiscard]] std::string encode_png(int width, int height, std::string_view palette, std::string_view pixels);

}  // namespace dovetrace::directory
