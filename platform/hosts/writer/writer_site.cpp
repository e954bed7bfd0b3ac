/*
 * Maps a recognizer's commits on one piece of a Writer paragraph onto Writer's text markup. Only
 * when the piece contains CR or LF does the constructor record the piece position of every other
 * unit. position_in_piece uses that record to turn a position counted without line breaks into one
 * counted with them. Without breaks the mapping is the identity, clamped to the piece.
 * CommitSmartTag maps the tag's first and last units, adds the piece's start, and commits a smart
 * tag carrying the property bag's values.
 */
#include "platform/hosts/writer/writer_site.h"

#include <com/sun/star/container/XStringKeyMap.hpp>
#include <com/sun/star/text/TextMarkupType.hpp>

#include <algorithm>

#include "platform/automation/error.h"
#include "platform/hosts/writer/uno_strings.h"

namespace dovetrace::hosts::writer {

WriterSite::WriterSite(css::uno::Reference<css::text::XTextMarkup> markup, std::u16string_view piece,
                       std::int32_t piece_start, Observer observer)
    : markup_(std::move(markup)),
      piece_start_(piece_start),
      piece_length_(static_cast<std::int32_t>(piece.size())),
      observer_(std::move(observer)) {
  // Returning early leaves kept_ empty, which position_in_piece reads as no units removed.
  if (piece.find_first_of(u"\r\n") == std::u16string_view::npos) return;
  kept_.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i)
    if (piece[i] != u'\r' && piece[i] != u'\n') kept_.push_back(static_cast<std::int32_t>(i));
}

std::int32_t WriterSite::position_in_piece(std::int64_t position) const {
  // Zero and negative positions map to the piece start; e.g. a committed start of 0 reaches here
  // as -1 and gives 0.
  if (position <= 0) return 0;
  // With no breaks removed the position is already a piece position, clamped only to
  // piece_length_.
  if (kept_.empty()) return static_cast<std::int32_t>(std::min<std::int64_t>(position, piece_length_));
  // Past the last kept unit: the end of the piece.
  if (position >= static_cast<std::int64_t>(kept_.size())) return piece_length_;
  return kept_[static_cast<std::size_t>(position)];
}

void WriterSite::CommitSmartTag(const std::string& urn, std::int64_t start, std::int64_t length, PropertyBagPtr bag) {
  // The observer sees the raw 1-based values before any mapping, and even when the commit then
  // fails.
  if (observer_) observer_(urn, start, length);
  // start - 1 makes the start 0-based. A length of zero or less gives an empty tag at first. E.g.
  // for start 3, length 4 in "x Acme\n": first is 2, the last unit maps to 5, and the end is 6.
  const std::int32_t first = position_in_piece(start - 1);
  // The end is found from the last unit of the tag, so a line break right after it stays outside.
  const std::int32_t end = length > 0 ? std::min(position_in_piece(start - 2 + length) + 1, piece_length_) : first;
  // Any UNO exception, whether from filling the properties or from the commit, reaches the
  // recognizer as an AutomationError with kFail and Writer's message.
  try {
    const auto properties = markup_->getMarkupInfoContainer();
    // Bag values are copied, as string Anys, only when both a bag and a container exist. Otherwise
    // the commit carries the container as Writer gave it.
    if (bag && properties.is())
      for (const auto& [key, value] : bag->values()) properties->insertValue(ustr(key), css::uno::Any(ustr(value)));
    markup_->commitStringMarkup(css::text::TextMarkupType::SMARTTAG, ustr(urn), piece_start_ + first, end - first,
                                properties);
  } catch (const css::uno::Exception& e) {
    throw automation::AutomationError(automation::errors::kFail, "Writer", utf8(e.Message));
  }
}

}  // namespace dovetrace::hosts::writer
