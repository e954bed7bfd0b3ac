// dovetrace dictionary: the company dictionary that the recognizer marks companies from.
#include <fmt/format.h>

#include <filesystem>
#include <ostream>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "platform/automation/error.h"
#include "smarttag/company_dictionary.h"

namespace dovetrace::cli {
namespace {

constexpr std::string_view kUsage = R"usage(Usage: dovetrace dictionary path | create | list

  path    prints where the company dictionary is: CompanyDictionary.xml in the "CommonPath" folder
  create  writes the first dictionary (Avery, Microsoft, Quorvel) unless one is already there
  list    prints every company name, one a line, in dictionary order

Exit status: 0 done; 2 bad usage; 3 the dictionary cannot be read or written.
)usage";

}  // namespace

int dictionary_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    Arguments args(words, {{"help"}});
    if (args.flag("help")) {
      out << kUsage;
      return kExitOk;
    }
    args.expect_positional(1, "one action: path, create or list");
    const auto& action = args.positional()[0];
    const auto path = smarttag::dictionary_path_from_settings();
    if (action == "path") {
      out << path.string() << '\n';
    } else if (action == "create") {
      err << (smarttag::create_company_dictionary(path) ? "created " : "already there: ") << path.string() << '\n';
    } else if (action == "list") {
      for (const auto& name : smarttag::load_company_names(path)) out << name << '\n';
    } else {
      throw UsageError(fmt::format("unknown action \"{}\"", action));
    }
    return kExitOk;
  } catch (const UsageError& e) {
    err << "dovetrace dictionary: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const automation::AutomationError& e) {
    err << "dovetrace dictionary: " << e.description() << '\n';
    return kExitFailure;
  }
}

}  // namespace dovetrace::cli
