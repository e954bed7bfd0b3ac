/*
 * Answers the directory's SOAP calls. DirectoryService::answer parses the envelope with read_call,
 * finds the operation in kHandlers and its shape, and checks the integer parameters. It then
 * returns the results_document hook's text, a canned reply chosen by a trigger word in the
 * operation's main parameter, or the operation's own search. Each search function fills a
 * ListingFilter and uses a Search, which holds one Lookup on the sources and turns matches into an
 * Answer with a status. answer_document and result_reply wrap that Answer into the SOAP response.
 */
#include "directory/directory_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "platform/automation/error.h"
#include "platform/xml/xml.h"
#include "directory/answer_document.h"
#include "directory/wsdl_document.h"
#include "service/directory_client/soap_envelope.h"

namespace dovetrace::directory {
namespace {

using directory_client::fault_envelope;
using directory_client::kSoapEnvelopeNamespace;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Callers send spaces in cities, names and streets as "+".
std::string spaces_from_pluses(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '+', ' ');
  return trimmed(out);
}

std::string next_search_id() {
  // One counter serves the whole process and is atomic because calls can arrive on several
  // threads. The first search is "SD000001", and past six digits the number simply grows wider.
  static std::atomic<unsigned> counter{0};
  return fmt::format("SD{:06}", ++counter);
}

Reply fault(std::string_view code, std::string_view text, unsigned status = 500) {
  return {status, "text/xml; charset=utf-8", fault_envelope(code, text), {}};
}

// An answer whose single listing nests 2,000 listings deep, past what any client should follow.
std::string deep_answer() {
  constexpr int kLevels = 2000;
  std::string text = "<?xml version=\"1.0\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>D</SEARCH_ID></INFO><LISTINGS>";
  for (int i = 0; i < kLevels; ++i) text += "<LISTING><NAME><BUS>Deep</BUS></NAME>";
  for (int i = 0; i < kLevels; ++i) text += "</LISTING>";
  return text + "</LISTINGS></RESULTS>";
}

// A small answer whose company records would repeat its one long name a few hundred times: 30 KB of
// answer, 4 MB of names.
std::string amplified_answer() {
  std::string text = "<?xml version=\"1.0\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>A</SEARCH_ID></INFO><LISTINGS>"
                     "<LISTING><NAME><BUS>" +
                     std::string(20'000, 'A') + "</BUS></NAME>";
  for (int i = 0; i < 200; ++i) text += "<LISTING><NAME><BUS>x</BUS></NAME></LISTING>";
  return text + "</LISTING></LISTINGS></RESULTS>";
}

Reply result_reply(std::string_view operation, const std::string& result) {
  const directory_client::EnvelopeValue value{fmt::format("{}Result", operation), result};
  return {200, "text/xml; charset=utf-8",
          directory_client::wrapped_envelope(fmt::format("{}Response", operation), kServiceNamespace, {&value, 1}),
          {}};
}

// The arguments by parameter name; a parameter sent in another namespace, or not at all, is null.
class Arguments {
 public:
  Arguments(const OperationShape& shape, const SoapCall& call) {
    for (const auto& value : call.values) {
      // Values in another namespace, or with names the operation does not declare, are dropped;
      // when a name repeats, emplace keeps the first.
      if (value.namespace_uri != kServiceNamespace) continue;
      for (const auto parameter : shape.parameters)
        if (value.name == parameter) values_.emplace(std::string(parameter), value.text);
    }
  }
  [[nodiscard]] std::string text(std::string_view parameter) const {
    const auto found = values_.find(std::string(parameter));
    return found == values_.end() ? std::string() : found->second;
  }
  // has tells a parameter sent empty from one not sent at all, which text alone cannot do.
  [[nodiscard]] bool has(std::string_view parameter) const { return values_.contains(std::string(parameter)); }

 private:
  std::map<std::string, std::string> values_;
};

// Reads the envelope; nullopt with `problem` set when it is not a request the service can read.
std::optional<SoapCall> read_call(std::string_view body, std::string& problem) {
  try {
    const auto document = xml::Document::load_text(body);
    const auto envelope = document.document_element();
    if (!envelope || envelope->local_name() != "Envelope" || envelope->namespace_uri() != kSoapEnvelopeNamespace) {
      problem = "The request is not a SOAP 1.1 envelope";
      return std::nullopt;
    }
    std::optional<xml::Node> wrapper;
    // Only the first element inside Body names the operation, and any further elements there are
    // ignored; a later Body replaces an earlier one.
    for (const auto& part : envelope->child_elements())
      if (part.local_name() == "Body" && part.namespace_uri() == kSoapEnvelopeNamespace) wrapper = part.child_elements().item(0);
    if (!wrapper) {
      problem = "The request's body is empty";
      return std::nullopt;
    }
    SoapCall call{wrapper->local_name(), wrapper->namespace_uri(), {}};
    for (const auto& value : wrapper->child_elements())
      call.values.push_back({value.local_name(), value.namespace_uri(), value.text()});
    return call;
  } catch (const automation::AutomationError& e) {
    problem = fmt::format("There is an error in the XML document: {}", e.description());
    return std::nullopt;
  }
}

struct Trigger {
  std::string_view word;
  std::optional<std::string_view> status;  // the status answered, when the trigger is one
};

constexpr Trigger kStatusTriggers[] = {
    {"toomany", "TOO MANY LISTINGS"},   {"partial", "PARTIAL"},
    {"nonefound", "NONE FOUND"},        {"multiplecities", "MULTIPLE CITIES"},
    {"badinput", "BAD INPUT"},          {"servererror", "INTERNAL SERVER ERROR"},
    {"nocity", "NO CITY FOUND"},        {"denied", "DENIED"},
    {"okempty", "OK"},                  {"oddstatus", "UNDER MAINTENANCE"},
    {"nostatus", std::nullopt},
};

// Answers one search from the sources.
class Search {
 public:
  // Constructing a Search takes a search id and starts a look-up, so every path that reaches it
  // uses up an id.
  Search(const Sources& sources, const DirectoryOptions& options, std::string_view type)
      : sources_(sources), options_(options), lookup_(sources.start_lookup()) {
    answer_.search_id = next_search_id();
    answer_.search_type = type;
  }

  Answer with_status(std::string status) {
    answer_.status = std::move(status);
    // with_status moves answer_ out, so each Search yields one Answer. The unanswered sources are
    // read at that moment, after all look-ups made so far.
    answer_.unanswered = lookup_.unanswered();
    return std::move(answer_);
  }

  // City or postal code, and state, into the filter; false (with the status set) when the city is unknown.
  bool locate(ListingFilter& filter, const std::string& city_or_zip, const std::string& state) {
    const std::string place = spaces_from_pluses(city_or_zip);
    filter.state_equal = trimmed(state);
    // Any digit makes the place a postal code; otherwise it is a city checked against the sources.
    // "12345" sets zip_equal, "Spring+Field" becomes the city "Spring Field", and an empty place
    // filters by state alone.
    if (place.find_first_of("0123456789") != std::string::npos) {
      filter.zip_equal = place;
    } else if (!place.empty()) {
      if (!sources_.has_city(place, filter.state_equal, lookup_)) return false;
      filter.city_equal = place;
    }
    return true;
  }

  // Top-level matches of the filter, or the status that says why there are none to show.
  Answer listings(const ListingFilter& filter) {
    // One more than too_many is asked for, so an excess shows without fetching everything: with
    // too_many at 100, up to 101 come back, and 101 means TOO MANY LISTINGS.
    auto found = sources_.find(filter, options_.too_many + 1, lookup_);
    return with_listings(std::move(found), options_.too_many);
  }

  Answer with_listings(std::vector<Listing> found, std::size_t most) {
    if (found.size() > most) return with_status("TOO MANY LISTINGS");
    if (found.empty()) return with_status("NONE FOUND");
    answer_.listings = std::move(found);
    return with_status("OK");
  }

  // As `listings`, but a search without a place whose matches lie in several cities needs a city.
  Answer listings_in_one_city(const ListingFilter& filter) {
    auto found = sources_.find(filter, options_.too_many + 1, lookup_);
    if (filter.city_equal.empty() && filter.zip_equal.empty()) {
      std::set<std::string> cities;
      // Cities are keyed by lowered city and state, so "Salem,OR" and "SALEM,or" count once, while
      // Salem in two states counts twice. This check runs before the count check, so a result that
      // is both too large and spread over cities answers MULTIPLE CITIES.
      for (const Listing& listing : found) cities.insert(lower(listing.city) + "," + lower(listing.state));
      if (cities.size() > 1) return with_status("MULTIPLE CITIES");
    }
    return with_listings(std::move(found), options_.too_many);
  }

  std::vector<Listing> find(const ListingFilter& filter, std::size_t limit) {
    return sources_.find(filter, limit, lookup_);
  }

 private:
  const Sources& sources_;
  const DirectoryOptions& options_;
  Lookup lookup_;
  Answer answer_;
};

Answer by_name(Search& search, const Arguments& a) {
  ListingFilter filter;
  filter.kind = ListingFilter::Kind::People;
  const std::string first = trimmed(a.text("str_FirstName")), last = trimmed(a.text("str_LastName"));
  // The last name is required and is checked before the match modes. Each mode must be exactly "B"
  // (a prefix match) or "EQ" (an exact match), in capitals, or the status is BAD INPUT.
  if (last.empty()) return search.with_status("BAD INPUT");
  const std::string first_mode = a.text("str_FirstNameMatch"), last_mode = a.text("str_LastNameMatch");
  if (first_mode == "B") filter.first_prefix = first;
  else if (first_mode == "EQ") filter.first_equal = first;
  else return search.with_status("BAD INPUT");
  if (last_mode == "EQ") filter.last_equal = last;
  else if (last_mode == "B") filter.last_prefix = last;
  else return search.with_status("BAD INPUT");
  filter.house_equal = trimmed(a.text("str_HouseNumber"));
  filter.street_prefix = trimmed(a.text("str_Street"));
  if (!search.locate(filter, a.text("str_CityOrZip"), a.text("str_State"))) return search.with_status("NO CITY FOUND");
  return search.listings(filter);
}

Answer by_business(Search& search, const Arguments& a) {
  ListingFilter filter;
  filter.kind = ListingFilter::Kind::Businesses;
  filter.business_contains = spaces_from_pluses(a.text("str_BusinessName"));
  if (filter.business_contains.empty()) return search.with_status("BAD INPUT");
  if (!search.locate(filter, a.text("str_CityOrZip"), a.text("str_State"))) return search.with_status("NO CITY FOUND");
  return search.listings(filter);
}

Answer by_phone(Search& search, const Arguments& a) {
  ListingFilter filter;
  // phone_query yields nothing for text it cannot use, and that is answered as BAD INPUT.
  filter.phone = rules::phone_query(a.text("str_PhoneNumber"));
  if (!filter.phone) return search.with_status("BAD INPUT");
  filter.top_level_only = false;  // a department's own number finds it inside its business
  // Phone searches have their own cap, independent of too_many: up to 251 matches are fetched, 251
  // means TOO MANY LISTINGS, and 250 or fewer are answered.
  return search.with_listings(search.find(filter, 251), 250);
}

Answer by_address(Search& search, const Arguments& a) {
  ListingFilter filter;
  filter.house_equal = trimmed(a.text("str_HouseNumber"));
  filter.street_prefix = spaces_from_pluses(trimmed(a.text("str_Street")));
  if (filter.street_prefix.empty()) return search.with_status("BAD INPUT");
  if (!search.locate(filter, a.text("str_CityOrZip"), a.text("str_State"))) return search.with_status("NO CITY FOUND");
  return search.listings_in_one_city(filter);
}

Answer by_neighborhood(Search& search, const Arguments& a) {
  const std::string wanted_text = trimmed(a.text("str_NumberOfRecords"));
  const std::string house_text = trimmed(a.text("str_HouseNumber"));
  const long wanted = std::strtol(wanted_text.c_str(), nullptr, 10);
  ListingFilter filter;
  filter.street_prefix = spaces_from_pluses(trimmed(a.text("str_Street")));
  // strtol gives 0 for text without a leading number, so a record count of "ten" or "" fails the
  // wanted <= 0 test; the house number must be digits only.
  if (wanted <= 0 || house_text.empty() || rules::digits_of(house_text) != house_text || filter.street_prefix.empty())
    return search.with_status("BAD INPUT");
  if (!search.locate(filter, a.text("str_CityOrZip"), a.text("str_State"))) return search.with_status("NO CITY FOUND");
  Answer in_city = search.listings_in_one_city(filter);
  // Any other status, such as TOO MANY LISTINGS or MULTIPLE CITIES, is returned as it is, without
  // sorting neighbours.
  if (in_city.status != "OK") return in_city;
  // Nearest house numbers first; the searched house itself is not its own neighbour.
  const long house = std::strtol(house_text.c_str(), nullptr, 10);
  auto& found = in_city.listings;
  // The searched house is removed by comparing text, so only a listing whose number is written
  // exactly as in the request is taken out.
  std::erase_if(found, [&](const Listing& l) { return l.number == house_text; });
  // Searching from house 100, the numbers 103, 98 and 110 have distances 3, 2 and 10, so they come
  // out as 98, 103, 110. stable_sort keeps the sources' order between equal distances, such as 98
  // and 102.
  std::stable_sort(found.begin(), found.end(), [&](const Listing& x, const Listing& y) {
    return std::labs(std::strtol(x.number.c_str(), nullptr, 10) - house) <
           std::labs(std::strtol(y.number.c_str(), nullptr, 10) - house);
  });
  // Cutting to the wanted count only ever shortens the list; if removing the house left nothing,
  // the status becomes NONE FOUND.
  if (found.size() > static_cast<std::size_t>(wanted)) found.resize(static_cast<std::size_t>(wanted));
  if (found.empty()) in_city.status = "NONE FOUND";
  return in_city;
}

struct Operation {
  std::string_view name;
  std::string_view search_type;
  // The parameter whose text is read for a trigger word.
  std::string_view trigger_parameter;
  Answer (*run)(Search&, const Arguments&);
};

constexpr Operation kHandlers[] = {
    {"SearchByAddress", "ADDRESS", "str_Street", by_address},
    {"SearchByBusiness", "BUSINESS", "str_BusinessName", by_business},
    {"SearchByName", "NAME", "str_LastName", by_name},
    {"SearchByNeighborhood", "NEIGHBORHOOD", "str_Street", by_neighborhood},
    {"SearchByPhone", "PHONE", "str_PhoneNumber", by_phone},
};

// A listing that callers must not show: it comes with a status other than "OK".
Listing partial_listing() {
  return Listing{"Laura", "Whitfield", {}, "1420", "Harbor View Rd", "Seattle", "WA", "98101", "2065550142", {}, {}, {}};
}

}  // namespace

DirectoryService::DirectoryService(const Sources& sources, DirectoryOptions options)
    : sources_(sources), options_(std::move(options)) {}

Reply DirectoryService::answer(std::string_view request_body) const {
  std::string problem;
  const auto call = read_call(request_body, problem);
  if (!call) return fault("soap:Client", fmt::format("Server was unable to read request. ---> {}", problem));
  // on_call sees every call that parses, before the operation is recognized or its arguments are
  // checked.
  if (options_.on_call) options_.on_call(*call);

  const Operation* handler = nullptr;
  for (const auto& candidate : kHandlers)
    if (candidate.name == call->operation) handler = &candidate;
  const OperationShape* shape = find_operation(call->operation);
  // The handler table and the operation shape must both know the name, and the element must be in
  // the service namespace. Otherwise the caller gets a soap:Client fault naming {namespace}name.
  if (!handler || !shape || call->operation_namespace != kServiceNamespace)
    return fault("soap:Client", fmt::format("Server did not recognize the operation {{{}}}{}",
                                            call->operation_namespace, call->operation));
  const Arguments arguments(*shape, *call);
  for (const auto parameter : shape->parameters) {
    // Only integer parameters that were actually sent are checked; an absent one is left to the
    // operation.
    if (!is_integer_parameter(parameter) || !arguments.has(parameter)) continue;
    const std::string text = trimmed(arguments.text(parameter));
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Whitespace is trimmed, then all that remains must be the number and fit in 16 bits. " 12 "
    // passes, while "12a" and "40000" get a fault quoting the text as sent.
    if (text.empty() || *end != '\0' || value < INT16_MIN || value > INT16_MAX)
      return fault("soap:Client", fmt::format("Server was unable to read request. ---> {} is not a 16-bit integer: "
                                              "\"{}\"",
                                              parameter, arguments.text(parameter)));
  }

  // When the results_document hook returns text, that text replaces the whole search before any
  // Search is made, so no id is used and no source is asked.
  if (options_.results_document)
    if (auto document = options_.results_document(*call)) return result_reply(handler->name, *document);
  try {
    Search search(sources_, options_, handler->search_type);
    // Trigger words are matched after trimming and lowering ASCII letters, so "NoneFound " selects
    // the NONE FOUND reply.
    const std::string trigger = lower(trimmed(arguments.text(handler->trigger_parameter)));
    for (const auto& t : kStatusTriggers) {
      if (trigger != t.word) continue;
      // A trigger reply carries no listings, only the chosen status; PARTIAL also gets its one
      // listing, and for nostatus reset drops STATUS from the document entirely.
      Answer answer = search.with_status(std::string(t.status.value_or("")));
      if (!t.status) answer.status.reset();
      if (t.word == "partial") answer.listings.push_back(partial_listing());
      return result_reply(handler->name, answer_document(answer));
    }
    if (trigger == "fault")
      return fault("soap:Server", "Server was unable to process request. ---> A fault was asked for with \"Fault\".");
    if (trigger == "malformed")
      return result_reply(handler->name, "<?xml version=\"1.0\"?><RESULTS><INFO><STATUS>OK</STATUS><SEARCH_ID>");
    // This answers with an HTML page and status 200 instead of a SOAP envelope.
    if (trigger == "badenvelope") return {200, "text/html; charset=utf-8", "<html><body>Service unavailable", {}};
    if (trigger == "deep") return result_reply(handler->name, deep_answer());
    if (trigger == "amplified") return result_reply(handler->name, amplified_answer());
    Answer answer;
    try {
      answer = handler->run(search, arguments);
    } catch (const SourceFailure&) {
      answer = search.with_status("INTERNAL SERVER ERROR");
    }
    Reply reply = result_reply(handler->name, answer_document(answer));
    // The caller carries out the delay, holding the reply for slow_delay before it is sent.
    if (trigger == "slow") reply.delay = options_.slow_delay;
    return reply;
  } catch (const std::exception& e) {
    // Any other exception, whether from starting the Search or from an operation, becomes a
    // soap:Server fault carrying its message.
    return fault("soap:Server", fmt::format("Server was unable to process request. ---> {}", e.what()));
  }
}

}  // namespace dovetrace::directory
