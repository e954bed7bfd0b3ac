/*
 * Installs the desktop hosts that the command line's windows hand records to. The address book is
 * installed as a factory that builds a vCard book from the settings each time it runs, and the
 * word processor as a global text-file application.
 */
#include "apps/dovetrace/desktop_hosts.h"

#include <memory>

#include "platform/hosts/textfile/text_file_word.h"
#include "platform/hosts/vcard/vcard_address_book.h"
#include "platform/hosts/word.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"

namespace dovetrace::cli {

void install_address_book() {
  hosts::address_book::install_factory([] {
    // Read when the factory runs, so a later settings change is seen; an empty setting falls back
    // to the default folder.
    std::string folder = settings::GetSetting(settings::kApplication, "Dovetrace", "AddressBookDir");
    if (folder.empty()) folder = settings::default_address_book_dir();
    return std::make_shared<hosts::vcard::VcardAddressBook>(folder);
  });
}

void install_text_document(const std::filesystem::path& file, const std::string& host) {
  // An empty host selects the constructor without a host name.
  hosts::word::install_global_application(
      host.empty() ? std::make_shared<hosts::textfile::TextFileApplication>(file)
                   : std::make_shared<hosts::textfile::TextFileApplication>(file, host));
}

}  // namespace dovetrace::cli
