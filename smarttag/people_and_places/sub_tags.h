#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The parts that a word processor's own recognizers mark inside a person or address tag, for hosts
// whose word processor has no such recognizers: the same finders that tag names and addresses in
// plain text read the tag's text again, so tag reading and the verbs stay as they are.
namespace dovetrace::smarttag {

struct SubTag {
  std::string_view urn;  // kGivenNameUrn, kStreetUrn, ...
  std::size_t offset;    // where its text starts in the tag's text, in bytes
  std::string text;
};

// Given name, middle name and surname of a person tag (ours or the word processor's type); street,
// city, state, postal code and country of an address tag: those present, in text order. Empty for
// any other type, or for text that is not one name or one address.
[[nodiscard]] std::vector<SubTag> sub_tags_of(std::string_view urn, std::string_view tagged_text);

}  // namespace dovetrace::smarttag
