/*
 * Serves three fixed advertisement pages by request path. advertisement_page walks kPages,
 * compares each entry's path to the request with same_path, and renders the first match through
 * page_html into a complete HTML document; any other path yields nullopt.
 */
#include "directory/advertisement_pages.h"

#include <algorithm>
#include <cctype>

namespace dovetrace::directory {
namespace {

struct Page {
  std::string_view path, title, headline, text;
  bool banner;
};

constexpr Page kPages[] = {
    {"/Medium_RectAd.htm", "Sample directory advertisement", "Find anyone, anywhere",
     "People and businesses across the United States and Canada, one search away.", false},
    {"/TestAd.htm", "Sample directory test advertisement", "Found who you were looking for?",
     "Insert the address into your letter, map it, or add it to your contacts.", false},
    {"/BannerAd.htm", "Sample directory banner", "Sample directory", "Listings for testing and demonstrations only.",
     true},
};

// The lengths are compared first so that std::equal never reads past the end of b. Each byte goes
// to tolower as unsigned char, because a negative char value there is undefined.
bool same_path(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string page_html(const Page& p) {
  // A banner gets tight padding and its text on the headline's line after a dash; the other pages
  // get roomy padding and their text in a paragraph below.
  const std::string size = p.banner ? "padding:6px 12px;font-size:13px" : "padding:24px;font-size:15px";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(p.title) +
         "</title></head>\n<body style=\"margin:0;font-family:sans-serif;background:#eef3fa;color:#1d3557\">"
         "<div style=\"" + size + "\"><b>" + std::string(p.headline) + "</b>" + (p.banner ? " &mdash; " : "<p>") +
         std::string(p.text) + "</div></body></html>\n";
}

}  // namespace

std::optional<std::string> advertisement_page(std::string_view path) {
  for (const auto& page : kPages)
    if (same_path(path, page.path)) return page_html(page);
  return std::nullopt;
}

}  // namespace dovetrace::directory
