#include "service/results/results_document.h"

#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::results {
namespace {

// ReadListings names a company by the BUS names of at most this many levels.
constexpr std::size_t kDeepestLevel = 5;

void add_text(const xml::Document& document, const xml::Node& parent, std::string_view name, std::string_view text) {
  parent.append_child(document.create_element(name)).set_text(text);
}

// NAME, ADDRESS and PHONE of one listing. The street goes back as the house number and the rest, which
// ReadListings joins with one space.
template <class Record>
void add_place(const xml::Document& document, const xml::Node& listing, const Record& record) {
  const auto address = listing.append_child(document.create_element("ADDRESS"));
  const auto space = record.Street.find(' ');
  add_text(document, address, "NUM", record.Street.substr(0, space));
  add_text(document, address, "STREET", space == std::string::npos ? "" : record.Street.substr(space + 1));
  add_text(document, address, "CITY", record.City);
  add_text(document, address, "STATE", record.State);
  add_text(document, address, "ZIP", record.PostalCode);
  add_text(document, listing, "PHONE", record.Phone);
}

xml::Node new_listing(const xml::Document& document, const xml::Node& parent, const std::string& bus) {
  const auto listing = parent.append_child(document.create_element("LISTING"));
  add_text(document, listing.append_child(document.create_element("NAME")), "BUS", bus);
  return listing;
}

std::vector<std::string> name_lines(const std::string& name) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (auto at = name.find("\r\n"); at != std::string::npos; at = name.find("\r\n", from)) {
    lines.push_back(name.substr(from, at - from));
    from = at + 2;
  }
  lines.push_back(name.substr(from));
  // Deeper levels are not read back: they stay in the last level's name.
  while (lines.size() > kDeepestLevel) {
    lines[kDeepestLevel - 2] += "\r\n" + lines[kDeepestLevel - 1];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kDeepestLevel - 1));
  }
  return lines;
}

// The open branch of the listing being written: its nodes from the top level down and their names.
struct Branch {
  std::string listing_index;
  std::vector<std::pair<xml::Node, std::string>> levels;
};

}  // namespace

xml::Document results_document(const records::Contacts& contacts, const records::Companies& companies) {
  xml::Document document = xml::Document::load_text("<RESULTS><INFO/><LISTINGS/></RESULTS>");
  const auto info = *document.select_single_node("RESULTS/INFO");
  const auto listings = *document.select_single_node("RESULTS/LISTINGS");
  std::string search_id;
  if (contacts.Count() > 0) {
    search_id = contacts.Item(1)->SearchID;
  } else if (companies.Count() > 0) {
    search_id = companies.Item(1)->SearchID;
  }
  add_text(document, info, "STATUS", "OK");
  add_text(document, info, "SEARCH_ID", search_id);

  for (const auto& contact : contacts) {
    const auto listing = listings.append_child(document.create_element("LISTING"));
    const auto name = listing.append_child(document.create_element("NAME"));
    add_text(document, name, "FIRST", contact->FirstName);
    add_text(document, name, "LAST", contact->LastName);
    add_place(document, listing, *contact);
  }

  Branch branch;  // none open while it has no levels
  for (const auto& company : companies) {
    const auto lines = name_lines(company->Company);
    // A company continues the listing before it when both came from one listing and share its top name.
    if (lines.size() < 2 || branch.levels.size() < 2 || branch.listing_index != company->ListingIndex ||
        branch.levels.front().second != lines.front())
      branch = Branch{company->ListingIndex, {}};
    // Keep the shared upper levels; the rest of the path is new.
    std::size_t shared = 0;
    while (shared + 1 < lines.size() && shared + 1 < branch.levels.size() &&
           branch.levels[shared].second == lines[shared])
      ++shared;
    branch.levels.erase(branch.levels.begin() + static_cast<std::ptrdiff_t>(shared), branch.levels.end());
    for (std::size_t level = shared; level < lines.size(); ++level) {
      const auto& parent = level == 0 ? listings : branch.levels.back().first;
      branch.levels.emplace_back(new_listing(document, parent, lines[level]), lines[level]);
    }
    add_place(document, branch.levels.back().first, *company);
  }
  return document;
}

}  // namespace dovetrace::results
