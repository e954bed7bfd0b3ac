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
  std::string GivenName{}, MiddleName{}, Surname{};
  std::string PhoneDigits{}, AreaCode{}, LocalNumber{};
  std::string BusinessName{};
  std::string Street{}, City{}, State{}, Country{}, PostalCode{};
  friend bool operator==(const TagTerms&, const TagTerms&) = default;
};

// Values shared between the contact search dialog and the verbs, once per process.
struct SearchDialogValues {
  std::string gSearchState;
  bool gSearchCancelled = false;
  friend bool operator==(const SearchDialogValues&, const SearchDialogValues&) = default;
};
SearchDialogValues& search_dialog_values();

// Shows the contact search dialog modally with the caption; on return it has set the shared values.
// The process installs how: the Qt dialog in a desktop session, a scripted answer in tests.
class SearchDialogPort {
 public:
  virtual ~SearchDialogPort() = default;
  virtual void show(const std::string& caption) = 0;
};
// The installed dialog. Without one, a headless default answers at once as if the user had pressed
// Search without choosing a region (gSearchState "", gSearchCancelled left false), so programs and
// services without a screen never wait for a window nobody can see.
SearchDialogPort& search_dialog();
void install_search_dialog(SearchDialogPort* port);

// Installs a dialog for the lifetime of the object and restores the previous one.
class ScopedSearchDialog {
 public:
  explicit ScopedSearchDialog(SearchDialogPort& port);
  ~ScopedSearchDialog();
  ScopedSearchDialog(const ScopedSearchDialog&) = delete;
  ScopedSearchDialog& operator=(const ScopedSearchDialog&) = delete;

 private:
  SearchDialogPort* previous_;
};

}  // namespace dovetrace::smarttag
