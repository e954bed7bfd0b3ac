// dovetrace lookup: the viewer's searches from the shell, against the directory web service.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <ostream>
#include <variant>

#include "apps/dovetrace/command_line.h"
#include "apps/dovetrace/commands.h"
#include "platform/automation/error.h"
#include "platform/text/printable.h"
#include "records/collections.h"
#include "records/text_rules.h"
#include "service/directory_client/directory_web_service.h"
#include "service/directory_client/search_arguments.h"
#include "service/directory_client/search_settings.h"
#include "service/results/listings.h"
#include "service/results/status.h"
#include "service/settings/settings.h"

namespace dovetrace::cli {
namespace {

using directory_client::DirectoryWebService;
using results::Status;

// Printed whole on --help (to out) and after every usage error (to err). Its promises about
// options, exit codes and the postal-code rule describe read_fields and lookup_command, so a
// change there belongs here too.
constexpr std::string_view kUsage = R"usage(Usage: dovetrace lookup name LAST [--first F] [--street "12 Main St"] [--city-or-zip X] [--state ST]
       dovetrace lookup phone NUMBER
       dovetrace lookup address "STREET TEXT" [--city-or-zip X] [--state ST]
       dovetrace lookup business NAME [--city-or-zip X] [--state ST]
       dovetrace lookup neighbors "STREET TEXT" [--city-or-zip X] [--state ST]
       (each also takes --json)

Searches the directory web service as the viewer does. A street text is split at its first space
into house number and street. --city-or-zip is a postal code when it holds a digit (its spaces are
dropped), a city otherwise; --state "All States" means any state. The click-through count
("ClickThroNum") goes with the search and is reset to 0 afterwards; a neighbourhood search asks
for "NumberOfSearchResultsReturned" listings. The service is found through the settings
"WSDL_URL" or "DirectoryServer" (section "Dovetrace\Bluemarrow").

Each record is printed with the "InsertFormat" template (section "Dovetrace"), records separated by
an empty line; --json prints a JSON array of records with their field names instead.

Exit status: 0 records printed; 1 no records (the viewer's message for the status, if it has one,
goes to standard error); 2 bad usage; 3 the service failed, its answer was not a document, or its
status never came.
)usage";

// The five searches. search() and status_message() switch over every value, so a new kind needs a
// case in both and a row in kinds().
enum class Kind { Name, Phone, Address, Business, Neighbors };

// One row per search kind, tying the command-line word to its Kind. read_fields names the
// positional in error messages and uses options to refuse search options the kind does not take.
struct KindInfo {
  std::string_view word;
  Kind kind;
  std::string_view positional;      // for messages
  std::vector<std::string_view> options;  // the search options this kind takes
};

// Built once on first use and returned by reference, so the begin() and end() calls in read_fields
// come from the same vector. Phone has an empty option list, so any search option given with phone
// is a usage error.
const std::vector<KindInfo>& kinds() {
  static const std::vector<KindInfo> table = {
      {"name", Kind::Name, "LAST", {"first", "street", "city-or-zip", "state"}},
      {"phone", Kind::Phone, "NUMBER", {}},
      {"address", Kind::Address, "STREET TEXT", {"city-or-zip", "state"}},
      {"business", Kind::Business, "NAME", {"city-or-zip", "state"}},
      {"neighbors", Kind::Neighbors, "STREET TEXT", {"city-or-zip", "state"}},
  };
  return table;
}

// The fields of the viewer's search panel, as the command line fills them.
struct Fields {
  // Only a placeholder: lookup_command overwrites the whole struct with read_fields' result before
  // any search.
  Kind kind = Kind::Name;
  std::string main;  // last name, phone, street text or company, as typed
  // read_fields sets at most one of city and postal_code. For Name, street_text is the --street
  // value; for every other kind it is main itself.
  std::string first, street_text, city, postal_code, state;
};

// Checks run in this order: kind word, exactly one value after it, search options allowed for the
// kind, then a main value that is not all blanks. json is set as soon as the words are parsed,
// even when a UsageError follows.
Fields read_fields(std::span<const std::string> words, bool& json) {
  // Options paired with true take a value, read with value(); json and help are flags, read with
  // flag().
  Arguments args(words, {{"first", true}, {"street", true}, {"city-or-zip", true}, {"state", true}, {"json"}, {"help"}});
  json = args.flag("json");
  if (args.positional().empty()) throw UsageError("expected a search kind: name, phone, address, business or neighbors");
  const auto& word = args.positional()[0];
  // A linear match on the word; "Name" or "names" matches no row and is refused.
  const auto info = std::find_if(kinds().begin(), kinds().end(), [&](const KindInfo& k) { return k.word == word; });
  if (info == kinds().end()) throw UsageError(fmt::format("unknown search kind \"{}\"", word));
  // Exactly two positionals are allowed: the kind word and its value. "lookup name Smith Jones"
  // has three and is refused, so a street text with spaces must be quoted.
  if (args.positional().size() != 2)
    throw UsageError(fmt::format("lookup {} takes one {}", info->word, info->positional));
  // Only the four search options are checked against the kind; --json and --help are accepted with
  // every kind. For example, "lookup phone 5551234 --state NY" fails with "lookup phone takes no
  // --state".
  for (std::string_view option : {"first", "street", "city-or-zip", "state"})
    if (args.value(option) && std::find(info->options.begin(), info->options.end(), option) == info->options.end())
      throw UsageError(fmt::format("lookup {} takes no --{}", info->word, option));

  Fields fields;
  fields.kind = info->kind;
  fields.main = args.positional()[1];
  // The viewer offers a search only when its main field holds more than blanks.
  if (fields.main.find_first_not_of(' ') == std::string::npos)
    throw UsageError(fmt::format("the {} is empty", info->positional));
  // An absent --first gives an empty first name rather than an error.
  fields.first = args.value("first").value_or("");
  // Only a name search has its own street option. For Phone and Business the copied main value is
  // still split in search(), but those calls never pass the parts on.
  fields.street_text = fields.kind == Kind::Name ? args.value("street").value_or("") : fields.main;
  // Any digit sends the whole value to postal_code, otherwise it goes to city. "Springfield" is a
  // city, while "K1A 0B1" or "02134" is a postal code; the other field stays empty.
  const std::string place = args.value("city-or-zip").value_or("");
  (place.find_first_of("0123456789") != std::string::npos ? fields.postal_code : fields.city) = place;
  // Kept as typed; search() converts it with state_argument.
  fields.state = args.value("state").value_or("");
  return fields;
}

// One service call with the arguments built as the viewer builds them.
std::string search(DirectoryWebService& client, const Fields& f, std::int16_t click_through) {
  using namespace directory_client;
  // Split for every kind, but only the Address, Neighbors and Name calls pass house and street on.
  const auto [house, street] = split_street_text(f.street_text);
  // place and state are computed once and shared by every call except the phone search, which
  // takes neither.
  const std::string place = with_plus_signs(city_or_postal_code(f.city, f.postal_code));
  const std::string state = state_argument(f.state);
  switch (f.kind) {
    case Kind::Phone: return client.wsm_SearchByPhone(f.main, click_through);
    case Kind::Address: return client.wsm_SearchByAddress(house, street, place, state, click_through);
    case Kind::Neighbors:
      // The listing count is read when the call is made and sent as a decimal string.
      return client.wsm_SearchByNeighborhood(std::to_string(read_record_count()), house, street, place, state,
                                             click_through);
    // The company name gets the same with_plus_signs treatment as place.
    case Kind::Business: return client.wsm_SearchByBusiness(with_plus_signs(f.main), place, state, click_through);
    // Name breaks out so that its call after the switch also returns on any path that leaves the
    // switch. "B" and "EQ" are passed unchanged on every name search.
    case Kind::Name: break;
  }
  return client.wsm_SearchByName(f.first, "B", f.main, "EQ", house, street, place, state, click_through);
}

// The viewer's message for a status, or nothing where it shows none.
std::optional<std::string> status_message(Status status, const Fields& f) {
  // What the no-listings and too-many messages name; a neighbourhood search names nothing.
  std::optional<std::string> searched;
  // Chooses the text that the no-listings and too-many messages quote.
  switch (f.kind) {
    // With no --first this begins with a space: " Smith".
    case Kind::Name: searched = f.first + " " + f.main; break;
    case Kind::Business:
    case Kind::Phone:
    case Kind::Address: searched = f.main; break;
    case Kind::Neighbors: break;
  }
  // Partial is reported like NoneFound. Both of these, and TooManyListings, give no message for a
  // neighbourhood search.
  switch (status) {
    case Status::Partial:
    case Status::NoneFound:
      if (searched) return fmt::format("Sorry. No listings for {} were found.", *searched);
      return std::nullopt;
    // The CR LF in this message becomes a plain line break through unix_lines in lookup_command.
    case Status::TooManyListings:
      if (searched)
        return fmt::format("Sorry. Your search for {} has resulted in too many listings.\r\nPlease try refining your search.",
                           *searched);
      return std::nullopt;
    case Status::MultipleCities: return std::string(results::messages::kMultipleCities);
    case Status::BadInput: return std::string(results::messages::kBadInput);
    case Status::InternalServerError: return std::string(results::messages::kInternalServerError);
    case Status::NoCityFound: return "The given city name was not found.";
    case Status::Denied: return "Access denied.";
    // An empty status is reported with the timed-out message.
    case Status::Empty: return std::string(results::messages::kTimedOut);
    // Ok and Other show nothing. For Other, lookup_command still returns the not-found exit
    // without a message.
    case Status::Ok:
    case Status::Other: return std::nullopt;
  }
  // Reached only when status holds a value outside the listed enumerators.
  return std::nullopt;
}

// The shell's line breaks for the CR LF that records and messages carry.
std::string unix_lines(std::string text) {
  // Each pass removes the CR of the first pair still present and keeps the LF, so "a\r\nb\r\n"
  // becomes "a\nb\n". A lone CR or a lone LF stays.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

using Record = std::variant<std::shared_ptr<records::Contact>, std::shared_ptr<records::Company>>;

// "k12" -> 12: records print in the order the answer listed them, contacts and companies mixed.
long record_number(const std::string& id) {
  // The first character is skipped whatever it is, and from_chars stops at the first non-digit.
  // "k12x" gives 12. An id of one character, "kx", or a number too large for long leaves 0,
  // because from_chars does not write on failure.
  long number = 0;
  if (id.size() > 1) std::from_chars(id.data() + 1, id.data() + id.size(), number);
  return number;
}

// Contacts are added first, then companies, and the whole is ordered by the number in each
// record's id.
std::vector<Record> in_answer_order(const records::Contacts& contacts, const records::Companies& companies) {
  std::vector<Record> all(contacts.begin(), contacts.end());
  all.insert(all.end(), companies.begin(), companies.end());
  const auto id = [](const Record& r) {
    if (const auto* contact = std::get_if<std::shared_ptr<records::Contact>>(&r)) return record_number((*contact)->ContactID);
    return record_number(std::get<std::shared_ptr<records::Company>>(r)->CompanyID);
  };
  // Stable, so records with equal numbers (for example several that give 0) keep contacts before
  // companies, each in its own list's order.
  std::stable_sort(all.begin(), all.end(), [&](const Record& a, const Record& b) { return id(a) < id(b); });
  return all;
}

// One JSON object per record, with keys in the order R::fields() lists them. MapPath is left out,
// and values are copied as stored, without printable().
template <class R>
nlohmann::ordered_json to_json(const R& record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& field : R::fields())
    if (field.name != "MapPath") object[std::string(field.name)] = record.*(field.member);
  return object;
}

// A value made printable but for its CR LF pairs, which are line breaks of the record (a company's
// name holds the names above it, one a line); the block drops the empty lines they could leave.
std::string printable_keeping_lines(std::string_view value) {
  // Each piece between CR LF pairs passes through text::printable on its own, and the pairs are
  // put back between them. "A\r\nB" gives printable("A") + "\r\n" + printable("B"), so the pair
  // survives whatever printable does to control characters.
  std::string out;
  for (std::size_t start = 0;;) {
    const auto end = value.find("\r\n", start);
    // When no pair is left, end is npos; substr clamps the count, so the rest of the value is
    // taken.
    out += text::printable(value.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    out += "\r\n";
    start = end + 2;
  }
}

// The record with every field printable: a value can neither start another record nor talk to the
// terminal.
template <class R>
R printable_copy(const R& record) {
  // Works on a copy, so the records held in the lists stay as read. Every field is rewritten here,
  // MapPath included.
  R copy = record;
  for (const auto& field : R::fields()) copy.*(field.member) = printable_keeping_lines(copy.*(field.member));
  return copy;
}

// The JSON path skips printable(), and dump escapes control characters itself. The text path reads
// the InsertFormat setting once per call, falling back to records::kDefaultInsertFormat.
void print_records(const std::vector<Record>& records, bool json, std::ostream& out) {
  if (json) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& r : records) std::visit([&](const auto& record) { array.push_back(to_json(*record)); }, r);
    out << array.dump(2) << '\n';
    return;
  }
  const std::string format = settings::GetSetting(settings::kApplication, "Dovetrace", "InsertFormat",
                                                  records::kDefaultInsertFormat);
  bool first = true;
  for (const auto& r : records) {
    // Each record ends with a newline, and every record after the first is preceded by one more,
    // which leaves one empty line between records.
    if (!first) out << '\n';
    first = false;
    // Made printable, formatted with the template, then its CR LF pairs turned into plain line
    // breaks.
    out << unix_lines(std::visit(
               [&](const auto& record) { return records::FormatInsertText(printable_copy(*record), format); }, r))
        << '\n';
  }
}

// Source and description come from the service call, so they are made printable before they reach
// the terminal; the number is shown in hex.
void print_error(std::ostream& err, const automation::AutomationError& e) {
  err << fmt::format("dovetrace lookup: error {} from {}: {}\n", automation::hex_number(e.number()),
                     text::printable(e.source()), text::printable(e.description()));
}

}  // namespace

// Runs as a single pass: parse the words, make one service call, read the answer, wait for its
// status, then print the records. Each stage has its own exit code.
int lookup_command(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  Fields fields;
  bool json = false;
  try {
    // --help anywhere among the words, even where an option value belongs, prints the usage before
    // any parsing and exits 0.
    if (std::find(words.begin(), words.end(), "--help") != words.end()) {
      out << kUsage;
      return kExitOk;
    }
    fields = read_fields(words, json);
  } catch (const UsageError& e) {
    // The reason goes first, then the full usage, both to err.
    err << "dovetrace lookup: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  }

  // The counter goes with this call and is spent by it, whatever the outcome.
  const auto click_through = directory_client::read_click_through_count();
  // Filled only by a call that did not throw; the later stages read it after the try.
  std::string answer_text;
  try {
    // An empty result means the setting did not fit 16 bits. The count is still reset, so the next
    // run begins from 0 rather than failing again.
    if (!click_through) {
      directory_client::reset_click_through_count();
      err << "dovetrace lookup: the click-through count \"ClickThroNum\" does not fit 16 bits; no search was made\n";
      return kExitFailure;
    }
    // Built inside the try, so an AutomationError while constructing the client is also reported
    // and still resets the count.
    DirectoryWebService client(directory_client::kDovetraceWebService);
    answer_text = search(client, fields, *click_through);
    // Reset both here and in the catch, so the count is spent whether the call succeeds or fails
    // with an AutomationError.
    directory_client::reset_click_through_count();
  } catch (const automation::AutomationError& e) {
    directory_client::reset_click_through_count();
    print_error(err, e);
    return kExitFailure;
  }

  // No document: the refusal text is shown when ReadAnswer gave one, a generic message otherwise.
  const auto [answer, refusal] = results::ReadAnswer(answer_text);
  if (!answer) {
    err << "dovetrace lookup: " << (refusal.empty() ? "the service's answer is not an XML document" : refusal) << '\n';
    return kExitFailure;
  }
  const auto reading = results::WaitForStatus(*answer);
  // The unanswered notice goes to err whenever there is one, even when the status is Ok.
  if (const std::string notice = results::UnansweredNotice(*answer); !notice.empty())
    err << unix_lines(printable_keeping_lines(notice)) << '\n';
  // Any status other than Ok ends the run: exit 3 when waiting timed out, exit 1 otherwise, with
  // the viewer's message when it has one.
  if (reading.kind() != Status::Ok) {
    if (const auto message = status_message(reading.kind(), fields)) err << unix_lines(*message) << '\n';
    return reading.timed_out ? kExitFailure : kExitNotFound;
  }

  records::Contacts contacts;
  records::Companies companies;
  // Both lists are filled from the same answer; in_answer_order merges them back.
  results::ReadListings(*answer, contacts, companies);
  const auto records = in_answer_order(contacts, companies);
  // An Ok status that holds no listings still exits 1, with no message.
  if (records.empty()) return kExitNotFound;
  print_records(records, json, out);
  return kExitOk;
}

}  // namespace dovetrace::cli
