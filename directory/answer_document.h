#pragma once

#include <optional>
#include <string>
#include <vector>

#include "directory/listing.h"

// The search results document that every operation of the directory answers with:
//   <RESULTS><INFO><STATUS/><SEARCH_ID/><SEARCH_TYPE/><COUNT/></INFO>
//            <LISTINGS><LISTING><NAME>…</NAME><ADDRESS>…</ADDRESS><PHONE/>[<LISTING>…]</LISTING>…</LISTINGS>
//   </RESULTS>
// NAME holds FIRST and LAST for a person, BUS for a business; ADDRESS holds NUM, STREET, CITY,
// STATE and ZIP; a business's departments are LISTING elements inside its own LISTING. SOURCE says
// which sources hold a top-level listing, UNANSWERED in INFO a source that failed or was late
// (clients that do not know them pass over them).
namespace dovetrace::directory {

struct Answer {
  std::optional<std::string> status;  // nullopt: the INFO block has no STATUS element at all
  std::string search_id;
  std::string search_type;  // "NAME", "BUSINESS", "PHONE", "ADDRESS" or "NEIGHBORHOOD"
  std::vector<Listing> listings;
  // The sources that did not answer, one line each ("ldap://host/base: no answer in time"): each an
  // UNANSWERED element in INFO, so the user is told that listings may be missing and why.
  std::vector<std::string> unanswered{};
};

// The document as text, with an XML declaration; COUNT is the number of top-level listings.
[[nodiscard]] std::string answer_document(const Answer& answer);

}  // namespace dovetrace::directory
