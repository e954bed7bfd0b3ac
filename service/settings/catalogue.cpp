/*
 * Catalogues every registry value the system's components read or write, with the default each
 * reader falls back on, and offers lookups into that catalogue that ignore letter case.
 * store_settings and registry_values build new vectors on every call. Defaults taken from the
 * environment (the data-home folders) therefore follow XDG_DATA_HOME and HOME as they are at call
 * time. The two find_ functions scan those vectors one entry at a time. They compare key paths
 * segment by segment through key_path_within and same_key_path, so letter case and doubled or
 * trailing backslashes do not stop a match.
 */
#include "service/settings/catalogue.h"

#include <cstdlib>
#include <filesystem>

#include "platform/registry/case_fold.h"
#include "platform/registry/hive.h"

namespace dovetrace::settings {
namespace {

using registry::Root;

std::string local(std::string_view path) { return std::string(kLocalWebServer) + std::string(path); }

}  // namespace

// Compares whole segments, not string prefixes. "Software\A\B" is within "software\a", but
// "Software\AB" is not within "Software\A" because "AB" and "A" are different segments. An empty
// ancestor has no segments, so the loop does nothing and the result is true.
bool key_path_within(std::string_view path, std::string_view ancestor) {
  auto sp = registry::split_key_path(path);
  auto sa = registry::split_key_path(ancestor);
  // A deeper ancestor cannot contain a shallower path. This check also keeps sp[i] in range in the
  // loop below.
  if (sa.size() > sp.size()) return false;
  for (std::size_t i = 0; i < sa.size(); ++i)
    if (!registry::equal_ignoring_case(sp[i], sa[i])) return false;
  return true;
}

// Two paths are the same when one contains the other and both have the same number of segments.
// "A\B" is within "A", but their counts are 2 and 1, so they are not the same. Each path is split
// twice: once inside key_path_within and once here.
bool same_key_path(std::string_view a, std::string_view b) {
  return key_path_within(a, b) && registry::split_key_path(a).size() == registry::split_key_path(b).size();
}

namespace {

// Uses XDG_DATA_HOME only when it is an absolute path; an empty or relative value falls back to
// $HOME/.local/share. When HOME is unset as well, the result is the relative path ".local/share".
std::filesystem::path data_home() {
  namespace fs = std::filesystem;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && fs::path(data_home).is_absolute()) return data_home;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".local/share";
}

}  // namespace

// Both values come from build-configured macros, so they are fixed at compile time.
std::string_view build_version() { return DOVETRACE_VERSION; }

std::string_view download_page() { return DOVETRACE_DOWNLOAD_PAGE; }

// Each call reads the environment again through data_home, so this default follows changes made
// after start-up. The catalogue test relies on that.
std::string default_common_path() { return (data_home() / "quorvel/common").string(); }

std::string default_address_book_dir() { return (data_home() / "contacts").string(); }

// The four short names stand for the sections. b is a subsection of d, a key below it joined with
// a backslash. A nullopt default marks a setting whose reader computes its own default, which the
// description spells out. CommonPath's default comes from default_common_path, which is why the
// whole vector is rebuilt on each call rather than kept.
std::vector<StoreSetting> store_settings() {
  const std::string d = "Dovetrace", b = "Dovetrace\\Bluemarrow", s = "Scrivet", k = "Kestrune";
  return {
      {d, "DisplayBy", "LNFN", "results tree names: \"LNFN\" (last name first) or \"FNLN\"; set in the options dialog"},
      {d, "ShowAddress", "True", "results tree shows addresses: \"True\" or \"False\"; set in the options dialog"},
      {d, "AutoUpdate", "True", "the add-in checks for updates at start: \"True\" or \"False\""},
      {d, "UpdateCheckTimeout", "10",
       "seconds the add-in's start-up update check waits for the version document (more than 0, at most 3600)"},
      {d, "InsertFormat", "<FullName>\r\n<Street>\r\n<City>, <State>  <Zip>\r\n<Phone>",
       "template of inserted contacts; placeholders <FullName> <Street> <City> <State> <Zip> <Country> <Phone>"},
      {d, "CommonPath", default_common_path(), "folder of the company dictionary; set by the installer"},
      {d, "LastSavedCompany", "", "company last added to the dictionary; the recognizer reloads and clears it"},
      {d, "MenuName", "&Dovetrace", "caption of the add-in's menu"},
      {d, "MenuIndex", "", "position of the add-in's menu, kept by the add-in"},
      {d, "OldMenuName", "", "caption of an earlier menu of the system that the add-in takes over when \"MenuIndex\" is set"},
      {d, "MenuPos", "8", "where the add-in's menu goes on the menu bar"},
      {d, "MakerSite", std::string(kLocalWebServer),
       "the maker's web site: the smart tags' download address is this followed by /Download/Tagwell.exe; the "
       "add-in's update check reads /dovetrace/DovetraceVersion.xml there"},
      {d, "MakerName", "Quorvel", "the maker's name on the About page"},
      {d, "MakerYear", "2026", "the maker's copyright year on the About page"},
      {d, "MakerPhone", "", "the maker's telephone on the About page; left out when empty"},
      {d, "MakerFax", "", "the maker's fax on the About page; left out when empty"},
      {d, "MakerEmail", "", "the maker's e-mail address on the About page; left out when empty"},
      {d, "PartnerName", "Bluemarrow", "the directory partner's name on the About page"},
      {d, "PartnerYear", "2026", "the directory partner's copyright year on the About page"},
      {d, "PartnerPhone", "", "the directory partner's telephone on the About page; left out when empty"},
      {d, "PartnerFax", "", "the directory partner's fax on the About page; left out when empty"},
      {d, "PartnerEmail", "", "the directory partner's e-mail address on the About page; left out when empty"},
      {d, "AddressBookDir", std::nullopt,
       "vCard address book the viewer adds contacts to, one collection folder per profile inside it; default "
       "$XDG_DATA_HOME/contacts"},
      {d, "ProductLogo", "", "picture file of the product logo on the About page; the name is shown when empty"},
      {d, "PartnerLogo", "", "picture file of the partner's logo on the About page; the name is shown when empty"},
      {b, "WSDL_URL", std::nullopt,
       "service description of the directory web service; default DirectoryServer + "
       "\"/WebServices/DirectoryAssistance2.asmx?wsdl\" (the viewer's copy: \"DirectoryAssistance.asmx\")"},
      {b, "SERVICE_NAMESPACE", std::nullopt,
       "namespace of the directory web service when its description gives none; default DirectoryServer + "
       "\"/webservices/\""},
      {b, "DirectoryServer", std::string(kLocalWebServer), "scheme and host of the directory web server in the defaults above"},
      {b, "ServiceConnectTimeout", "10", "seconds to wait for a connection to the directory web service"},
      {b, "ServiceTimeout", "30", "seconds one exchange with the directory web service may take"},
      {b, "NumberOfSearchResultsReturned", "100", "most listings a search asks for"},
      {b, "ClickThroNum", "0", "partner pages opened since the last service call"},
      {b, "SmartTagMenuLevel", "1", "1: verbs on the host's own person, address and phone tags; otherwise own tags"},
      {b, "PhoneRegions", "",
       "regions whose telephone numbers are tagged beside the North American ones: two-letter codes separated by "
       "commas, e.g. \"GB,DE,FR,AU\"; the first listed reads a national number that several could; empty: none"},
      {b, "AdvertisementURL", local("/Medium_RectAd.htm"),
       "advertisement pane of the viewer (placeholder address; after a node click the viewer's default is " +
           local("/TestAd.htm") + ")"},
      {b, "BannerURL", local("/BannerAd.htm"), "banner pane of the viewer (placeholder address)"},
      {b, "MapServiceURL", local("/bluemarrow"),
       "map service: scheme, host and account path; map requests are this followed by /kevmap?..."},
      {b, "MapPictureServerURL", local(":80"),
       "map picture server: scheme, host and port as the map page writes them; pictures are this followed by "
       "/mqmapgend?..."},
      {b, "PartnerSiteURL", std::string(kLocalWebServer),
       "directory partner's web site: scheme and host; the smart tags' display verbs open /10142/search/... there"},
      {b, "ProductHomePage", local("/"), "the product's home page, opened by the smart tags' About verbs"},
      {s, "ContactID", "0", "last contact id used in the companion word processor's database"},
      {s, "DatabaseDir", "", "folder of the companion word processor's database, written by that program"},
      {s, "DatabaseFile", "Scrivet.sqlite",
       "the companion word processor's database file in DatabaseDir, made with its tables when missing"},
      {s, "ProgramName", "scrivet", "the companion word processor's program in its installation folder"},
      {k, "Connection", "", "contact server database: empty for the SQLite file \"DatabaseFile\", or a postgresql:// URI"},
      {k, "DatabaseFile", std::nullopt,
       "contact server's SQLite file; default $XDG_DATA_HOME/quorvel/kestrune/Rolvane.sqlite"},
      {k, "DatabaseHost", "localhost", "PostgreSQL host, where the URI names none"},
      {k, "DatabasePort", "5432", "PostgreSQL port, where the URI names none"},
      {k, "DatabaseName", "Rolvane", "PostgreSQL database, where the URI names none"},
      {k, "DatabaseUser", "RolvaneWebUser", "PostgreSQL user, where the URI names none"},
      {k, "DatabasePassword", "PortalAccess", "PostgreSQL password, where the URI names none", true},
  };
}

// Values outside the settings store, each tied to one hive root. The two version entries default
// to build_version() and download_page(), so the catalogue gives what a program uses when the hive
// holds nothing. An empty value name stands for a key's unnamed default value, as in the
// browser-launcher entries. The mixed spellings of key paths still match, because every lookup
// folds case.
std::vector<RegistryValue> registry_values() {
  const auto m = Root::LocalMachine, u = Root::CurrentUser;
  return {
      {m, "Software\\Quorvel\\Dovetrace", "InstalledVersion", std::string(build_version()),
       "installed version, shown in the options dialog and compared by the update check; the package sets its own "
       "in the machine-wide defaults, and without one it is the version these programs were built as"},
      {m, "Software\\Quorvel\\Dovetrace", "UpdateURL", std::string(download_page()),
       "the download page that Yes to the update question opens; default: the project's download page as the build "
       "was configured (DOVETRACE_DOWNLOAD_PAGE); empty: the question says how to get the update instead"},
      {m, "Software\\Quorvel\\Scrivet", "DefaultDir", "", "installation folder of the companion word processor"},
      {u, "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles", "DefaultProfile", "",
       "address book profile for adding contacts"},
      {u, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles", "DefaultProfile",
       "", "address book profile for adding contacts"},
      {m, "SOFTWARE\\Classes\\http\\shell\\open\\ddeexec\\application", "", "", "browser launcher: default browser"},
      {m, "software\\microsoft\\windows\\currentversion\\app paths\\iexplore.exe", "", "",
       "browser launcher: first fallback browser"},
      {m, "software\\microsoft\\windows\\currentversion\\app paths\\netscape.exe", "", "",
       "browser launcher: second fallback browser"},
  };
}

// Rebuilds the whole catalogue and returns a copy of the first match. Each call therefore costs
// one store_settings() build plus a linear scan. Sections compare as key paths, so an upper-case
// section with a doubled backslash still finds its entry. Keys compare ignoring case.
std::optional<StoreSetting> find_store_setting(std::string_view section, std::string_view key) {
  for (auto& setting : store_settings())
    if (same_key_path(setting.section, section) && registry::equal_ignoring_case(setting.key, key)) return setting;
  return std::nullopt;
}

// The root must match exactly, so the same key path under the other hive is a different value:
// InstalledVersion is found under the machine root only. Value names compare ignoring case, and ""
// matches only entries for a key's default value.
std::optional<RegistryValue> find_registry_value(Root root, std::string_view key_path, std::string_view value_name) {
  for (auto& value : registry_values())
    if (value.root == root && same_key_path(value.key_path, key_path) &&
        registry::equal_ignoring_case(value.value_name, value_name))
      return value;
  return std::nullopt;
}

}  // namespace dovetrace::settings
