// dovetrace dictionary: the company dictionary that the recognizer marks companies from.
#include <fmt/format.h>

#include <filesystem>
#include <ostream>

#include "apps/dovetrace/command_line.h"
#include "addin/company_dictionary_writer.h"
#include "addin/menu_commands.h"
#include "apps/dovetrace/commands.h"
#include "platform/automation/error.h"
#include "smarttag/company_dictionary.h"

namespace dovetrace::cli {
namespace {

constexpr std::string_view kUsage = R"usage(Usage: dovetrace dictionary path | create | list | add NAME | remove NAME

  path         prints where the company dictionary is: CompanyDictionary.xml in the "CommonPath" folder
  create       writes the first dictionary (Avery, Microsoft, Quorvel) unless one is already there
  list         prints every company name, one a line, in dictionary order
  add NAME     adds a company as the word processor's "Tag As Company" does: line breaks and surrounding
               spaces are dropped, a name already there (same letter case) is not added twice, and
               running recognizers reload the dictionary before their next text
  remove NAME  removes the entries with exactly that name; running recognizers reload too

Names are taken as text, whatever characters they hold. The file is replaced whole in the encoding it
declares, so an interrupted change leaves the old dictionary or the new one.

Exit status: 0 done; 1 add: already there, remove: not there; 2 bad usage; 3 the dictionary cannot be
read or written.
)usage";

// The name of add and remove, as the word processor's command takes it from a selection.
std::string company_name(const Arguments& args) {
  // Checks for exactly two positional words; the text names what was expected in the usage error.
  args.expect_positional(2, "the action and one company name");
  // Trimmed as the selection command does, so a name of only spaces or line breaks becomes empty
  // and is rejected as blank.
  std::string name = addin::company_name_from_selection(args.positional()[1]);
  if (name.empty()) throw UsageError("the company name is blank");
  return name;
}

// The add-in reports a dictionary it cannot change only as "not set"; the shell says which it is.
std::string why_not_set(const std::filesystem::path& path) {
  // Checked in order: a missing file, then a file that fails to load; a file that loads is
  // reported as lacking its Companies element.
  if (!std::filesystem::exists(path))
    return fmt::format("There is no dictionary at {}; \"dovetrace dictionary create\" writes a first one.", path.string());
  try {
    (void)smarttag::load_company_names(path);
  } catch (const automation::AutomationError& e) {
    return fmt::format("The dictionary is malformed and was left as it is: {}", e.description());
  }
  return fmt::format("The dictionary at {} has no Companies element.", path.string());
}

}  // namespace

int dictionary_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    Arguments args(words, {{"help"}});
    if (args.flag("help")) {
      out << kUsage;
      return kExitOk;
    }
    if (args.positional().empty()) throw UsageError("one action: path, create, list, add or remove");
    const auto& action = args.positional()[0];
    // add and remove check their word count in company_name; every other action must stand alone.
    if (action != "add" && action != "remove") args.expect_positional(1, "one action: path, create or list");
    // Read once from the settings and used by every action.
    const auto path = smarttag::dictionary_path_from_settings();
    if (action == "add") {
      const std::string name = company_name(args);
      const bool added = addin::add_company(path, name);
      // Status goes to err, so out carries only data: the path and the list.
      err << (added ? "added: " : "already there: ") << name << '\n';
      // Both "already there" and "not there" end with kExitNotFound, not a failure.
      return added ? kExitOk : kExitNotFound;
    }
    if (action == "remove") {
      const std::string name = company_name(args);
      const bool removed = addin::remove_company(path, name);
      err << (removed ? "removed: " : "not there: ") << name << '\n';
      return removed ? kExitOk : kExitNotFound;
    }
    if (action == "path") {
      out << path.string() << '\n';
    } else if (action == "create") {
      // create reports a dictionary that is already there but still exits 0.
      err << (smarttag::create_company_dictionary(path) ? "created " : "already there: ") << path.string() << '\n';
    } else if (action == "list") {
      for (const auto& name : smarttag::load_company_names(path)) out << name << '\n';
    } else {
      // Reached only with a single positional word, because the count was checked above.
      throw UsageError(fmt::format("unknown action \"{}\"", action));
    }
    return kExitOk;
  } catch (const UsageError& e) {
    err << "dovetrace dictionary: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const automation::AutomationError& e) {
    err << "dovetrace dictionary: " << e.number() << " - " << e.description() << '\n';
    // Only the not-set error gets an explanation; the path is read again because the earlier one
    // is local to the try block.
    if (e.number() == addin::kObjectNotSet) err << why_not_set(smarttag::dictionary_path_from_settings()) << '\n';
    return kExitFailure;
  }
}

}  // namespace dovetrace::cli
