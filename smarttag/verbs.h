#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dovetrace::smarttag {

enum class TagKind { Person = 1, Address = 2, Phone = 3, Company = 4 };

struct VerbInfo {
  std::int32_t id;
  TagKind kind;
  std::string_view name;     // language-independent name
  std::string_view caption;  // empty for the About verbs, whose caption depends on the caller
  bool shown_in_browser;     // whether Internet Explorer gets a caption for it
};

// Verb ids 1 to 16; nullptr for any other id.
[[nodiscard]] const VerbInfo* find_verb(std::int32_t verb_id);

// The first verb id of each tag kind, less one: VerbID(kind, index) = offset + index.
[[nodiscard]] std::int32_t verb_id_offset(TagKind kind);
[[nodiscard]] std::int32_t verb_count(TagKind kind);

inline constexpr std::string_view kAboutCaption = "About Quorvel Dovetrace";
inline constexpr std::string_view kAboutCaption2 = "About Quorvel, Inc.";

}  // namespace dovetrace::smarttag
