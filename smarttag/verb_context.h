#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/hosts/html_element.h"
#include "platform/hosts/word.h"

namespace dovetrace::smarttag {

// What a verb call is about: the tagged range in the word processor, or the tag's element in a
// web page. Anything else (another host) is empty.
using VerbTarget = std::variant<std::monostate, hosts::word::RangePtr, hosts::html::ElementPtr>;

// The search terms read from a tag. All text; empty unless a reader sets them.
struct TagTerms {
  std::string GivenName, MiddleName, Surname;
  std::string PhoneDigits, AreaCode, LocalNumber;
  std::string BusinessName;
  std::string Street, City, State, Country, PostalCode;
  friend bool operator==(const TagTerms&, const TagTerms&) = default;
};

// Values shared between the contact search dialog and the verbs, once per process.
struct SearchDialogValues {
  std::string gSearchState;
  bool gSearchCancelled = false;
};
SearchDialogValues& search_dialog_values();

// Shows the contact search dialog modally with the caption; on return it has set the shared values.
// The process installs how: the Qt dialog in a desktop session, a scripted answer in tests.
class SearchDialogPort {
 public:
  virtual ~SearchDialogPort() = default;
  virtual void show(const std::string& caption) = 0;
};
SearchDialogPort& search_dialog();
void install_search_dialog(SearchDialogPort* port);

}  // namespace dovetrace::smarttag
