#include "service/browser_launcher/browser_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/automation/resume_next.h"
#include "platform/automation/variant.h"
#include "platform/launcher/launcher.h"
#include "platform/registry/root.h"
#include "platform/text/text_units.h"
#include "service/settings/registry_class.h"
#include "service/settings/registry_reader.h"

namespace dovetrace::browser_launcher {
namespace {

constexpr auto kLocalMachine = static_cast<std::int32_t>(registry::Root::LocalMachine);

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string_view without_quotes(std::string_view program) {
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"') return program.substr(1, program.size() - 2);
  return program;
}

// The maker's registry class, member 2 (QueryValue): the stored text, or the default.
std::string read_with_registry_class(std::string_view key_path) {
  settings::QuorvelRegistry registry;
  std::vector<automation::Variant> args = {automation::Variant(kLocalMachine), automation::Variant(std::string(key_path)),
                                           automation::Variant(""), automation::Variant("")};
  return registry.invoke(2, automation::CallKind::Method, args).to_string();
}

std::string read_with_viewer_reader(std::string_view key_path) {
  return settings::QuorvelGetSetting(kLocalMachine, key_path, "", "");
}

}  // namespace

std::string RegisteredBrowserProgram(const RegistryRead& read) {
  const std::string application = text::upper_case_latin1(read(kDefaultBrowserKey));
  if (application == "IEXPLORER" || application == "IEXPLORE") return read(kInternetExplorerKey);
  if (application == "NETSCAPE" || application == "NSSHELL") return read(kNetscapeKey);
  return application;
}

bool is_startable_program(std::string_view program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string_view::npos) {
    // A relative path would depend on whatever folder we happen to run in.
    return program.front() == '/' && is_executable_file(std::string(program));
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const auto end = std::min(folders.find(':'), folders.size());
    const std::string_view folder = folders.substr(0, end);
    // An empty entry would mean the current folder; programs are not taken from there.
    if (!folder.empty() && is_executable_file(std::string(folder) + "/" + std::string(program))) return true;
    folders.remove_prefix(std::min(end + 1, folders.size()));
  }
  return false;
}

void start_browser(std::string_view program, const std::string& address) {
  const std::string_view bare = without_quotes(program);
  if (is_startable_program(bare)) {
    launcher::current().start(std::string(bare), {address});
  } else {
    launcher::current().open_default(address);
  }
}

void ViewerLaunchBrowser(const std::string& address) {
  start_browser(RegisteredBrowserProgram(read_with_viewer_reader), address);
}

void AddInLaunchBrowser(const std::string& address) {
  // A read that fails leaves its value empty, as a skipped assignment does.
  const RegistryRead read = [](std::string_view key_path) {
    std::string value;
    automation::run_step([&] { value = read_with_registry_class(key_path); });
    return value;
  };
  std::string program;
  automation::run_step([&] { program = RegisteredBrowserProgram(read); });
  automation::run_step([&] { start_browser(program, address); });
}

}  // namespace dovetrace::browser_launcher
