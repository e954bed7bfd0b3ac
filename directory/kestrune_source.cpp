/*
 * Turns a listing filter into whole-column criteria, posts each set as an XML document to the
 * server's /contacts or /companies path, and turns the XML rows it answers into listings. find
 * first builds every people and company criteria set, then one lambda asks them in turn, sharing
 * one deadline, one HTTP client and one record of rows already seen. A row found again by another
 * spelling is kept once, and rules::matches narrows what the coarse criteria fetched, up to the
 * caller's limit. Any transport, status, parse, size or time failure becomes a SourceFailure that
 * ends the whole search.
 */
#include "directory/kestrune_source.h"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <stdexcept>

#include "platform/automation/error.h"
#include "platform/net/http_client.h"
#include "platform/xml/xml.h"
#include "server/tables.h"
#include "service/directory_client/soap_envelope.h"

namespace dovetrace::directory {
namespace {

// What an honest kestrune answers at most: its own limit of 10,000 rows, a few hundred bytes each. A
// larger answer is refused before it is read into memory.
constexpr std::size_t kMostRows = 10'000;
// 8 << 20 is 8 MiB, the "8 MB" of the error text; 10,000 rows of a few hundred bytes each fit
// within it.
constexpr std::size_t kLargestAnswer = std::size_t{8} << 20;

using Criteria = std::map<std::string, std::string>;
using Row = std::map<std::string, std::string>;

// Every column of the table appears, in the table's order, with an empty element when the criteria
// do not name it; only the given values are XML-escaped, not the column names.
std::string criteria_document(const server::Table& table, const Criteria& criteria) {
  std::string text = "<Criteria>";
  for (const auto column : table.columns) {
    const auto given = criteria.find(std::string(column));
    text += fmt::format("<{0}>{1}</{0}>", column,
                        given == criteria.end() ? "" : directory_client::escape_xml(given->second));
  }
  return text + "</Criteria>";
}

// "whitfield" and "WHITFIELD" as kestrune most likely holds them: as sent, and with capitals.
std::vector<std::string> spellings(const std::string& text) {
  // The spelling as sent always comes first.
  std::vector<std::string> out{text};
  std::string capitalised = rules::folded(text);
  bool start = true;
  for (char& c : capitalised) {
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Only the first letter of each word is raised, with space, hyphen and apostrophe ending a
    // word: in "mary-jo o'neil" the m, j, o and n.
    start = c == ' ' || c == '-' || c == '\'';
  }
  // Added only when it differs, so a name already capitalised is not asked twice.
  if (capitalised != text) out.push_back(capitalised);
  return out;
}

std::string value(const Row& row, const char* column) {
  const auto found = row.find(column);
  return found == row.end() ? "" : found->second;
}

}  // namespace

KestruneSource::KestruneSource(std::string text, const SourceOptions& options)
    : name_(std::move(text)), base_(name_.substr(std::string_view("kestrune+").size())), options_(options) {
  if (base_.find('/', std::string_view("http://").size()) != std::string::npos || base_.size() <= 7)
    throw std::invalid_argument(fmt::format("\"{}\" is written kestrune+http://HOST:PORT", name_));
}

std::vector<Listing> KestruneSource::find(const ListingFilter& filter, std::size_t limit) const {
  Criteria place;
  if (!filter.city_equal.empty()) place["City"] = filter.city_equal;
  if (!filter.state_equal.empty()) place["State"] = filter.state_equal;
  if (!filter.zip_equal.empty()) place["PostalCode"] = filter.zip_equal;

  std::vector<Criteria> people, companies;
  const bool want_people = filter.kind != ListingFilter::Kind::Businesses;
  const bool want_companies = filter.kind != ListingFilter::Kind::People;
  std::string phone;
  // Only a ten-digit suffix is sent: "2065550142" becomes "206-555-0142"; any other number leaves
  // phone empty and sends no Phone criterion.
  if (filter.phone && filter.phone->suffix.size() == 10)
    phone = fmt::format("{}-{}-{}", filter.phone->suffix.substr(0, 3), filter.phone->suffix.substr(3, 3),
                        filter.phone->suffix.substr(6));
  const std::string last = !filter.last_equal.empty() ? filter.last_equal : "";
  if (want_people) {
    // A last name wins over a number, and a number over the place alone.
    if (!last.empty()) {
      for (const auto& spelling : spellings(last)) {
        Criteria c = place;
        c["LastName"] = spelling;
        people.push_back(c);
      }
    } else if (!phone.empty()) {
      Criteria c = place;
      c["Phone"] = phone;
      people.push_back(c);
    } else if (!place.empty() && filter.last_prefix.empty()) {
      people.push_back(place);
    }
  }
  // Companies are asked only when the filter names no last name and no first-name prefix.
  if (want_companies && last.empty() && filter.first_prefix.empty()) {
    if (!phone.empty()) {
      Criteria c = place;
      c["Phone"] = phone;
      companies.push_back(c);
    } else if (!filter.business_contains.empty() && place.empty()) {
      for (const auto& spelling : spellings(filter.business_contains)) {
        Criteria c;
        c["Company"] = spelling;
        companies.push_back(c);
      }
    } else if (!place.empty()) {
      companies.push_back(place);
    }
  }

  // One time limit for the whole search, its questions and the reading of their answers together.
  const auto deadline = std::chrono::steady_clock::now() + options_.time_limit;
  // Throws once the shared deadline has passed; otherwise gives what is left of it.
  const auto remaining = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      throw SourceFailure(fmt::format("{}: no answer within {} ms", name_, options_.time_limit.count()));
    return left;
  };
  const net::HttpClient client;
  std::vector<Listing> found;
  std::map<std::string, bool> seen;
  const auto ask = [&](const char* path, const std::string& body, bool company) {
    net::HttpOptions http;
    // Both timeouts get what is left, so each request ends by the one deadline.
    http.connect_timeout = remaining();
    http.total_timeout = http.connect_timeout;
    http.follow_redirects = false;
    http.max_body_size = kLargestAnswer;
    net::HttpResponse response;
    try {
      response = client.post(base_ + path, body, {{"Content-Type", "text/xml; charset=utf-8"}}, http);
    } catch (const automation::AutomationError& e) {
      if (e.number() == net::errors::kBodyTooLarge)
        throw SourceFailure(fmt::format("{}: the answer is larger than {} MB", name_, kLargestAnswer >> 20));
      throw SourceFailure(fmt::format("{}: {}", name_, e.description()));
    }
    if (response.status == 422) {
      // More rows than kestrune answers: more than any caller shows.
      throw SourceFailure(fmt::format("{}: the search matches too many rows", name_));
    }
    if (response.status != 200)
      throw SourceFailure(fmt::format("{}: HTTP {}: {}", name_, response.status, response.body.substr(0, 200)));
    std::optional<xml::Document> answer;
    try {
      answer = xml::Document::load_text(response.body);
    } catch (const automation::AutomationError& e) {
      throw SourceFailure(fmt::format("{}: the answer is not XML: {}", name_, e.description()));
    }
    const auto root = answer->document_element();
    // A document without a root element adds no rows.
    if (!root) return;
    (void)remaining();  // reading a large answer takes time too
    std::vector<xml::Node> rows;
    // Either a list wrapper whose children are rows, or a single row element that has fields.
    if (root->local_name() == "Contacts" || root->local_name() == "Companies") {
      for (const auto& row : root->child_elements()) rows.push_back(row);
    } else if (root->child_elements().length() > 0) {
      rows.push_back(*root);
    }
    if (rows.size() > kMostRows)
      throw SourceFailure(fmt::format("{}: the answer holds more than {} rows", name_, kMostRows));
    for (const auto& node : rows) {
      Row row;
      for (const auto& field : node.child_elements()) row[field.local_name()] = field.text();
      // The kind letter plus every column=value in map order, so the same row fetched under two
      // spellings gives the same key.
      std::string key = company ? "b" : "p";
      for (const auto& [column, text] : row) key += column + "=" + text + "\n";
      if (!seen.emplace(std::move(key), true).second) continue;  // found again by another spelling
      Listing listing;
      if (company) {
        listing.business = value(row, "Company");
      } else {
        listing.first = value(row, "FirstName");
        listing.last = value(row, "LastName");
      }
      set_street_line(listing, value(row, "Street"));
      listing.city = value(row, "City");
      listing.state = value(row, "State");
      listing.zip = value(row, "PostalCode");
      listing.phone = value(row, "Phone");
      // A row past the limit or failing the rules is still recorded as seen but is not kept; the
      // loop goes on reading.
      if (found.size() < limit && rules::matches(filter, listing)) found.push_back(std::move(listing));
    }
  };
  // People are asked before companies, so the limit fills with people first.
  for (const auto& c : people) ask("/contacts", criteria_document(server::contacts_table(), c), false);
  for (const auto& c : companies) ask("/companies", criteria_document(server::companies_table(), c), true);
  return found;
}

}  // namespace dovetrace::directory
