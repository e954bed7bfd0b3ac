// dovetrace recognize: runs the smart tag recognizer over text, as the word processor would.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "apps/dovetrace/office_tags.h"
#include "platform/automation/class_registry.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/memory/recording_site.h"
#include "smarttag/people_and_places/people_and_places.h"
#include "smarttag/phone_regions/phone_regions.h"
#include "smarttag/smart_tag_recognizer.h"

namespace dovetrace::cli {
namespace {

// Shown on --help and after every usage error. Its option list must match the options given to
// Arguments in recognize_command.
constexpr std::string_view kUsage = R"usage(Usage: dovetrace recognize [--app-name NAME] [--version 1|2] [--office-tags FILE]
                          [--people-and-addresses] [--phone-regions LIST] [--whole] [FILE|-]

Hands each line of FILE (standard input when FILE is "-" or missing) to the smart tag recognizer and
prints one line per tag it commits: the input line number, the tag type, the 1-based start and the
length (both in UTF-16 code units of the text without its line breaks), and the tag's properties
as KEY=VALUE (a number of another country's: E164=+442079460958), separated by tabs.

  --version 1|2       recognition version 1 (Recognize) or 2 (Recognize2, the default)
  --app-name NAME     the host: ApplicationName for version 2 (default "Word.Application.11"),
                      the application's Name for version 1 (default "Microsoft Word")
  --office-tags FILE  a JSON array of the word processor's own tags in the document,
                      each {"type": URN, "text": TEXT}
  --people-and-addresses
                      also tag person names and street addresses with this system's own
                      recognizers, as hosts without recognizers of their own do (Writer)
  --phone-regions LIST
                      tag the telephone numbers of these regions too, for this run, in place
                      of the setting "PhoneRegions": two-letter codes such as GB,DE ("" for none)
  --whole             the whole input is one text (its CR and LF characters are removed)

The recognizer reads the settings as it does inside the word processor: it stays idle unless
"SmartTagMenuLevel" (section "Dovetrace\Bluemarrow") is a number other than 1, and takes its
companies from CompanyDictionary.xml in the "CommonPath" folder (section "Dovetrace"), and tags
the telephone numbers of the regions in "PhoneRegions" (section "Dovetrace\Bluemarrow") too.

A company dictionary that cannot be read is named on standard error with the reason; recognition
goes on without companies.

Exit status: 0 done (also when nothing was found); 2 bad usage, a missing file or bad JSON.
)usage";

// As getline would cut them (no last empty line after a final line break), without a stream.
std::vector<std::string> split_lines(const std::string& input) {
  // "a\r\nb\n" gives {"a", "b"}, "a\n\nb" keeps the empty middle line, a final line without a
  // break is still a line, and empty input gives no lines.
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < input.size();) {
    const std::size_t end = std::min(input.find('\n', from), input.size());
    std::string_view line(input.data() + from, end - from);
    // Only one CR directly before the LF is removed; a CR elsewhere stays in the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // When no LF is left, end is the input size, so from passes the size and the loop ends.
    from = end + 1;
  }
  return lines;
}

}  // namespace

// All checks and file reads come before the global application is installed. Every UsageError,
// from options, files or JSON, reaches the single catch below.
int recognize_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  try {
    // Options paired with true take a value; the others are flags.
    Arguments args(words, {{"app-name", true}, {"version", true}, {"office-tags", true}, {"people-and-addresses"}, {"phone-regions", true}, {"whole"},
                                  {"help"}});
    // Checked once the words are parsed, before any other check.
    if (args.flag("help")) {
      out << kUsage;
      return kExitOk;
    }
    if (args.positional().size() > 1) throw UsageError("expected at most one input FILE");
    const std::string version = args.value("version").value_or("2");
    if (version != "1" && version != "2") throw UsageError("--version is 1 or 2");
    // The default host name depends on the version, because version 1 reads the application's Name
    // and version 2 takes ApplicationName.
    const std::string app_name = args.value("app-name").value_or(version == "1" ? "Microsoft Word" : "Word.Application.11");

    std::optional<std::vector<std::string>> phone_regions;
    // A parse failure becomes a usage error. When the option is absent, phone_regions stays empty
    // and the recognizer keeps the setting's regions.
    if (args.value("phone-regions")) {
      try {
        phone_regions = smarttag::parse_phone_regions(*args.value("phone-regions"));
      } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--phone-regions: ") + e.what());
      }
    }

    // No FILE reads standard input, the same as "-".
    const std::string input = read_input(args.positional().empty() ? "-" : args.positional()[0]);
    // Read after the input; no --office-tags gives a document with no tags of its own.
    const auto office_tags = args.value("office-tags") ? read_office_tags(*args.value("office-tags")) : std::vector<OfficeTag>{};

    // The document the recognizer sees: the whole input, with the word processor's own tags on it.
    auto document = hosts::memory::MemoryDocument::create(input);
    // The document holds the whole input even when lines are recognised one at a time.
    for (const auto& tag : office_tags) document->add_tag(tag.type, tag.text);
    // Installed before the recognizer is created and used, and cleared after the last line.
    hosts::word::install_global_application(std::make_shared<hosts::memory::MemoryApplication>(app_name, document));

    smarttag::register_smarttag_classes();
    // The recognizer is created through the class registry, as a host would create it by ProgID.
    // The reference dynamic_cast throws std::bad_cast if the object is some other class.
    auto recognizer = automation::ClassRegistry::instance().create(smarttag::SmartTagRecognizer::kProgId);
    auto& smart_tags = dynamic_cast<smarttag::SmartTagRecognizer&>(*recognizer);
    // Set only for this run; the setting itself is not changed.
    if (phone_regions) smart_tags.set_phone_regions(*phone_regions);
    // The recognizer goes on without companies, as inside the word processor; here someone can be told.
    if (!smart_tags.dictionary_error().empty())
      err << "dovetrace recognize: the company dictionary could not be read, so no company is tagged: "
          << smart_tags.dictionary_error() << "\n";

    const bool people_and_addresses = args.flag("people-and-addresses");
    const auto texts = args.flag("whole") ? std::vector<std::string>{input} : split_lines(input);
    for (std::size_t line = 0; line < texts.size(); ++line) {
      hosts::memory::RecordingSite site;
      // Version 1 calls Recognize without the host name; version 2 passes app_name.
      if (version == "1") smart_tags.Recognize(texts[line], 1, 1033, site);
      else smart_tags.Recognize2(texts[line], 1, 1033, site, app_name);
      // Beside the recognizer, as the Writer components run them, and idle when it is.
      if (people_and_addresses && !smart_tags.idle()) {
        // The cast picks the site interface of the chosen version, and with it the matching
        // commit_people_and_addresses overload. One RecordingSite serves both.
        if (version == "1") smarttag::commit_people_and_addresses(texts[line], static_cast<hosts::RecognizerSite&>(site));
        else smarttag::commit_people_and_addresses(texts[line], static_cast<hosts::RecognizerSite2&>(site));
      }
      for (const auto& commit : site.commits()) {
        // Line numbers are 1-based; start and length are printed as the recognizer committed them,
        // then each property as a tab-separated KEY=VALUE.
        out << fmt::format("{}\t{}\t{}\t{}", line + 1, commit.urn, commit.start, commit.length);
        for (const auto& [key, value] : commit.values) out << fmt::format("\t{}={}", key, value);
        out << '\n';
      }
    }
    // Cleared so the global application does not outlive this command.
    hosts::word::install_global_application(nullptr);
    return kExitOk;
  } catch (const UsageError& e) {
    // Bad usage, unreadable files and bad JSON all end here with exit 2.
    err << "dovetrace recognize: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  }
}

}  // namespace dovetrace::cli
