#include "service/results/listings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "records/regions.h"
#include "records/text_rules.h"
#include "service/results/status.h"

namespace dovetrace::results {
namespace {

// Deeper sub-listings are not read: a listing at this level always counts as a leaf.
constexpr std::size_t kDeepestLevel = 5;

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

// The texts of the first child elements of `parent` with the given names (nothing for those
// missing), and how many child elements it has.
template <std::size_t N>
struct ChildTexts {
  std::array<std::optional<std::string>, N> texts{};
  std::size_t children = 0;
};

template <std::size_t N>
ChildTexts<N> child_texts(const std::optional<xml::Node>& parent, const std::array<std::string_view, N>& names) {
  ChildTexts<N> found;
  if (!parent) return found;
  parent->for_each_child_element([&](const xml::Node& child) {
    ++found.children;
    const std::string name = child.name();
    for (std::size_t i = 0; i < N; ++i) {
      if (!found.texts[i] && name == names[i]) {
        found.texts[i] = child.text();
        break;
      }
    }
  });
  return found;
}

// A field made of several elements stays empty unless all of them are there: half a street or
// half a name would read as a whole one.
std::string joined(const std::optional<std::string>& first, std::string_view separator,
                   const std::optional<std::string>& second) {
  return first && second ? *first + std::string(separator) + *second : std::string();
}

// Where a listing is and how to call it; the same rules for people and businesses.
struct Location {
  std::string street, city, state, postal_code, phone, country;
};

Location location_of(const ListingParts& parts) {
  static constexpr std::array<std::string_view, 5> kAddress = {"NUM", "STREET", "CITY", "STATE", "ZIP"};
  auto [num, street, city, state, zip] = child_texts(parts.address, kAddress).texts;
  Location where;
  where.street = joined(num, " ", street);
  where.city = city.value_or("");
  where.state = state.value_or("");
  where.country = records::country_for_state_code(where.state);
  where.postal_code = zip ? listing_postal_code(*zip) : std::string();
  where.phone = parts.phone ? listing_phone(parts.phone->text()) : std::string();
  return where;
}

// What a top-level listing is, told by the number of elements in its NAME: a person's holds FIRST
// and LAST, a business's only BUS. Reading all three at once tells the kinds apart in one pass.
struct TopLevel {
  ListingParts parts;
  std::size_t name_parts = 0;
  std::optional<std::string> first, last, bus;
};

TopLevel top_level(const xml::Node& listing) {
  static constexpr std::array<std::string_view, 3> kNameParts = {"FIRST", "LAST", "BUS"};
  TopLevel top{parts_of(listing), 0, {}, {}, {}};
  auto [names, name_parts] = child_texts(top.parts.name, kNameParts);
  top.name_parts = name_parts;
  top.first = std::move(names[0]);
  top.last = std::move(names[1]);
  top.bus = std::move(names[2]);
  return top;
}

// The BUS names from the top of a business tree down to the listing being visited; nothing for a
// listing without one.
using NamePath = std::vector<std::optional<std::string>>;

// Calls `on_leaf(parts, path)` for each listing of the tree that becomes a company, depth first in
// document order: a leaf, or a listing at the deepest level, whatever lies below it. A listing
// with sub-listings gives none of its own.
template <class OnLeaf>
void for_each_company(const ListingParts& parts, NamePath& path, OnLeaf&& on_leaf) {
  if (parts.sub_listings.empty() || path.size() == kDeepestLevel) {
    on_leaf(parts, path);
    return;
  }
  static constexpr std::array<std::string_view, 1> kBus = {"BUS"};
  for (const auto& sub_listing : parts.sub_listings) {
    const ListingParts sub_parts = parts_of(sub_listing);
    path.push_back(std::move(child_texts(sub_parts.name, kBus).texts[0]));
    for_each_company(sub_parts, path, on_leaf);
    path.pop_back();
  }
}

// The company's name: the path's names joined by CR LF, or nothing when one of them is missing.
std::string company_name(const NamePath& path) {
  std::string name;
  for (const auto& part : path) {
    if (!part) return {};
    if (&part != &path.front()) name += "\r\n";
    name += *part;
  }
  return name;
}

// Reads one answer; the counters run across all its listings.
class ListingReader {
 public:
  ListingReader(std::string search_id, records::Contacts& contacts, records::Companies& companies)
      : search_id_(std::move(search_id)), contacts_(contacts), companies_(companies) {}

  // Returns whether the listing was a person.
  bool read_top_level(const xml::Node& listing) {
    TopLevel top = top_level(listing);
    if (top.name_parts == 2) {
      add_contact(top);
      ++listing_number_;
      return true;
    }
    if (top.name_parts == 1) {
      NamePath path{std::move(top.bus)};
      for_each_company(top.parts, path, [this](const ListingParts& leaf, const NamePath& names) {
        Location where = location_of(leaf);
        companies_.Add(next_record_id(), company_name(names), "", "", std::move(where.street), std::move(where.city),
                       std::move(where.state), std::move(where.country), std::move(where.postal_code),
                       std::move(where.phone), "", "", "", search_id_, std::to_string(listing_number_), "");
      });
      ++listing_number_;
    }
    return false;
  }

 private:
  std::string next_record_id() { return "k" + std::to_string(record_number_++); }

  void add_contact(TopLevel& top) {
    Location where = location_of(top.parts);
    std::string full_name = joined(top.first, " ", top.last);
    contacts_.Add(next_record_id(), std::move(full_name), top.first.value_or(""), top.last.value_or(""), "", "",
                  std::move(where.street), std::move(where.city), std::move(where.state), std::move(where.country),
                  std::move(where.postal_code), std::move(where.phone), "", "", "", search_id_,
                  std::to_string(listing_number_), "");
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

std::size_t repeated_text_bytes(const xml::Document& answer, std::size_t limit) {
  const std::size_t search_id = ReadSearchId(answer).size();
  std::size_t total = 0;
  for (const auto& listing : answer.select_nodes("//LISTINGS/LISTING")) {
    const ListingParts parts = parts_of(listing);
    if (parts.sub_listings.empty()) {
      // Most listings: one record (if any) that repeats nothing but the search id. Counting the
      // name's elements is enough to tell, without reading their texts.
      std::size_t name_parts = 0;
      if (parts.name) parts.name->for_each_child_element([&](const xml::Node&) { ++name_parts; });
      if (name_parts == 1 || name_parts == 2) total += search_id;
      continue;
    }
    TopLevel top = top_level(listing);
    if (top.name_parts == 2) total += search_id;
    if (top.name_parts != 1) continue;
    NamePath path{std::move(top.bus)};
    for_each_company(top.parts, path, [&](const ListingParts&, const NamePath& names) {
      total += search_id;
      if (std::all_of(names.begin(), names.end(), [](const auto& name) { return name.has_value(); })) {
        for (const auto& name : names) total += name->size() + 2;
      }
    });
    if (total > limit) break;
  }
  return total;
}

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
