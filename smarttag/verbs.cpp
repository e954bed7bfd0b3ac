/*
 * Holds the fixed table of the sixteen smart tag verbs and answers lookups on it. Each tag kind
 * owns a run of consecutive ids, so a verb is found by adding a 1-based index to its kind's
 * offset, and verb_count gives the run's length. The offsets and counts must stay in step with the
 * table's kind column.
 */
#include "smarttag/verbs.h"

#include <array>

namespace dovetrace::smarttag {
namespace {

// Entries sit in id order with no gaps, because find_verb reads the entry for an id at position id
// minus one.
constexpr std::array<VerbInfo, 16> kVerbs{{
    {1, TagKind::Person, "DisplayContactBluemarrow", "Display Contact - Bluemarrow", true},
    {2, TagKind::Person, "InsertContactBluemarrow", "Insert Contact - Bluemarrow", false},
    {3, TagKind::Person, "AboutQuorvelDovetrace1", "", true},
    {4, TagKind::Address, "DisplayReverseLookupBluemarrow1", "Display Reverse Lookup - Bluemarrow", true},
    {5, TagKind::Address, "InsertReverseLookupSubscriberBluemarrow", "Insert Reverse Lookup - Bluemarrow", false},
    {6, TagKind::Address, "DisplayNeighborLookupBluemarrow", "Display Neighbor Lookup - Bluemarrow", true},
    {7, TagKind::Address, "InsertNeighborInfoBluemarrow", "Insert Neighbor Info - Bluemarrow", false},
    {8, TagKind::Address, "DisplayMapBluemarrow", "Display Map - Bluemarrow", true},
    {9, TagKind::Address, "InsertMapBluemarrow", "Insert Map - Bluemarrow", false},
    {10, TagKind::Address, "AboutQuorvelDovetrace2", "", true},
    {11, TagKind::Phone, "DisplayReverseLookupBluemarrow2", "Display Reverse Lookup - Bluemarrow", true},
    {12, TagKind::Phone, "InsertReverseLookupBluemarrow", "Insert Reverse Lookup - Bluemarrow", false},
    {13, TagKind::Phone, "AboutQuorvelDovetrace3", "", true},
    {14, TagKind::Company, "DisplayBusinessLookupBluemarrow2", "Display Business Lookup - Bluemarrow", true},
    {15, TagKind::Company, "InsertBusinessLookupBluemarrow", "Insert Business Lookup - Bluemarrow", false},
    {16, TagKind::Company, "AboutQuorvelDovetrace4", "", true},
}};

}  // namespace

const VerbInfo* find_verb(std::int32_t verb_id) {
  if (verb_id < 1 || verb_id > static_cast<std::int32_t>(kVerbs.size())) return nullptr;
  return &kVerbs[static_cast<std::size_t>(verb_id - 1)];
}

// Example: an Address verb at index 2 gets id 3 + 2 = 5, the reverse-lookup insert. The final
// return only serves values outside the four enumerators.
std::int32_t verb_id_offset(TagKind kind) {
  switch (kind) {
    case TagKind::Person: return 0;
    case TagKind::Address: return 3;
    case TagKind::Phone: return 10;
    case TagKind::Company: return 13;
  }
  return 0;
}

// Address covers seven ids (4 to 10), and each other kind covers three.
std::int32_t verb_count(TagKind kind) {
  switch (kind) {
    case TagKind::Person: return 3;
    case TagKind::Address: return 7;
    case TagKind::Phone: return 3;
    case TagKind::Company: return 3;
  }
  return 0;
}

}  // namespace dovetrace::smarttag
