#pragma once

#include <string>

#include "smarttag/verb_context.h"

namespace dovetrace::smarttag {

// The entry point that runs a verb: InvokeVerb (Office XP) or InvokeVerb2 (Office 2003). Two
// reading rules differ between them.
inline constexpr int kInvokeVerb = 1;
inline constexpr int kInvokeVerb2 = 2;

// Readers of the search terms a verb needs, from the tag the host hands over: in the word
// processor ("Word.Application.10" or ".11") the tagged range and its sub-tags, in the web browser
// ("Ietag.ooc.1") the tag's element and its child elements. Any other host, or a target of the
// wrong kind, sets nothing. A step that fails (a missing child, an unreadable sub-tag) is skipped
// and its field keeps the value it had; the readers never raise.

// GivenName, MiddleName, Surname. Sub-tags whose text does not occur in `text` (exact case) are
// passed over. Dots are dropped from the given and middle names, kept in the surname. Entry point
// 2 reads the word processor's sub-tags only for "Word.Application.11".
void ReadPersonTag(const std::string& host, const VerbTarget& target, const std::string& text, int entry_point,
                   TagTerms& terms);

// PhoneDigits, AreaCode, LocalNumber: the tag's text as dialable digits, split by its length
// (7: local only; 10: area code + local; 11: a leading digit dropped, then as 10; else neither).
void ReadPhoneTag(const std::string& host, const VerbTarget& target, TagTerms& terms);

// PhoneDigits, AreaCode, LocalNumber from the number in E.164 form that the recognizer gave a tag
// of another country ("+442079460958"), in place of what its text says: the digits without "+",
// whole, as the area code and local number mean nothing outside North America (AreaCode empty,
// LocalNumber the digits); a North American number (country code 1) splits as its 11 digits do.
// Anything but "+" and 1 to 15 digits changes nothing.
void ReadE164Number(const std::string& e164, TagTerms& terms);

// BusinessName: the tag's text without spaces, parentheses or hyphens.
void ReadCompanyTag(const std::string& host, const VerbTarget& target, TagTerms& terms);

// Street, City, State (left as its two-letter code), Country, PostalCode. Entry point 2 widens
// the street in the word processor up to the city, state or postal code that follows it in the
// range (taking in an apartment number), then drops commas and trims it. A missing country
// becomes "CA" for a Canadian province and "US" when no state was read.
void ReadAddressTag(const std::string& host, const VerbTarget& target, const std::string& text, int entry_point,
                    TagTerms& terms);

}  // namespace dovetrace::smarttag
