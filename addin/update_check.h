#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Tells the user when the maker publishes a version other than the installed one, and opens the
// download address in the browser on request.
namespace dovetrace::addin {

inline constexpr std::string_view kVersionDocumentPath = "/dovetrace/DovetraceVersion.xml";
inline constexpr std::string_view kUpdateQuestion = "A newer version of Dovetrace is available. Do you want to install?";
inline constexpr std::string_view kUpdateTitle = "Dovetrace - Auto Update";
// Without a download page ("UpdateURL" empty) there is nothing to open: the user is told how to get it.
inline constexpr std::string_view kUpdateWithoutPage =
    "A newer version of Dovetrace is available. Install it the way you installed this one: for the Debian "
    "package, with your system's package manager once your software sources offer it.";
inline constexpr std::string_view kNoUpdatePage =
    "Dovetrace has no download page set (\"UpdateURL\"). Install updates the way you installed Dovetrace: for "
    "the Debian package, with your system's package manager.";
inline constexpr std::chrono::milliseconds kDefaultUpdateCheckTimeout{10'000};

// "InstalledVersion" of the machine settings ("" when there is none).
[[nodiscard]] std::string installed_version();
// "UpdateURL" of the machine settings, or its default.
[[nodiscard]] std::string update_url();
// The maker's site ("MakerSite") followed by the version document's path.
[[nodiscard]] std::string version_document_url();
// "UpdateCheckTimeout", in seconds: a positive number up to an hour, else the default of 10.
[[nodiscard]] std::chrono::milliseconds update_check_timeout();

// What a version document publishes, or why it publishes nothing.
struct PublishedVersion {
  std::optional<std::string> version;
  std::string why_none;  // without a version: "no answer in time", the fetch's or the parser's error, ...
};

// The newest version that the document at `url` publishes (the text of NewestVersion in the top-level
// Dovetrace element), or why it cannot be had within `limit`. The document is fetched in the
// background while the current clock waits, so a host that pumps its messages in the wait stays
// responsive; the fetch itself is bounded by the same limit.
[[nodiscard]] PublishedVersion published_version(const std::string& url, std::chrono::milliseconds limit);

// Equal after leading and trailing spaces are removed from both; any other difference is an update,
// a lower published version included.
[[nodiscard]] bool is_update(const std::string& installed, const std::string& published);

// Asks the update question; on Yes opens "UpdateURL" in the browser. Returns whether the user said Yes.
// Without a download page it says how to get the update instead, and returns false.
bool ask_to_update();

// At start, when "AutoUpdate" is exactly "True": compares the installed and the published version
// and asks on a difference. Nothing is ever reported: a server that cannot be reached or does not
// answer within "UpdateCheckTimeout" ends the check quietly.
void StartupUpdateCheck();

// Runs work on the host's user-interface thread once that thread is free.
using PostToHost = std::function<void(std::function<void()> work)>;

// For a host whose start must not wait for the maker's site (the word processor waits while its
// messages flow; an office whose first document loads meanwhile stalls instead): from now on the
// start-up check returns at once, fetches the version document in the background (still within
// "UpdateCheckTimeout") and asks its question through `post` when a different version arrives.
// Empty: the check waits again, and a fetch still under way in the background is abandoned (a host
// that quits is not kept waiting for the maker's site).
void check_for_updates_in_background(PostToHost post);
// The start-up check as the add-in connects: false, doing nothing, unless the host asked for it to
// run in the background; then it has started there.
bool start_update_check_in_background();

// The menu command: opens "UpdateURL" in the browser, without comparing or asking; without a download
// page it says how to get updates instead.
void UpdateCommand();

}  // namespace dovetrace::addin
