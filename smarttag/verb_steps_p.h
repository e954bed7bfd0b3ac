#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hosts/word.h"
#include "smarttag/verb_context.h"

// Steps that the display, map and insert verbs share. Internal to the verbs.
namespace dovetrace::smarttag::verb_steps {

// The word processor's application and its selection, reached through the application-global
// object; both raise when there is none, so the step that needs them is skipped.
[[nodiscard]] hosts::word::ApplicationPtr word_application();
[[nodiscard]] hosts::word::SelectionPtr word_selection();

// A message box with the verbs' title, information icon and OK button.
void show_message(std::string_view text);

// The process's mouse pointer back to the default and the word processor's cursor back to normal.
void reset_pointers();

// "ClickThroNum" plus one, when it holds a number; a counter that holds something else stays.
void raise_click_through_count();

// A setting of the store, or `default_value` when it cannot be read.
[[nodiscard]] std::string setting(std::string_view section, std::string_view key, std::string_view default_value);

// What an insert verb searches with, as read from the tag.
struct InsertSearch {
  std::int32_t verb_id = 0;  // 2, 5, 7, 12 or 15
  TagTerms terms;            // for the address verbs: street already split off its house number
  std::string house_number;
  std::int16_t record_count = 0;  // "NumberOfSearchResultsReturned", asked for by the neighbour search
  std::string text;               // the tagged text, named in the messages
};

// The service call, the answer's status and the routing of its records. Returns whether the verb
// ended by showing a status message (then the address verbs leave the pointers as they are).
bool run_insert_verb(const InsertSearch& search);

}  // namespace dovetrace::smarttag::verb_steps
