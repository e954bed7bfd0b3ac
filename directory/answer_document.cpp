/*
 * Builds the results XML for an Answer by appending to one string. answer_document writes the INFO
 * block, then write_listing emits each listing's name, address, phone and optional source.
 * write_listing recurses into children, so departments nest inside their business. Every text
 * value goes through element, which escapes it for XML.
 */
#include "directory/answer_document.h"

#include <fmt/format.h>

#include "directory/match_rules.h"
#include "service/directory_client/soap_envelope.h"

namespace dovetrace::directory {
namespace {

using directory_client::escape_xml;

void element(std::string& out, std::string_view name, std::string_view text) {
  out += fmt::format("<{0}>{1}</{0}>", name, escape_xml(text));
}

// North American numbers go out as their ten digits, which callers format; others as written.
std::string answer_phone(std::string_view written) {
  const std::string e164 = rules::phone_e164(written);
  // A normalized "12065550142" (eleven characters led by '1') becomes "2065550142". Any other
  // result, an empty one included, leaves the caller's original spelling in place.
  if (e164.size() == 11 && e164[0] == '1') return e164.substr(1);
  return std::string(written);
}

void write_listing(std::string& out, const Listing& listing) {
  out += "<LISTING><NAME>";
  if (listing.is_business()) {
    element(out, "BUS", listing.business);
  } else {
    element(out, "FIRST", listing.first);
    element(out, "LAST", listing.last);
  }
  out += "</NAME><ADDRESS>";
  element(out, "NUM", listing.number);
  element(out, "STREET", listing.street);
  element(out, "CITY", listing.city);
  element(out, "STATE", listing.state);
  element(out, "ZIP", listing.zip);
  out += "</ADDRESS>";
  element(out, "PHONE", answer_phone(listing.phone));
  if (!listing.source.empty()) element(out, "SOURCE", listing.source);
  // Children are written after the parent's own fields and before its closing tag, so each
  // department is a LISTING inside its business's LISTING, as deep as the data goes.
  for (const Listing& child : listing.children) write_listing(out, child);
  out += "</LISTING>";
}

}  // namespace

std::string answer_document(const Answer& answer) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?><RESULTS><INFO>";
  if (answer.status) element(out, "STATUS", *answer.status);
  element(out, "SEARCH_ID", answer.search_id);
  element(out, "SEARCH_TYPE", answer.search_type);
  element(out, "COUNT", std::to_string(answer.listings.size()));
  for (const std::string& line : answer.unanswered) element(out, "UNANSWERED", line);
  out += "</INFO><LISTINGS>";
  for (const Listing& listing : answer.listings) write_listing(out, listing);
  out += "</LISTINGS></RESULTS>";
  return out;
}

}  // namespace dovetrace::directory
