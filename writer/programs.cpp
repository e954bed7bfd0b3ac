#include "writer/programs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace dovetrace::writer {
namespace {

// Whether this library was loaded from the office's bundled extensions, where the package puts it
// for every user of the machine.
bool bundled_for_every_user() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&program_path), &info) == 0 || info.dli_fname == nullptr) return false;
  return std::string_view(info.dli_fname).find("/share/extensions/") != std::string_view::npos;
}

}  // namespace

std::string program_path(const char* name, const char* variable) {
  if (const char* program = std::getenv(variable); program && *program) return program;
  // An extension installed for every user runs the installed programs only: the folder it was built
  // in may not exist on this machine, or may be one that any user can make.
  static const bool bundled = bundled_for_every_user();
  if (!bundled) {
    const std::string built = std::string(DOVETRACE_PROGRAM_DIR) + "/" + name;
    if (::access(built.c_str(), X_OK) == 0) return built;
  }
  return name;
}

}  // namespace dovetrace::writer
