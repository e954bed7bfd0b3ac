// dovetrace settings: the settings store and the other registry values from the shell.
#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "platform/registry/case_fold.h"
#include "platform/registry/hive_text.h"
#include "platform/registry/registry.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"

namespace dovetrace::cli {
namespace {

using registry::Root;

// Runs the settings subcommand. settings_command takes the action word and parses the flags into
// Arguments. It then hands off to list, get, set or remove, and turns a UsageError into the usage
// text with kExitUsage and an AutomationError into kExitFailure. get, set and remove each resolve
// SECTION and KEY through target_of into a Target, which fixes the hive, the full key path, the
// value name, the catalogue default and the secret mark. list walks the catalogue and then whole
// hives, and prints every value through shown. For current-user values, list and get look up in
// one order: the user's stored value, then the same path in the machine hive, then the catalogue
// default.
constexpr std::string_view kUsage = R"usage(Usage: dovetrace settings list [--app NAME] [SECTION]
       dovetrace settings get [--app NAME | --machine] [--reveal] SECTION KEY
       dovetrace settings set [--app NAME | --machine] [--escapes] SECTION KEY VALUE
       dovetrace settings delete [--app NAME | --machine] SECTION KEY

Settings live in HKEY_CURRENT_USER under "Software\VB and VBA Program Settings\APP\SECTION";
SECTION may hold a backslash ("Dovetrace\Bluemarrow"). Sections and keys ignore letter case.

  --app NAME  the application whose settings to use (default "Quorvel")
  --machine   address HKEY_LOCAL_MACHINE instead: SECTION is a key path ("Software\Quorvel\Dovetrace")
              and KEY a value name, "" for the key's default value
  --reveal    print a secret (a password); list never shows them
  --escapes   in VALUE, \r \n \t \0 and \\ stand for CR, LF, tab, NUL and a backslash;
              without it VALUE is stored exactly as written

list shows every known setting with its value, quoted and escaped so each stays on one line,
or "(default)" and the default in use, then every other stored value, marked "(not in the
catalogue)". With SECTION it shows that section and the sections below it only. Passwords
(known ones, and values whose name holds "password") show only whether they are set.
get prints the stored value as it is (CR LF included); when nothing is stored it prints the
machine-wide default followed by " (machine default)", or else the known default followed by
" (default)". Machine-wide defaults are the same settings in HKEY_LOCAL_MACHINE
(/etc/quorvel), under the key path "Software\VB and VBA Program Settings\APP\SECTION".

Exit status: 0 done; 1 no such value (get without a known default, delete of a missing value);
2 bad usage; 3 the settings files could not be read or written.
)usage";

// Where one command line points: a value of the store or a raw registry value.
struct Target {
  // CurrentUser unless --machine was given, in which case SECTION is used as a raw key path in
  // LocalMachine.
  Root root = Root::CurrentUser;
  std::string key_path;
  std::string value_name;
  // Catalogue default, used by get only when neither hive stores the value; an empty optional
  // means no default is known.
  std::optional<std::string> default_value;
  // Makes get demand --reveal. target_of leaves it false for every --machine target, whatever the
  // value's name.
  bool secret = false;
};

// A value the catalogue does not know may still be a password: its name is all there is to go by.
bool looks_secret(std::string_view value_name) {
  // Case is folded before the search, so "Password", "DBPASSWORD" and "PasswordHint" all count as
  // secrets.
  return registry::fold_case(value_name).find("password") != std::string::npos;
}

// With --machine, the key path must not be empty but KEY may be, which addresses the key's default
// value, and the default comes from the catalogue of other registry values. Otherwise the
// application, the section and the key must all be non-empty. The name test for secrets applies to
// any application, but catalogue defaults and secret marks only to the default one. So --app Other
// never inherits the default application's defaults.
Target target_of(const Arguments& args, const std::string& section, const std::string& key) {
  if (args.flag("machine")) {
    if (args.value("app")) throw UsageError("--machine and --app do not go together");
    if (registry::split_key_path(section).empty()) throw UsageError("the key path is empty");
    auto known = settings::find_registry_value(Root::LocalMachine, section, key);
    return {Root::LocalMachine, section, key, known ? known->default_value : std::nullopt};
  }
  std::string app = args.value("app").value_or(std::string(settings::kApplication));
  if (app.empty() || registry::split_key_path(section).empty() || key.empty())
    throw UsageError("application, section and key must not be empty");
  std::optional<std::string> fallback;
  bool secret = looks_secret(key);
  // Compared without case, so any letter case of the default application's name still reaches the
  // catalogue.
  if (registry::equal_ignoring_case(app, settings::kApplication))
    if (auto known = settings::find_store_setting(section, key)) {
      fallback = known->default_value;
      secret = secret || known->secret;
    }
  return {Root::CurrentUser, settings::settings_key_path(app, section), key, fallback, secret};
}

// Decodes only the five escapes named in the usage. Any other letter after a backslash, or a
// trailing backslash, throws UsageError. Example: the input C:\\dir gives C:\dir, and C:\dir fails
// on \d. The '0' case inserts a real NUL, which std::string keeps.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The pre-increment steps onto the escape letter; if that reaches the end, nothing follows the
    // backslash.
    if (++i == text.size()) throw UsageError("VALUE ends with a lone backslash");
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      default: throw UsageError(fmt::format("unknown escape \\{} in VALUE", text[i]));
    }
  }
  return out;
}

// Checks secret first, so a secret's text never reaches escape_text. A stored value wins over the
// fallback. With neither, the row says the reader of the value supplies its default. Every text
// shown is quoted after escape_text, so line breaks cannot split a row.
std::string shown(const std::optional<std::string>& stored, const std::optional<std::string>& fallback,
                  bool secret = false) {
  if (secret) return stored ? "(secret, set)" : "(secret, default)";
  if (stored) return fmt::format("\"{}\"", registry::escape_text(*stored));
  if (fallback) return fmt::format("(default) \"{}\"", registry::escape_text(*fallback));
  return "(default) supplied by its reader";
}

// Appended to each row found by walking a hive rather than through a catalogue entry.
constexpr std::string_view kNotCatalogued = " (not in the catalogue)";

// Without a data line the value's text as stored is the value itself (a stored terminating zero
// is not part of the text).
std::string stored_text(const registry::Hive::Value& value) {
  // Only one terminating NUL is dropped: "abc\0" gives "abc", while "abc\0\0" gives "abc\0".
  std::string text = value.data;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Works in three passes. First come the catalogue settings under the application. Next come the
// values stored under the application key that no catalogue entry names. Only without SECTION come
// the catalogue of other registry values and then every remaining value in both hives outside the
// settings key. --machine is refused because machine defaults already show as fallbacks in the
// first pass.
int list(const Arguments& args, std::ostream& out) {
  if (args.positional().size() > 1) throw UsageError("list takes at most one SECTION");
  if (args.flag("machine")) throw UsageError("list shows machine values already");
  std::string app = args.value("app").value_or(std::string(settings::kApplication));
  if (app.empty()) throw UsageError("the application must not be empty");
  const std::optional<std::string> section =
      args.positional().empty() ? std::nullopt : std::optional<std::string>(args.positional()[0]);
  if (section && registry::split_key_path(*section).empty()) throw UsageError("the section is empty");
  // With no SECTION every path is in view; otherwise key_path_within keeps SECTION and the
  // sections below it.
  const auto in_view = [&](std::string_view of) { return !section || settings::key_path_within(of, *section); };

  // For another application the first pass shows an empty default for a missing value and marks
  // nothing secret, because catalogue defaults belong to the default application only.
  bool known_app = registry::equal_ignoring_case(app, settings::kApplication);
  const auto catalogue = settings::store_settings();
  out << fmt::format("{}\\{}\\{}\n", registry::root_name(Root::CurrentUser), settings::kSettingsKey, app);
  for (const auto& s : catalogue) {
    if (!in_view(s.section)) continue;
    const auto path = settings::settings_key_path(app, s.section);
    auto stored = registry::get_value(Root::CurrentUser, path, s.key);
    // The machine hive is read only when the user stores nothing, so a non-empty machine also
    // decides the " (machine default)" suffix.
    auto machine = stored ? std::nullopt : registry::get_value(Root::LocalMachine, path, s.key);
    out << fmt::format("  {:<22} {:<30} {}{}\n", s.section, s.key,
                       shown(stored ? stored : machine, known_app ? s.default_value : std::optional<std::string>(""),
                             known_app && s.secret),
                       machine ? " (machine default)" : "");
  }
  // Every other value stored under the application, section by section.
  const auto user_hive = registry::read_hive(Root::CurrentUser);
  // key_section is matched against catalogue sections and SECTION in the same form that in_view
  // and same_key_path use.
  user_hive->for_each_key(settings::settings_key_path(app, ""), [&](std::string_view key_section, const registry::Hive::Key& key) {
    if (!in_view(key_section)) return;
    // The map is keyed by the folded name, which is unused here; value.name keeps the stored
    // spelling, and an empty name prints as "@".
    for (const auto& [folded, value] : key.values) {
      // A value counts as catalogued only when one entry matches both its name, ignoring case, and
      // its section; those values were printed by the first pass.
      const bool catalogued = std::any_of(catalogue.begin(), catalogue.end(), [&](const settings::StoreSetting& s) {
        return registry::equal_ignoring_case(s.key, value.name) && settings::same_key_path(s.section, key_section);
      });
      if (catalogued) continue;
      out << fmt::format("  {:<22} {:<30} {}{}\n", key_section, value.name.empty() ? "@" : value.name,
                         shown(stored_text(value), std::nullopt, looks_secret(value.name)), kNotCatalogued);
    }
  });
  // A SECTION narrows the output to the application's settings; machine-wide and unrelated values
  // appear only in a full listing.
  if (section) return kExitOk;

  out << "Other registry values\n";
  for (const auto& v : settings::registry_values()) {
    auto stored = registry::get_value(v.root, v.key_path, v.value_name);
    out << fmt::format("  {}\\{}  {}  {}\n", registry::root_name(v.root), v.key_path,
                       v.value_name.empty() ? "@" : v.value_name, shown(stored, v.default_value));
  }
  // Every other value of both hives; the settings of other applications are listed with --app.
  for (const Root root : {Root::CurrentUser, Root::LocalMachine}) {
    const auto hive = root == Root::CurrentUser ? user_hive : registry::read_hive(root);
    hive->for_each_key("", [&](std::string_view path, const registry::Hive::Key& key) {
      // The store's settings, machine-wide defaults included, are listed above.
      if (settings::key_path_within(path, settings::kSettingsKey)) return;
      for (const auto& [folded, value] : key.values) {
        // Values the registry catalogue knows were printed in the "Other registry values" block;
        // only the rest get the marker.
        if (settings::find_registry_value(root, path, value.name)) continue;
        out << fmt::format("  {}\\{}  {}  {}{}\n", registry::root_name(root), path,
                           value.name.empty() ? "@" : value.name,
                           shown(stored_text(value), std::nullopt, looks_secret(value.name)), kNotCatalogued);
      }
    });
  }
  return kExitOk;
}

// For a current-user target the lookup is stored value, then the same path in the machine hive,
// then the catalogue default; a --machine target skips the machine fallback. A secret without
// --reveal returns not-found before anything is read. The value is printed raw, so CR LF stays in
// the output, unlike list.
int get(const Arguments& args, std::ostream& out, std::ostream& err) {
  args.expect_positional(2, "SECTION KEY");
  auto target = target_of(args, args.positional()[0], args.positional()[1]);
  if (target.secret && !args.flag("reveal")) {
    err << "dovetrace settings: " << args.positional()[1] << " is a secret; add --reveal to print it\n";
    return kExitNotFound;
  }
  if (auto stored = registry::get_value(target.root, target.key_path, target.value_name)) {
    out << *stored << '\n';
  } else if (auto machine = target.root == Root::CurrentUser
                                ? registry::get_value(Root::LocalMachine, target.key_path, target.value_name)
                                : std::nullopt) {
    out << *machine << " (machine default)\n";
  } else if (target.default_value) {
    out << *target.default_value << " (default)\n";
  } else {
    err << fmt::format("dovetrace settings: {}\\{} has no value \"{}\"\n", registry::root_name(target.root),
                       target.key_path, target.value_name);
    return kExitNotFound;
  }
  return kExitOk;
}

// Depth is measured on the full settings key, so SECTION may use only the levels that the
// application's own key path leaves under kMaxKeyDepth. Secrets need no flag to be written.
int set(const Arguments& args) {
  args.expect_positional(3, "SECTION KEY VALUE");
  auto target = target_of(args, args.positional()[0], args.positional()[1]);
  // Caught here to name SECTION; the registry refuses such a key for every caller.
  if (auto depth = registry::split_key_path(target.key_path).size(); depth > registry::kMaxKeyDepth)
    throw UsageError(fmt::format("SECTION is too deep: the settings key would have {} levels and may have at most {}",
                                 depth, registry::kMaxKeyDepth));
  const std::string& value = args.positional()[2];
  registry::set_value(target.root, target.key_path, target.value_name, args.flag("escapes") ? unescape(value) : value);
  return kExitOk;
}

// delete_value's result says whether anything was there; deleting a missing value exits with
// not-found rather than counting as done.
int remove(const Arguments& args, std::ostream& err) {
  args.expect_positional(2, "SECTION KEY");
  auto target = target_of(args, args.positional()[0], args.positional()[1]);
  if (registry::delete_value(target.root, target.key_path, target.value_name)) return kExitOk;
  err << fmt::format("dovetrace settings: nothing to delete: {}\\{} has no value \"{}\"\n",
                     registry::root_name(target.root), target.key_path, target.value_name);
  return kExitNotFound;
}

}  // namespace

// --help is tested before parsing, so it also works in place of the action. After the action it is
// seen once Arguments has parsed it. --escapes is rejected for any action but set before the
// action runs. Only UsageError and AutomationError are caught here.
int settings_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
      out << kUsage;
      return kExitOk;
    }
    if (words.empty()) throw UsageError("missing action: list, get, set or delete");
    const std::string& action = words[0];
    // Only "app" takes a value; the other options are plain flags.
    Arguments args(words.subspan(1), {{"app", true}, {"machine"}, {"escapes"}, {"reveal"}, {"help"}});
    if (args.flag("help")) {
      out << kUsage;
      return kExitOk;
    }
    if (args.flag("escapes") && action != "set") throw UsageError("--escapes only applies to set");
    if (action == "list") return list(args, out);
    if (action == "get") return get(args, out, err);
    if (action == "set") return set(args);
    if (action == "delete") return remove(args, err);
    throw UsageError(fmt::format("unknown action \"{}\"", action));
  } catch (const UsageError& e) {
    err << "dovetrace settings: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const automation::AutomationError& e) {
    err << "dovetrace settings: " << e.description() << '\n';
    return kExitFailure;
  }
}

}  // namespace dovetrace::cli
