#pragma once

// One run of the recognizer over an input made of a company dictionary file, a line "=====", the
// text, and optionally another line "=====" followed by the word processor's own tag texts, one a
// line (person and address by turns). The fuzz target and the tests of its findings share it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "platform/text/text_units.h"
#include "smarttag/company_dictionary.h"
#include "smarttag/matcher/company_matcher.h"
#include "smarttag/matcher/testing/literal_search.h"
#include "smarttag/smart_tag_recognizer.h"
#include "smarttag/tag_types.h"

namespace dovetrace::smarttag::testing {

struct RecognizerProbe {
  std::string dictionary;
  std::string text;
  std::vector<std::string> office_tags;
};

// Nothing when the input has no "=====" line.
inline std::optional<RecognizerProbe> split_probe(std::string_view input) {
  constexpr std::string_view kSeparator = "=====\n";
  const auto separator = [&](std::size_t from) -> std::size_t {
    for (std::size_t at = input.find(kSeparator, from); at != std::string_view::npos;
         at = input.find(kSeparator, at + 1))
      if (at == 0 || input[at - 1] == '\n') return at;
    return std::string_view::npos;
  };
  const std::size_t first = separator(0);
  if (first == std::string_view::npos) return std::nullopt;
  RecognizerProbe probe;
  probe.dictionary = input.substr(0, first);
  const std::size_t text_at = first + kSeparator.size();
  const std::size_t second = separator(text_at);
  probe.text = input.substr(text_at, second == std::string_view::npos ? std::string_view::npos : second - text_at);
  if (second != std::string_view::npos) {
    std::string_view tags = input.substr(second + kSeparator.size());
    while (!tags.empty()) {
      const std::size_t end = tags.find('\n');
      probe.office_tags.emplace_back(tags.substr(0, end));
      tags = end == std::string_view::npos ? std::string_view() : tags.substr(end + 1);
    }
  }
  return probe;
}

// Writes the dictionary into `folder` (which "CommonPath" must name, with the recognizer working),
// runs both recognition versions and checks what every run must hold. Returns the first rule
// broken, empty when none is.
inline std::string check_probe(const RecognizerProbe& probe, const std::filesystem::path& folder) {
  std::ofstream(dictionary_path(folder.string()), std::ios::binary | std::ios::trunc) << probe.dictionary;
  auto document = hosts::memory::MemoryDocument::create(probe.text);
  for (std::size_t i = 0; i < probe.office_tags.size(); ++i)
    document->add_tag(std::string(i % 2 == 0 ? kOfficePersonUrn : kOfficeAddressUrn), probe.office_tags[i]);
  hosts::word::install_global_application(
      std::make_shared<hosts::memory::MemoryApplication>("Microsoft Word", document));

  std::string text;  // as the recognizer counts it: without CR and LF
  for (char c : probe.text)
    if (c != '\r' && c != '\n') text += c;
  const std::int64_t units = text::utf16_length(text);
  std::vector<std::string> names;
  try {
    names = load_company_names(dictionary_path(folder.string()));
  } catch (const std::exception&) {
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> companies;
  for (const auto& match : literal_company_matches(names, text)) companies.emplace_back(match.start, match.length);

  std::string broken;
  SmartTagRecognizer recognizer;
  if (recognizer.company_count() != names.size()) broken = "the recognizer holds other names than the file";
  for (int version : {1, 2}) {
    hosts::memory::RecordingSite site;
    if (version == 1) recognizer.Recognize(probe.text, 1, 1033, site);
    else recognizer.Recognize2(probe.text, 1, 1033, site, std::string(kWord11));
    std::vector<std::pair<std::int64_t, std::int64_t>> committed;
    for (const auto& commit : site.commits()) {
      if (commit.start < 1 || commit.length < 0 || commit.start - 1 + commit.length > units)
        broken = fmt::format("version {}: {} at {} length {} is not inside the text of {} units", version, commit.urn,
                             commit.start, commit.length, units);
      if (commit.urn == kCompanyUrn) committed.emplace_back(commit.start, commit.length);
    }
    if (broken.empty() && committed != companies)
      broken = fmt::format("version {}: the companies differ from the literal search", version);
    if (!broken.empty()) break;
  }
  hosts::word::install_global_application(nullptr);
  return broken;
}

}  // namespace dovetrace::smarttag::testing
