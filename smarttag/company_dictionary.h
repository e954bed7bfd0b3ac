#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::smarttag {

inline constexpr std::string_view kDictionaryFileName = "CompanyDictionary.xml";

// The dictionary as it is first created: two lines, each ended by CR LF.
inline constexpr std::string_view kFirstDictionary =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<Companies><Company>Avery</Company><Company>Microsoft</Company><Company>Quorvel</Company></Companies>\r\n";

// The dictionary file in `folder`. A folder that already ends in "/" or "\" gets no second separator.
[[nodiscard]] std::filesystem::path dictionary_path(std::string_view folder);
// The dictionary file in the folder named by "CommonPath" (read now).
[[nodiscard]] std::filesystem::path dictionary_path_from_settings();

// A dictionary file larger than this is not read: a million names take a few tens of megabytes.
inline constexpr std::uint64_t kLargestDictionary = std::uint64_t{256} << 20;

// The names of every Company element under a Companies element, in document order.
// Throws AutomationError when the file is missing, not a regular file, larger than
// kLargestDictionary (xml::errors::kNotReadable, naming the path and the reason) or not well-formed XML.
[[nodiscard]] std::vector<std::string> load_company_names(const std::filesystem::path& path);

// After a change to the dictionary file: its names (as load_company_names reads them from the file as
// it is now) go into the start-up cache under the file's new bytes, so that a recognizer reloading it
// takes them from there instead of parsing the file again. Small dictionaries are not cached.
void remember_company_names(const std::filesystem::path& path, const std::vector<std::string>& names);

// Writes the first dictionary (creating the folder) unless a file is already there. Returns whether it wrote.
bool create_company_dictionary(const std::filesystem::path& path);

}  // namespace dovetrace::smarttag
