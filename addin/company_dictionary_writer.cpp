#include "addin/company_dictionary_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/automation/error.h"
#include "platform/files/file_lock.h"
#include "platform/files/regular_file.h"
#include "platform/ui/ui.h"
#include "platform/xml/xml.h"
#include "service/settings/settings.h"
#include "smarttag/company_dictionary.h"

namespace dovetrace::addin {
namespace {

constexpr std::int32_t kInvalidProcedureCall = 5;

// A file that is missing or not XML loads as an empty document, which then has no Companies element.
// One that is not read at all (a FIFO, a device, a file past the bound) is said as it is.
xml::Document load_or_empty(const std::filesystem::path& dictionary) {
  try {
    return xml::Document::load_file(dictionary, smarttag::kLargestDictionary);
  } catch (const automation::AutomationError& e) {
    if (e.number() == xml::errors::kNotReadable) throw;
    return xml::Document();
  }
}

// Held from the load to the save, so that concurrent changes (other processes, the add-in, Writer,
// the command line) each see the one before and none is lost. A folder that does not exist holds no
// dictionary to change, and the load below reports that as it always has.
std::optional<files::FileLock> lock_for_change(const std::filesystem::path& dictionary) {
  const auto folder = dictionary.has_parent_path() ? dictionary.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder)) return std::nullopt;
  try {
    return std::optional<files::FileLock>(std::in_place, dictionary);
  } catch (const std::system_error& e) {
    throw automation::AutomationError(automation::errors::kFail, std::string(kAddInTitle), e.what());
  }
}

// Temporary copies of a dictionary are megabytes; a save killed before its rename leaves one. Called
// under the writers' lock, before this save makes its own.
void remove_stale_copies(const std::filesystem::path& dictionary) {
  const std::string prefix = "." + dictionary.filename().string() + ".";
  files::remove_stale_temporaries(dictionary.has_parent_path() ? dictionary.parent_path() : ".",
                                  [&](std::string_view name) {
                                    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
                                  });
}

void changed(const std::string& name) {
  settings::SaveSetting(settings::kApplication, "Dovetrace", "LastSavedCompany", name);
}

}  // namespace

bool add_company(const std::filesystem::path& dictionary, const std::string& name) {
  const auto lock = lock_for_change(dictionary);
  const auto document = load_or_empty(dictionary);
  std::vector<std::string> names;
  for (const auto& entry : document.select_nodes("//Companies/Company")) names.push_back(entry.text());
  if (std::find(names.begin(), names.end(), name) != names.end()) return false;
  const auto companies = document.select_single_node("//Companies");
  if (!companies)
    throw automation::AutomationError(kObjectNotSet, "Menuvane", "Object variable or With block variable not set");
  const auto entry = document.create_element("Company");
  entry.set_text(name);
  companies->append_child(entry);
  remove_stale_copies(dictionary);
  document.save(dictionary);
  // The new entry is the last of the first Companies element, which comes last in document order
  // only when no other Companies element follows it; read the order again when one does.
  if (document.select_nodes("//Companies").length() == 1) {
    names.push_back(name);
  } else {
    names.clear();
    for (const auto& each : document.select_nodes("//Companies/Company")) names.push_back(each.text());
  }
  smarttag::remember_company_names(dictionary, names);
  changed(name);
  return true;
}

bool remove_company(const std::filesystem::path& dictionary, const std::string& name) {
  const auto lock = lock_for_change(dictionary);
  const auto document = xml::Document::load_file(dictionary, smarttag::kLargestDictionary);
  bool removed = false;
  std::vector<std::string> names;
  for (const auto& entry : document.select_nodes("//Companies/Company")) {
    std::string text = entry.text();
    if (text != name) {
      names.push_back(std::move(text));
      continue;
    }
    entry.remove();
    removed = true;
  }
  if (!removed) return false;
  remove_stale_copies(dictionary);
  document.save(dictionary);
  smarttag::remember_company_names(dictionary, names);
  changed(name);
  return true;
}

void AddCompanyToDictionary(const std::string& name) {
  try {
    add_company(smarttag::dictionary_path_from_settings(), name);
  } catch (const automation::AutomationError& e) {
    if (e.number() == kInvalidProcedureCall) return;
    ui::current().message_box(fmt::format("{} - {}", e.number(), e.description()), kAddInTitle, ui::Icon::None,
                              ui::Buttons::Ok);
  } catch (const std::exception& e) {
    ui::current().message_box(fmt::format("{} - {}", automation::errors::kFail, e.what()), kAddInTitle, ui::Icon::None,
                              ui::Buttons::Ok);
  }
}

}  // namespace dovetrace::addin
