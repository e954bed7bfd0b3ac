#pragma once

#include <filesystem>

// The hosts that windows opened from the command line hand records to.
namespace dovetrace::cli {

// The address book: vCard files in the "AddressBookDir" setting's folder, read when a command opens it.
void install_address_book();

// The word processor: a plain-text file, typed into at its end, standing in for `host` (the word
// processor's name, "" for none). Throws std::system_error when the file cannot be read.
void install_text_document(const std::filesystem::path& file, const std::string& host = {});

}  // namespace dovetrace::cli
