#include "apps/dovetrace/office_tags.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

#include "apps/dovetrace/command_line.h"

namespace dovetrace::cli {

namespace {

// In blocks: a character at a time through the stream's iterator costs more than the recognizer's
// whole pass over a large file.
std::string read_all(std::istream& in) {
  std::string text;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::string read_input(const std::string& name) {
  if (name == "-") return read_all(std::cin);
  std::ifstream in(name, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read \"{}\"", name));
  return read_all(in);
}

std::vector<OfficeTag> read_office_tags(const std::string& file) {
  const auto json = nlohmann::json::parse(read_input(file), nullptr, false);
  if (json.is_discarded() || !json.is_array())
    throw UsageError(fmt::format("\"{}\" is not a JSON array of tags", file));
  std::vector<OfficeTag> tags;
  for (const auto& item : json) {
    if (!item.is_object() || !item.contains("type") || !item.contains("text") || !item["type"].is_string() ||
        !item["text"].is_string())
      throw UsageError(fmt::format("\"{}\": every tag needs a \"type\" and a \"text\" string", file));
    tags.push_back({item["type"].get<std::string>(), item["text"].get<std::string>()});
  }
  return tags;
}

}  // namespace dovetrace::cli
