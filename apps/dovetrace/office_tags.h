#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dovetrace::cli {

// A document's text, far past any letter or report: a larger input (an endless device, a huge file)
// is refused once this much has been read.
inline constexpr std::uint64_t kLargestInput = 64u << 20;

// The whole of a file, or of standard input for "-". Throws UsageError when it cannot be read or is
// larger than kLargestInput.
[[nodiscard]] std::string read_input(const std::string& name);

// One of the word processor's own tags in a document, as the command line takes them.
struct OfficeTag {
  std::string type, text;
};

// A JSON array of {"type": URN, "text": TEXT}. Throws UsageError for anything else.
[[nodiscard]] std::vector<OfficeTag> read_office_tags(const std::string& file);

}  // namespace dovetrace::cli
