#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/xml/xml.h"
#include "records/collections.h"

namespace dovetrace::results {

// Called after each person listing with the number of top-level listings (the viewer raises its
// progress bar by a share of that).
using PersonListingHook = std::function<void(std::size_t listing_count)>;

// Appends the answer's listings ("//LISTINGS/LISTING") to the collections: a listing whose NAME
// holds two elements (FIRST, LAST) becomes a contact; one whose NAME holds one element (BUS)
// becomes one company per leaf of its tree of sub-listings, down to level 5, named by the BUS
// names on the path joined by CR LF; any other listing is skipped. Records get the ids "k0", "k1",
// ... across both collections, the listing's number as ListingIndex and the answer's search id.
// A missing element leaves its field empty, and so does a field made of several elements (a full
// name, a street, a company's name) when one of them is missing. Answers come through LoadAnswer,
// which keeps the records' size in proportion to the answer's.
void ReadListings(const xml::Document& answer, records::Contacts& contacts, records::Companies& companies,
                  const PersonListingHook& after_person_listing = {});

// About how many bytes of text the records of `answer` repeat: each company below a top-level
// listing copies the BUS names on its path, each record the search id. Counting stops soon after
// `limit` is passed.
[[nodiscard]] std::size_t repeated_text_bytes(const xml::Document& answer, std::size_t limit);

// Field rules, shared with anything else that shows a listing.
// The ZIP with blanks trimmed; six characters are split three and three ("K1A0B1" -> "K1A 0B1").
[[nodiscard]] std::string listing_postal_code(std::string_view zip);
// The PHONE digits as "(###) ###-####"; text that is not a number stays as it is.
[[nodiscard]] std::string listing_phone(std::string_view phone);

}  // namespace dovetrace::results
