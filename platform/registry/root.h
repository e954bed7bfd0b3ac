#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dovetrace::registry {

// The two hives, with the handle values that callers pass as 32-bit roots.
enum class Root : std::uint32_t { CurrentUser = 0x80000001u, LocalMachine = 0x80000002u };

// Accepts the handle as a signed 32-bit number (how automation passes it) or as unsigned.
[[nodiscard]] std::optional<Root> root_from_handle(std::int64_t handle);
// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
[[nodiscard]] std::string_view root_name(Root root);

}  // namespace dovetrace::registry
