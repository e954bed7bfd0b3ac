#pragma once

#include <functional>
#include <string>
#include <string_view>

// Opens a web address in the user's browser as a separate program, choosing the browser the way
// the registry describes it and falling back on the desktop's default browser.
namespace dovetrace::browser_launcher {

// HKEY_LOCAL_MACHINE keys whose default values name the browser.
inline constexpr std::string_view kDefaultBrowserKey = "SOFTWARE\\Classes\\http\\shell\\open\\ddeexec\\application";
inline constexpr std::string_view kInternetExplorerKey =
    "software\\microsoft\\windows\\currentversion\\app paths\\iexplore.exe";
inline constexpr std::string_view kNetscapeKey = "software\\microsoft\\windows\\currentversion\\app paths\\netscape.exe";

// Reads the default value of a key of HKEY_LOCAL_MACHINE; "" when there is none.
using RegistryRead = std::function<std::string(std::string_view key_path)>;

// The program the registry names: the App Paths value for Internet Explorer ("IEXPLORE",
// "IEXPLORER") or Netscape ("NETSCAPE", "NSSHELL"), otherwise the default browser's application
// name itself, upper-cased as the registry lookup leaves it.
[[nodiscard]] std::string RegisteredBrowserProgram(const RegistryRead& read);

// Whether `program` can be started on this machine: an absolute path to an executable file, or a
// name found as an executable file on PATH. Registry values written for another system (drive
// letters, backslashes) are not.
[[nodiscard]] bool is_startable_program(std::string_view program);

// Starts `program` (one pair of surrounding double quotes dropped) with the address as its only
// argument, never through a shell; when the program cannot be started here at all, opens the
// address with the desktop's default browser instead. Raises AutomationError when that fails.
void start_browser(std::string_view program, const std::string& address);

// The viewer's launcher: the registry read with the viewer's reader; a failure to start the
// browser is raised to the caller as AutomationError.
void ViewerLaunchBrowser(const std::string& address);

// The add-in's launcher: the registry read with the maker's registry class; every step that fails
// is skipped, so nothing is raised or shown.
void AddInLaunchBrowser(const std::string& address);

}  // namespace dovetrace::browser_launcher
