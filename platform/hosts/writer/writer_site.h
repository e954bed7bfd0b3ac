#pragma once

#include <com/sun/star/text/XTextMarkup.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/hosts/smart_tag_site.h"

namespace dovetrace::hosts::writer {

// The recognizer site for one piece of a Writer paragraph: commits go to Writer's text markup as
// smart tags. The recognizer counts 1-based in the piece without its line breaks (a manual line
// break inside a paragraph is one); Writer counts from 0 in the whole paragraph, line breaks
// included, so every commit is moved back over the line breaks before it and by the piece's start.
class WriterSite : public RecognizerSite, public RecognizerSite2 {
 public:
  // Told each commit as the recognizer made it, before it goes to Writer (the extension's log).
  using Observer = std::function<void(const std::string& urn, std::int64_t start, std::int64_t length)>;

  WriterSite(css::uno::Reference<css::text::XTextMarkup> markup, std::u16string_view piece, std::int32_t piece_start,
             Observer observer = {});

  PropertyBagPtr GetNewPropertyBag() override { return std::make_shared<PropertyBag>(); }
  void CommitSmartTag(const std::string& urn, std::int64_t start, std::int64_t length, PropertyBagPtr bag) override;
  void CommitSmartTag2(const std::string& urn, std::int64_t start, std::int64_t length, PropertyBagPtr bag) override {
    CommitSmartTag(urn, start, length, std::move(bag));
  }

  // Where a 0-based position of the text without line breaks lies in the piece.
  [[nodiscard]] std::int32_t position_in_piece(std::int64_t position) const;

 private:
  css::uno::Reference<css::text::XTextMarkup> markup_;
  std::int32_t piece_start_;
  std::int32_t piece_length_;
  std::vector<std::int32_t> kept_;  // piece position of each kept unit; empty when nothing was removed
  Observer observer_;
};

}  // namespace dovetrace::hosts::writer
