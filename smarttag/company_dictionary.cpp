/*
 * Locates the company dictionary file, reads the text of each Company element under Companies, and
 * writes a first dictionary when none exists. For large dictionaries it also keeps the names in
 * the matcher cache, keyed by a digest of the file's bytes. Creation checks for the file twice,
 * the second time under a file lock, and reports any failure as AutomationError.
 */
#include "smarttag/company_dictionary.h"

#include "platform/automation/error.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_lock.h"
#include "platform/xml/xml.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"
#include "smarttag/matcher/company_matcher.h"

namespace dovetrace::smarttag {

std::filesystem::path dictionary_path(std::string_view folder) {
  std::string path(folder);
  // An empty folder becomes "/", so the result is then "/CompanyDictionary.xml"; "C:\data\" keeps
  // its own separator.
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path + std::string(kDictionaryFileName);
}

std::filesystem::path dictionary_path_from_settings() {
  return dictionary_path(settings::GetSetting(settings::kApplication, "Dovetrace", "CommonPath",
                                              settings::default_common_path()));
}

std::vector<std::string> load_company_names(const std::filesystem::path& path) {
  const auto document = xml::Document::load_file(path, kLargestDictionary);
  std::vector<std::string> names;
  for (const auto& company : document.select_nodes("//Companies/Company")) names.push_back(company.text());
  return names;
}

void remember_company_names(const std::filesystem::path& path, const std::vector<std::string>& names) {
  const auto cache = MatcherCache::user_default();
  // Dictionaries with fewer names than the cache's min_entries are not cached.
  if (names.size() < cache.min_entries) return;
  // No digest, meaning the file is unreadable, not a regular file or over kLargestDictionary,
  // means nothing is cached.
  if (const auto digest = file_digest(path, kLargestDictionary)) cache_names(cache, *digest, names);
}

bool create_company_dictionary(const std::filesystem::path& path) {
  // A cheap check before taking the lock; it is repeated under the lock.
  if (std::filesystem::exists(path)) return false;
  try {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // Under the writers' lock, so that a dictionary another process has just created and changed is
    // never replaced by the first one.
    const files::FileLock lock(path);
    if (std::filesystem::exists(path)) return false;
    files::write_file_atomically(path, kFirstDictionary);
  } catch (const std::exception& e) {
    // Folder, lock and write failures all surface as kFail, carrying the standard exception's
    // message.
    throw automation::AutomationError(automation::errors::kFail, "CompanyDictionary", e.what());
  }
  return true;
}

}  // namespace dovetrace::smarttag
