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
  for (const auto& child : listing.child_elements()) {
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
  }
  return parts;
}

// The texts of the first child elements with the given names, "" for those missing.
template <std::size_t N>
std::array<std::string, N> child_texts(const std::optional<xml::Node>& parent,
                                       const std::array<std::string_view, N>& names) {
  std::array<std::string, N> texts;
  std::array<bool, N> seen{};
  if (!parent) return texts;
  for (const auto& child : parent->child_elements()) {
    const std::string name = child.name();
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && name == names[i]) {
        texts[i] = child.text();
        seen[i] = true;
        break;
      }
    }
  }
  return texts;
}

// Where a listing is and how to call it; the same rules for people and businesses.
struct Location {
  std::string street, city, state, postal_code, phone, country;
};

Location location_of(const ListingParts& parts) {
  static constexpr std::array<std::string_view, 5> kAddress = {"NUM", "STREET", "CITY", "STATE", "ZIP"};
  auto [num, street, city, state, zip] = child_texts(parts.address, kAddress);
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
    if (!parts.name) return false;
    const std::size_t name_parts = parts.name->child_elements().length();
    if (name_parts == 2) {
      add_contact(parts);
      ++listing_number_;
      return true;
    }
    if (name_parts == 1) {
      add_companies(parts, business_name(parts), 1);
      ++listing_number_;
    }
    return false;
  }

 private:
  std::string next_record_id() { return fmt::format("k{}", record_number_++); }

  static std::string business_name(const ListingParts& parts) {
    static constexpr std::array<std::string_view, 1> kBus = {"BUS"};
    return std::move(child_texts(parts.name, kBus)[0]);
  }

  void add_contact(const ListingParts& parts) {
    static constexpr std::array<std::string_view, 2> kNames = {"FIRST", "LAST"};
    auto [first, last] = child_texts(parts.name, kNames);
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
      add_companies(sub_parts, path_name + "\r\n" + business_name(sub_parts), level + 1);
    }
  }

  std::string search_id_;
  records::Contacts& contacts_;
  records::Companies& companies_;
  std::size_t listing_number_ = 0;  // top-level listings that gave records
  std::size_t record_number_ = 0;   // records added, contacts and companies together
};

// Byte offsets of the UTF-8 characters of `text`: a postal code is split by what a person sees.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

}  // namespace

std::string listing_postal_code(std::string_view zip) {
  const auto first = zip.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  zip = zip.substr(first, zip.find_last_not_of(' ') - first + 1);
  const auto starts = character_starts(zip);
  if (starts.size() != 6) return std::string(zip);
  return fmt::format("{} {}", zip.substr(0, starts[3]), zip.substr(starts[3]));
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
