// A settings hive file as a person may have edited it: parsed, and when it parses, written out
// and parsed again, which must give the same hive (every stored byte string survives a round
// trip). A key path is never deeper than the registry holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/error.h"
#include "platform/registry/hive.h"
#include "platform/registry/hive_text.h"

using dovetrace::registry::Hive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Hive hive;
  try {
    hive = dovetrace::registry::parse_hive(text, "fuzz.reg");
  } catch (const dovetrace::registry::RegistryError& e) {
    if (e.line() <= 0) std::abort();  // a parse error always names its line
    return 0;
  }
  std::size_t values = 0;
  hive.for_each_key("", [&](std::string_view path, const Hive::Key& key) {
    std::size_t depth = 1;
    for (char c : path) depth += c == '\\';
    if (depth > dovetrace::registry::kMaxKeyDepth || hive.find_key(path) != &key) std::abort();
    values += key.values.size();
  });
  const std::string written = dovetrace::registry::format_hive(hive, "fuzz");
  if (dovetrace::registry::parse_hive(written, "written.reg") != hive) std::abort();
  if (values > size) std::abort();  // every value took at least one line of the input
  return 0;
}
