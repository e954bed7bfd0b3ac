// A directory answer, loaded and read the way the smart tag verbs and the viewer read it: status,
// search id, then every listing into records. The records never repeat the answer's text out of
// proportion, never number more than the bound of listings, and answers past the XML parser's own caps
// (depth, text length) meet our bounds instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/collections.h"
#include "service/results/listings.h"
#include "service/results/status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The length picks how the bytes are taken, so that every input is read both ways as it grows:
  // decoded text (a service's answer) or a file's bytes in the encoding they declare (a results file).
  const auto encoding = size % 2 == 0 ? dovetrace::xml::TextEncoding::utf8 : dovetrace::xml::TextEncoding::declared;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto [answer, refusal] = dovetrace::results::ReadAnswer(text, encoding);
  if (answer && !refusal.empty()) std::abort();  // an answer is read or refused, never both
  if (!answer) return 0;
  (void)dovetrace::results::classify_status(dovetrace::results::ReadStatus(*answer));
  const std::size_t search_id = dovetrace::results::ReadSearchId(*answer).size();
  dovetrace::records::Contacts contacts;
  dovetrace::records::Companies companies;
  dovetrace::results::ReadListings(*answer, contacts, companies);
  // Never more records than the bound of listings.
  if (static_cast<std::size_t>(contacts.Count() + companies.Count()) > dovetrace::results::kMostListings) std::abort();

  // What LoadAnswer lets through: names and search ids repeated at most 16 times the answer, plus
  // 64 KB; a flat business's name, not repeated, is at most the answer once more.
  std::size_t copied = 0;
  for (const auto& company : companies) copied += search_id + company->Company.size() + 2;
  copied += static_cast<std::size_t>(contacts.Count()) * search_id;
  if (copied > 17 * size + 64 * 1024 + 2 * static_cast<std::size_t>(companies.Count())) std::abort();
  return 0;
}
