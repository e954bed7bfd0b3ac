#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time/clock.h"
#include "platform/xml/xml.h"

// The status block of a directory answer, as both the smart tag verbs and the viewer read it: load
// the answer, wait for its status, then act on the status (each caller with its own messages).
namespace dovetrace::results {

// Status texts, compared exactly (letter case included).
namespace status {
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kPartial = "PARTIAL";
inline constexpr std::string_view kNoneFound = "NONE FOUND";
inline constexpr std::string_view kTooManyListings = "TOO MANY LISTINGS";
inline constexpr std::string_view kMultipleCities = "MULTIPLE CITIES";
inline constexpr std::string_view kBadInput = "BAD INPUT";
inline constexpr std::string_view kInternalServerError = "INTERNAL SERVER ERROR";
inline constexpr std::string_view kNoCityFound = "NO CITY FOUND";
inline constexpr std::string_view kDenied = "DENIED";
}  // namespace status

// What a status means. `Other` is any text not listed (callers go on with no records), `Empty`
// an answer whose status has not arrived.
enum class Status {
  Ok,
  Partial,
  NoneFound,
  TooManyListings,
  MultipleCities,
  BadInput,
  InternalServerError,
  NoCityFound,
  Denied,
  Other,
  Empty,
};

[[nodiscard]] Status classify_status(std::string_view text);

// Messages that read the same in the verbs and in the viewer. The no-listings and too-many
// messages name what was searched for, and "DENIED" reads differently in each, so those stay with
// the callers.
namespace messages {
inline constexpr std::string_view kTimedOut = "Timed Out. Make sure you have a connection to the internet.";
inline constexpr std::string_view kMultipleCities = "The results matched multiple cites, a city name is now required.";
inline constexpr std::string_view kBadInput = "Unable to process your search due to incorrect or missing info.";
inline constexpr std::string_view kInternalServerError = "There was an Internal Server Error. Please try again later.";
}  // namespace messages

// Elements of an answer nest at most this deep; a deeper one is refused. Answers are otherwise read
// whatever their size (the network layer caps it), past the XML parser's own caps.
inline constexpr std::size_t kDeepestAnswer = 1024;
// An answer holds at most this many listings (LISTING elements, sub-listings included): a directory
// look-up gives a few hundred, and each listing costs a record whatever its own size.
inline constexpr std::size_t kMostListings = 100'000;
// A results file holds one answer's listings, of a few hundred bytes each at most.
inline constexpr std::size_t kLargestResultsFile = std::size_t{64} << 20;

struct AnswerReading {
  std::optional<xml::Document> document;
  // Without a document: what to tell the user, or "" when the answer is no answer at all (empty or not
  // XML, as a failed call leaves it) and callers end quietly.
  std::string refusal;
};

// The answer text as a document. Refused, with the reason to show, when it holds more than
// kMostListings listings, nests deeper than kDeepestAnswer, holds a text longer than any field
// (10,000,000 bytes), or holds listings whose records would repeat more than 16 times the answer's
// size in names (see repeated_text_bytes). The listings are counted before the document is built.
// An answer from the service is decoded text (UTF-8); a file's bytes are read as they declare.
[[nodiscard]] AnswerReading ReadAnswer(std::string_view text, xml::TextEncoding encoding = xml::TextEncoding::utf8);
// A results file (an answer saved by a look-up): ReadAnswer of its bytes, when it is a regular file of
// at most kLargestResultsFile bytes. Every refusal names the path.
[[nodiscard]] AnswerReading ReadAnswerFile(const std::filesystem::path& path);
// ReadAnswer's document, for callers that end quietly whatever the reason.
[[nodiscard]] std::optional<xml::Document> LoadAnswer(std::string_view text);

// The text of "RESULTS/INFO/STATUS", "" when the element is missing.
[[nodiscard]] std::string ReadStatus(const xml::Document& answer);
// The text of "RESULTS/INFO/SEARCH_ID", "" when the element is missing.
[[nodiscard]] std::string ReadSearchId(const xml::Document& answer);

// What the user is told when some of the directory's sources did not answer (the answer's
// "RESULTS/INFO/UNANSWERED" elements, one a source, such as "ldap://host/base: no answer in time"):
// "Not every directory answered, so listings may be missing:" and a line a source; "" when every
// source answered. At most kMostUnansweredShown lines of at most kLongestUnansweredLine bytes.
inline constexpr std::size_t kMostUnansweredShown = 5;
inline constexpr std::size_t kLongestUnansweredLine = 300;
[[nodiscard]] std::string UnansweredNotice(const xml::Document& answer);

// How long an empty status is read again before the search counts as timed out.
inline constexpr std::chrono::seconds kStatusWaitLimit{30};

struct StatusReading {
  std::string text;        // the status as read, "" after a time-out
  bool timed_out = false;  // the status stayed empty for kStatusWaitLimit

  [[nodiscard]] Status kind() const { return timed_out ? Status::Empty : classify_status(text); }
};

// Reads the status; while it is empty, lets the host process its messages and reads it again, for
// at most kStatusWaitLimit on `clock`. `after_pump` runs once per pass (the viewer raises its
// progress bar there).
[[nodiscard]] StatusReading WaitForStatus(const xml::Document& answer, const std::function<void()>& after_pump = {},
                                          time::Clock& clock = time::current());

}  // namespace dovetrace::results
