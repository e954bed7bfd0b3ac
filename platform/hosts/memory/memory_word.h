#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/hosts/memory/memory_command_bars.h"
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
  // A range over [start, end) of the text, UTF-16 offsets from 0; clamped to the text.
  [[nodiscard]] word::RangePtr range(std::int64_t start, std::int64_t end);
  // The UTF-16 span of the first occurrence of `text`; nullopt when it does not occur.
  [[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> find(const std::string& text) const;
  [[nodiscard]] std::int64_t length() const;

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
// picture as a line "[picture FILE]". It selects a span of its document (empty at the start until
// `select` moves it); typing does not change the document's text.
class MemorySelection : public word::Selection, public word::InlineShapes,
                        public std::enable_shared_from_this<MemorySelection> {
 public:
  MemorySelection() = default;
  explicit MemorySelection(std::shared_ptr<MemoryDocument> document) : document_(std::move(document)) {}

  void TypeText(const std::string& text) override { typed_ += text; }
  void TypeParagraph() override { typed_ += '\r'; }
  std::shared_ptr<word::InlineShapes> InlineShapes() override { return shared_from_this(); }
  word::RangePtr Range() override;
  // Selects [start, end) of the document, UTF-16 offsets from 0.
  void select(std::int64_t start, std::int64_t end);
  // Selects the first occurrence of `text`; false (and the selection unchanged) when it does not occur.
  bool select_text(const std::string& text);
  void AddPicture(const std::string& file_name, bool, bool) override {
    pictures_.push_back(file_name);
    typed_ += "[picture " + file_name + "]";
  }
  [[nodiscard]] const std::string& typed() const { return typed_; }
  [[nodiscard]] const std::vector<std::string>& pictures() const { return pictures_; }

 private:
  std::string typed_;
  std::vector<std::string> pictures_;
  std::shared_ptr<MemoryDocument> document_;
  std::int64_t start_ = 0, end_ = 0;
};

// The Normal template: counts its saves and keeps the menu bar as it was at the last one (the
// customizations that would come back at the next start).
class MemoryTemplate : public word::Template {
 public:
  explicit MemoryTemplate(std::shared_ptr<MemoryCommandBars> bars) : bars_(std::move(bars)) {}
  void Save() override;
  [[nodiscard]] int saves() const { return saves_; }
  [[nodiscard]] const std::vector<MenuControl>& saved_menu_bar() const { return saved_; }

 private:
  std::shared_ptr<MemoryCommandBars> bars_;
  int saves_ = 0;
  std::vector<MenuControl> saved_;
};

class MemoryApplication : public word::Application {
 public:
  MemoryApplication(std::string name, std::shared_ptr<MemoryDocument> document,
                    std::shared_ptr<MemoryCommandBars> command_bars = std::make_shared<MemoryCommandBars>())
      : name_(std::move(name)),
        document_(std::move(document)),
        selection_(std::make_shared<MemorySelection>(document_)),
        command_bars_(std::move(command_bars)),
        normal_template_(std::make_shared<MemoryTemplate>(command_bars_)) {}
  std::string Name() override { return name_; }
  word::DocumentPtr ActiveDocument() override { return document_; }
  word::SelectionPtr Selection() override { return selection_; }
  void SetSystemCursor(word::Cursor cursor) override { cursors_.push_back(cursor); }
  std::string Version() override { return version_; }
  bool Visible() override { return visible_; }
  void SetVisible(bool visible) override { visible_ = visible; }
  word::CommandBarsPtr CommandBars() override { return command_bars_; }
  word::TemplatePtr NormalTemplate() override { return normal_template_; }
  void Advise(std::weak_ptr<word::ApplicationEvents> sink) override { sinks_.push_back(std::move(sink)); }

  // The user quits: Quit goes to every sink, then the session's temporary controls vanish.
  void quit();
  // Makes `document` the active one, with an empty selection at its start.
  void open(std::shared_ptr<MemoryDocument> document) {
    document_ = std::move(document);
    selection_ = std::make_shared<MemorySelection>(document_);
  }

  void set_version(std::string version) { version_ = std::move(version); }
  [[nodiscard]] const std::shared_ptr<MemoryDocument>& document() const { return document_; }
  [[nodiscard]] const std::shared_ptr<MemorySelection>& selection() const { return selection_; }
  [[nodiscard]] const std::shared_ptr<MemoryCommandBars>& command_bars() const { return command_bars_; }
  [[nodiscard]] const std::shared_ptr<MemoryTemplate>& normal_template() const { return normal_template_; }
  // Every cursor change, in order.
  [[nodiscard]] const std::vector<word::Cursor>& cursors() const { return cursors_; }

 private:
  std::string name_;
  std::shared_ptr<MemoryDocument> document_;
  std::shared_ptr<MemorySelection> selection_;
  std::shared_ptr<MemoryCommandBars> command_bars_;
  std::shared_ptr<MemoryTemplate> normal_template_;
  std::vector<std::weak_ptr<word::ApplicationEvents>> sinks_;
  std::vector<word::Cursor> cursors_;
  std::string version_ = "11.0";
  bool visible_ = false;
};

}  // namespace dovetrace::hosts::memory
