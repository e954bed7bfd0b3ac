#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosts/word.h"

namespace dovetrace::hosts::memory {

// A word-processor document held in memory: its text and the smart tags on it. Tags are spans of
// the text (UTF-16 offsets from 0, end exclusive) or, when their text does not occur in the
// document, detached spans that carry their own text. Used by the tests and by the command line.
class MemoryDocument : public word::Document, public std::enable_shared_from_this<MemoryDocument> {
 public:
  static std::shared_ptr<MemoryDocument> create(std::string text);

  // Tags the first occurrence of `text` at or after `search_from` (a UTF-16 offset) that no tag of
  // the same type covers yet; detached when there is none.
  word::SmartTagPtr add_tag(const std::string& urn, const std::string& text);
  word::SmartTagPtr add_tag_at(const std::string& urn, std::int64_t start, std::int64_t end);
  // Makes reads of this tag's members fail as a host does for a member that no longer exists.
  void make_unreadable(const word::SmartTagPtr& tag);

  [[nodiscard]] const std::string& text() const { return text_; }
  // Names of the tags still on the document, in document order.
  [[nodiscard]] std::vector<std::string> tag_names() const;

  word::SmartTagsPtr SmartTags() override;

  // Internal: the tags inside [start, end), in document order.
  struct TagState;
  [[nodiscard]] std::vector<std::shared_ptr<TagState>> tags_within(std::int64_t start, std::int64_t end) const;
  [[nodiscard]] std::string text_between(std::int64_t start, std::int64_t end) const;
  void remove(const TagState* tag);

 private:
  explicit MemoryDocument(std::string text) : text_(std::move(text)) {}
  word::SmartTagPtr attach(std::shared_ptr<TagState> state);

  std::string text_;
  std::vector<std::shared_ptr<TagState>> tags_;  // kept in document order
};

// A selection that records what is typed into it: text as typed, each paragraph mark as CR, each
// picture as a line "[picture FILE]".
class MemorySelection : public word::Selection, public word::InlineShapes,
                        public std::enable_shared_from_this<MemorySelection> {
 public:
  void TypeText(const std::string& text) override { typed_ += text; }
  void TypeParagraph() override { typed_ += '\r'; }
  std::shared_ptr<word::InlineShapes> InlineShapes() override { return shared_from_this(); }
  void AddPicture(const std::string& file_name, bool, bool) override {
    pictures_.push_back(file_name);
    typed_ += "[picture " + file_name + "]";
  }
  [[nodiscard]] const std::string& typed() const { return typed_; }
  [[nodiscard]] const std::vector<std::string>& pictures() const { return pictures_; }

 private:
  std::string typed_;
  std::vector<std::string> pictures_;
};

class MemoryApplication : public word::Application {
 public:
  MemoryApplication(std::string name, std::shared_ptr<MemoryDocument> document)
      : name_(std::move(name)), document_(std::move(document)) {}
  std::string Name() override { return name_; }
  word::DocumentPtr ActiveDocument() override { return document_; }
  word::SelectionPtr Selection() override { return selection_; }
  void SetSystemCursor(word::Cursor cursor) override { cursors_.push_back(cursor); }

  [[nodiscard]] const std::shared_ptr<MemoryDocument>& document() const { return document_; }
  [[nodiscard]] const std::shared_ptr<MemorySelection>& selection() const { return selection_; }
  // Every cursor change, in order.
  [[nodiscard]] const std::vector<word::Cursor>& cursors() const { return cursors_; }

 private:
  std::string name_;
  std::shared_ptr<MemoryDocument> document_;
  std::shared_ptr<MemorySelection> selection_ = std::make_shared<MemorySelection>();
  std::vector<word::Cursor> cursors_;
};

}  // namespace dovetrace::hosts::memory
