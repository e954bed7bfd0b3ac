#pragma once

#include <string>

namespace dovetrace::writer {

// The system's windows run from programs of their own. The program `name`: the environment
// variable `variable` when set, else the one built beside the extension when it is there (not for
// the extension the package installs for every user), else `name` on PATH.
[[nodiscard]] std::string program_path(const char* name, const char* variable);

}  // namespace dovetrace::writer
