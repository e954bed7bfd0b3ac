/*
 * Holds the search dialog values shared by the whole process and chooses which dialog answers: the
 * installed port, or else a headless one that searches at once. ScopedSearchDialog installs its
 * port with an atomic exchange, so nested scopes must end in reverse order.
 */
#include "smarttag/verb_context.h"

#include <atomic>

#include "smarttag/search_dialog/search_dialog_model.h"

namespace dovetrace::smarttag {
namespace {

// Answers as the user who presses Search straight away: no region, not cancelled.
class HeadlessSearchDialog : public SearchDialogPort {
 public:
  void show(const std::string&) override { SearchDialogModel().search(); }
};

std::atomic<SearchDialogPort*> installed{nullptr};

}  // namespace

SearchDialogValues& search_dialog_values() {
  static SearchDialogValues values;
  return values;
}

SearchDialogPort& search_dialog() {
  static HeadlessSearchDialog headless;
  SearchDialogPort* port = installed.load();
  return port ? *port : headless;
}

void install_search_dialog(SearchDialogPort* port) { installed.store(port); }

ScopedSearchDialog::ScopedSearchDialog(SearchDialogPort& port) : previous_(installed.exchange(&port)) {}

// Puts back the port that was installed when this object was made, even if another one was
// installed since.
ScopedSearchDialog::~ScopedSearchDialog() { installed.store(previous_); }

}  // namespace dovetrace::smarttag
