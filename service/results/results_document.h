#pragma once

#include "platform/xml/xml.h"
#include "records/collections.h"

namespace dovetrace::results {

// Records handed to another process (a viewer in a window of its own) as the directory's own answer
// document, status "OK": ReadListings reads the same records back. A company's name lines become
// its tree of sub-listings, and companies of one listing stay one listing; the search id is the
// first record's.
[[nodiscard]] xml::Document results_document(const records::Contacts& contacts, const records::Companies& companies);

}  // namespace dovetrace::results
