#include "service/results/listings.h"

#include <fmt/format.h>

#include <optional>

#include "records/regions.h"
#include "records/text_rules.h"
#include "service/results/status.h"

namespace dovetrace::results {
namespace {

// Deeper sub-listings are not read: a listing at this level always counts as a leaf.
constexpr int kDeepestLevel = 5;

// The parts of one LISTING element that the records need, found in one pass over its children.
struct ListingParts {
  std::optional<xml::Node> name;
  std::optional<xml::Node> address;
  std::optional<xml::Node> phone;
  std::vector<xml::Node> sub_listings;
};

ListingParts parts_of(const xml::Node& listing) {
  ListingParts parts;
  listing.for_each_child_element([&](const xml::Node& child) {
    const std::string name = child.name();
    if (name == "NAME") {
      if (!parts.name) parts.name = child;
    } else if (name == "ADDRESS") {
      if (!parts.address) parts.address = child;
    } else if (name == "PHONE") {
      if (!parts.phone) parts.phone = child;
    } else if (name == "LISTING") {
      parts.sub_listings.push_back(child);
    }
  });
  return parts;
}

// The texts of the first child elements of `parent` with the given names, "" for those missing,
// and how many child elements it has.
template <std::size_t N>
struct ChildTexts {
  std::array<std::string, N> texts{};
  std::size_t children = 0;
};

template <std::size_t N>
ChildTexts<N> child_texts(const std::optional<xml::Node>& parent, const std::array<std::string_view, N>& names) {
  ChildTexts<N> found;
  if (!parent) return found;
  std::array<bool, N> seen{};
  parent->for_each_child_element([&](const xml::Node& child) {
    ++found.children;
    const std::string name = child.name();
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && name == names[i]) {
        found.texts[i] = child.text();
        seen[i] = true;
        break;
      }
    }
  });
  return found;
}

// Where a listing is and how to call it; the same rules for people and businesses.
struct Location {
  std::string street, city, state, postal_code, phone, country;
};

Location location_of(const ListingParts& parts) {
  static constexpr std::array<std::string_view, 5> kAddress = {"NUM", "STREET", "CITY", "STATE", "ZIP"};
  auto [num, street, city, state, zip] = child_texts(parts.address, kAddress).texts;
  Location where;
  where.street = num + " " + street;
  where.city = std::move(city);
  where.country = records::country_for_state_code(state);
  where.state = std::move(state);
  where.postal_code = listing_postal_code(zip);
  where.phone = parts.phone ? listing_phone(parts.phone->text()) : std::string();
  return where;
}

// Reads one answer; the counters run across all its listings.
class ListingReader {
 public:
  ListingReader(std::string search_id, records::Contacts& contacts, records::Companies& companies)
      : search_id_(std::move(search_id)), contacts_(contacts), companies_(companies) {}

  // Returns whether the listing was a person.
  bool read_top_level(const xml::Node& listing) {
    const ListingParts parts = parts_of(listing);
    // A person's NAME holds FIRST and LAST, a business's only BUS: reading all three at once
    // tells the kinds apart without a second pass.
    auto [names, name_parts] = child_texts(parts.name, kNameParts);
    auto& [first, last, bus] = names;
    if (name_parts == 2) {
      add_contact(parts, std::move(first), std::move(last));
      ++listing_number_;
      return true;
    }
    if (name_parts == 1) {
      add_companies(parts, bus, 1);
      ++listing_number_;
    }
    return false;
  }

 private:
  static constexpr std::array<std::string_view, 3> kNameParts = {"FIRST", "LAST", "BUS"};

  std::string next_record_id() { return "k" + std::to_string(record_number_++); }

  void add_contact(const ListingParts& parts, std::string first, std::string last) {
    Location where = location_of(parts);
    std::string full_name = first + " " + last;
    contacts_.Add(next_record_id(), std::move(full_name), std::move(first), std::move(last), "", "",
                  std::move(where.street), std::move(where.city), std::move(where.state), std::move(where.country),
                  std::move(where.postal_code), std::move(where.phone), "", "", "", search_id_,
                  std::to_string(listing_number_), "");
  }

  // Depth first in document order: a leaf (or a listing at the deepest level) becomes a company
  // named by the path down to it; a listing with sub-listings gives none of its own.
  void add_companies(const ListingParts& parts, const std::string& path_name, int level) {
    if (parts.sub_listings.empty() || level == kDeepestLevel) {
      Location where = location_of(parts);
      companies_.Add(next_record_id(), path_name, "", "", std::move(where.street), std::move(where.city),
                     std::move(where.state), std::move(where.country), std::move(where.postal_code),
                     std::move(where.phone), "", "", "", search_id_, std::to_string(listing_number_), "");
      return;
    }
    for (const auto& sub_listing : parts.sub_listings) {
      const ListingParts sub_parts = parts_of(sub_listing);
      static constexpr std::array<std::string_view, 1> kBus = {"BUS"};
      const std::string name = std::move(child_texts(sub_parts.name, kBus).texts[0]);
      add_companies(sub_parts, path_name + "\r\n" + name, level + 1);
    }
  }

  std::string search_id_;
  records::Contacts& contacts_;
  records::Companies& companies_;
  std::size_t listing_number_ = 0;  // top-level listings that gave records
  std::size_t record_number_ = 0;   // records added, contacts and companies together
};

// Where the fourth character starts when `text` is exactly six characters long: a postal code is
// split by what a person sees, not by bytes.
std::optional<std::size_t> fourth_of_six(std::string_view text) {
  std::size_t characters = 0, fourth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (++characters == 4) fourth = i;
  }
  if (characters != 6) return std::nullopt;
  return fourth;
}

}  // namespace

std::string listing_postal_code(std::string_view zip) {
  const auto first = zip.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  zip = zip.substr(first, zip.find_last_not_of(' ') - first + 1);
  const auto split = fourth_of_six(zip);
  if (!split) return std::string(zip);
  return fmt::format("{} {}", zip.substr(0, *split), zip.substr(*split));
}

std::string listing_phone(std::string_view phone) { return records::format_number(phone, "(###) ###-####"); }

void ReadListings(const xml::Document& answer, records::Contacts& contacts, records::Companies& companies,
                  const PersonListingHook& after_person_listing) {
  const xml::NodeList listings = answer.select_nodes("//LISTINGS/LISTING");
  if (listings.length() == 0) return;
  ListingReader reader(ReadSearchId(answer), contacts, companies);
  for (const auto& listing : listings) {
    if (reader.read_top_level(listing) && after_person_listing) after_person_listing(listings.length());
  }
}

}  // namespace dovetrace::results
