/*
 * Builds a registry-sourced AutomationError that also keeps the hive file and parse line.
 */
#include "platform/registry/error.h"

namespace dovetrace::registry {

RegistryError::RegistryError(std::int32_t number, std::string description, std::filesystem::path file, int line)
    : AutomationError(number, "registry", std::move(description)), file_(std::move(file)), line_(line) {}

}  // namespace dovetrace::registry
