#include "writer/programs.h"

#include <unistd.h>

#include <cstdlib>

namespace dovetrace::writer {

std::string program_path(const char* name, const char* variable) {
  if (const char* program = std::getenv(variable); program && *program) return program;
  const std::string built = std::string(DOVETRACE_PROGRAM_DIR) + "/" + name;
  if (::access(built.c_str(), X_OK) == 0) return built;
  return name;
}

}  // namespace dovetrace::writer
