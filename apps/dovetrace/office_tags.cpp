/*
 * Reads command-line input files and turns read failures and malformed tag JSON into UsageError,
 * so callers report both as bad usage. read_office_tags builds on read_input and keeps only an
 * array of objects whose "type" and "text" are both strings.
 */
#include "apps/dovetrace/office_tags.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/dovetrace/command_line.h"
#include "platform/files/regular_file.h"

namespace dovetrace::cli {

std::string read_input(const std::string& name) {
  try {
    return files::read_input(name, kLargestInput);
  } catch (const files::ReadError& e) {
    throw UsageError(e.what());
  }
}

std::vector<OfficeTag> read_office_tags(const std::string& file) {
  // Parsed without exceptions, so bad syntax gives a discarded value that is caught by the check
  // below.
  const auto json = nlohmann::json::parse(read_input(file), nullptr, false);
  if (json.is_discarded() || !json.is_array())
    throw UsageError(fmt::format("\"{}\" is not a JSON array of tags", file));
  std::vector<OfficeTag> tags;
  // Extra keys are ignored; the first bad item stops the whole read.
  for (const auto& item : json) {
    if (!item.is_object() || !item.contains("type") || !item.contains("text") || !item["type"].is_string() ||
        !item["text"].is_string())
      throw UsageError(fmt::format("\"{}\": every tag needs a \"type\" and a \"text\" string", file));
    tags.push_back({item["type"].get<std::string>(), item["text"].get<std::string>()});
  }
  return tags;
}

}  // namespace dovetrace::cli
