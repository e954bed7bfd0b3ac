#pragma once

#include <filesystem>
#include <string>

// Writing the company dictionary that the recognizer marks companies from. Names are compared in
// code, exactly (letter case counts); nothing of a name ever becomes part of a query, so any name
// can be added or removed. Saves go through a temporary file and a rename, in the file's own
// declared encoding, so a crash leaves the old file or the new one.
namespace dovetrace::addin {

// What the add-in's message box shows when the dictionary cannot be written (the add-in's own name,
// as a message box without a title of its own shows).
inline constexpr std::string_view kAddInTitle = "Menuvane";
// Raised when the dictionary has no Companies element (a missing or unreadable file has none).
inline constexpr std::int32_t kObjectNotSet = 91;

// Appends `name` to the dictionary unless an entry has exactly that text, then sets
// "LastSavedCompany" to it so running recognizers reload. Returns whether it added. Raises
// AutomationError when the file has no Companies element or cannot be saved.
bool add_company(const std::filesystem::path& dictionary, const std::string& name);
// Removes every entry with exactly that text; sets "LastSavedCompany" to it when one was removed
// (the recognizer only needs to know that the file changed). Returns whether it removed.
bool remove_company(const std::filesystem::path& dictionary, const std::string& name);

// The add-in's command: add_company on the dictionary named by "CommonPath". An error numbered 5 is
// ignored; any other is shown as "NUMBER - DESCRIPTION" with an OK button. Nothing is rolled back.
void AddCompanyToDictionary(const std::string& name);

}  // namespace dovetrace::addin
