/*
 * Implements the in-memory document, its selection, the Normal template and the application. A
 * document keeps its text and a vector of shared tag states, with attached tags ordered by start
 * and detached ones after them. The collections, ranges and tags handed out are thin wrappers that
 * hold the document and share those states. A collection copies the vector when it is made, so it
 * misses later adds and deletes, while a tag or range reads its state on every call. Offsets are
 * UTF-16 units throughout and become byte offsets only to cut or search the text.
 */
#include "platform/hosts/memory/memory_word.h"

#include <algorithm>

#include "platform/automation/error.h"
#include "platform/text/utf16.h"

namespace dovetrace::hosts::memory {
namespace {

using word::RangePtr;
using word::SmartTagPtr;
using word::SmartTagsPtr;

// Every lookup of a missing tag and every read of an unreadable tag member raises this one error
// number, which the tests compare through e.number().
automation::AutomationError member_missing() {
  return automation::AutomationError(word::kMemberMissing, "Word", "The requested member of the collection does not exist.");
}

}  // namespace

// Offsets are UTF-16 units, end exclusive. A detached state keeps start and end at 0 and answers
// Text from detached_text. A state with an empty name comes from a range, not from a tag.
struct MemoryDocument::TagState {
  std::string name;
  std::int64_t start = 0, end = 0;
  bool detached = false;
  std::string detached_text;
  bool unreadable = false;
};

namespace {

// A collection over a copy of the tag list taken when it is made; Count and Item index that copy,
// so a tag added or deleted later shows only in a collection asked for afterwards.
class MemoryTags : public word::SmartTags {
 public:
  MemoryTags(std::shared_ptr<MemoryDocument> document, std::vector<std::shared_ptr<MemoryDocument::TagState>> tags)
      : document_(std::move(document)), tags_(std::move(tags)) {}

  std::int32_t Count() override { return static_cast<std::int32_t>(tags_.size()); }
  SmartTagPtr Item(std::int32_t index) override;
  // Attaches at the range's current Start and End as given, with no search and no clamping; the
  // new tag gets its own state, not the range's.
  SmartTagPtr Add(const std::string& name, const RangePtr& range) override {
    return document_->add_tag_at(name, range->Start(), range->End());
  }
  // Keeps the tags of this snapshot whose name equals urn exactly, in the same order, sharing
  // their states with this collection.
  SmartTagsPtr SmartTagsByType(const std::string& urn) override {
    std::vector<std::shared_ptr<MemoryDocument::TagState>> chosen;
    std::copy_if(tags_.begin(), tags_.end(), std::back_inserter(chosen), [&](const auto& t) { return t->name == urn; });
    return std::make_shared<MemoryTags>(document_, std::move(chosen));
  }

 private:
  std::shared_ptr<MemoryDocument> document_;
  std::vector<std::shared_ptr<MemoryDocument::TagState>> tags_;
};

// A range either follows a tag's state, with Start, End and Text reading it on each call, or,
// after SetRange, a private state of its own.
class MemoryRange : public word::Range {
 public:
  MemoryRange(std::shared_ptr<MemoryDocument> document, std::shared_ptr<MemoryDocument::TagState> tag)
      : document_(std::move(document)), tag_(std::move(tag)) {}

  std::string Text() override {
    return tag_->detached ? tag_->detached_text : document_->text_between(tag_->start, tag_->end);
  }
  std::int64_t Start() override { return tag_->start; }
  std::int64_t End() override { return tag_->end; }
  void SetRange(std::int64_t start, std::int64_t end) override {
    // The range stops following the tag it came from; the tag stays where it is.
    const std::int64_t length = document_->length();
    auto moved = std::make_shared<MemoryDocument::TagState>();
    // With a 20-unit text, SetRange(-3, 25) gives [0, 20) and SetRange(12, 5) gives [12, 12); end
    // is clamped from start, so the span is never reversed.
    moved->start = std::clamp<std::int64_t>(start, 0, length);
    moved->end = std::clamp<std::int64_t>(end, moved->start, length);
    tag_ = std::move(moved);
  }
  // A detached tag's range has no span in the text and so holds no tags; otherwise every attached
  // tag wholly inside the span is listed, the range's own tag included.
  SmartTagsPtr SmartTags() override {
    if (tag_->detached) return std::make_shared<MemoryTags>(document_, std::vector<std::shared_ptr<MemoryDocument::TagState>>{});
    return std::make_shared<MemoryTags>(document_, document_->tags_within(tag_->start, tag_->end));
  }

 private:
  std::shared_ptr<MemoryDocument> document_;
  std::shared_ptr<MemoryDocument::TagState> tag_;
};

// A handle on one tag's state; Name and Range raise the missing-member error once make_unreadable
// has marked that state.
class MemoryTag : public word::SmartTag {
 public:
  MemoryTag(std::shared_ptr<MemoryDocument> document, std::shared_ptr<MemoryDocument::TagState> state)
      : document_(std::move(document)), state_(std::move(state)) {}

  std::string Name() override {
    if (state_->unreadable) throw member_missing();
    return state_->name;
  }
  RangePtr Range() override {
    if (state_->unreadable) throw member_missing();
    return std::make_shared<MemoryRange>(document_, state_);
  }
  // Unlinks the state from the document by identity; this handle keeps the state, so Name and
  // Range still answer afterwards.
  void Delete() override { document_->remove(state_.get()); }
  [[nodiscard]] MemoryDocument::TagState& state() const { return *state_; }

 private:
  std::shared_ptr<MemoryDocument> document_;
  std::shared_ptr<MemoryDocument::TagState> state_;
};

// Indexes are 1-based; 0 or anything past Count raises the missing-member error, not a subscript
// error.
SmartTagPtr MemoryTags::Item(std::int32_t index) {
  if (index < 1 || index > Count()) throw member_missing();
  return std::make_shared<MemoryTag>(document_, tags_[static_cast<std::size_t>(index - 1)]);
}

}  // namespace

// The constructor is private, which make_shared cannot reach, and shared_from_this needs a shared
// owner, so documents exist only through create.
std::shared_ptr<MemoryDocument> MemoryDocument::create(std::string text) {
  return std::shared_ptr<MemoryDocument>(new MemoryDocument(std::move(text)));
}

SmartTagPtr MemoryDocument::attach(std::shared_ptr<TagState> state) {
  // Attached states sort before detached ones, and attached ones by start; upper_bound lands after
  // equal keys, so equal starts and all detached tags keep the order they were added in. Example:
  // with tags at 8 and 33 and one detached, a new tag at 11 goes between 8 and 33.
  auto at = std::upper_bound(tags_.begin(), tags_.end(), state, [](const auto& a, const auto& b) {
    return a->detached == b->detached ? a->start < b->start : b->detached;
  });
  tags_.insert(at, state);
  return std::make_shared<MemoryTag>(shared_from_this(), std::move(state));
}

SmartTagPtr MemoryDocument::add_tag(const std::string& urn, const std::string& text) {
  auto state = std::make_shared<TagState>();
  state->name = urn;
  // Each search resumes one byte past the last hit, so overlapping occurrences are tried too; an
  // empty text skips the loop and is detached at once.
  for (std::size_t at = text.empty() ? std::string::npos : text_.find(text); at != std::string::npos;
       at = text_.find(text, at + 1)) {
    // In "Café at 12 Main St" the "12" is at byte 9 but at UTF-16 unit 8, since é takes two bytes
    // and one unit.
    const auto start = static_cast<std::int64_t>(text::utf16_offset_of_byte(text_, at));
    const auto end = start + text::utf16_length(text);
    // An occurrence counts as taken only when an attached tag of the same name has exactly this
    // span; a tag of another name, or of the same name over a different span, does not block it.
    bool taken = std::any_of(tags_.begin(), tags_.end(), [&](const auto& t) {
      return !t->detached && t->name == urn && t->start == start && t->end == end;
    });
    if (!taken) {
      state->start = start;
      state->end = end;
      return attach(std::move(state));
    }
  }
  // With no free occurrence, the tag carries its text instead of a span and sorts after every
  // attached tag.
  state->detached = true;
  state->detached_text = text;
  return attach(std::move(state));
}

// The span is stored as given, unclamped and unchecked against the text; attach still keeps
// document order.
SmartTagPtr MemoryDocument::add_tag_at(const std::string& urn, std::int64_t start, std::int64_t end) {
  auto state = std::make_shared<TagState>();
  state->name = urn;
  state->start = start;
  state->end = end;
  return attach(std::move(state));
}

void MemoryDocument::make_unreadable(const word::SmartTagPtr& tag) {
  // A handle of any other type is ignored.
  if (auto* memory = dynamic_cast<MemoryTag*>(tag.get())) memory->state().unreadable = true;
}

// Detached tags are included and come after all attached ones, following tags_.
std::vector<std::string> MemoryDocument::tag_names() const {
  std::vector<std::string> names;
  for (const auto& t : tags_) names.push_back(t->name);
  return names;
}

// tags_ is copied into the collection, so the result is a snapshot.
SmartTagsPtr MemoryDocument::SmartTags() { return std::make_shared<MemoryTags>(shared_from_this(), tags_); }

// A tag counts only when its whole span lies inside [start, end]; detached tags never count.
std::vector<std::shared_ptr<MemoryDocument::TagState>> MemoryDocument::tags_within(std::int64_t start,
                                                                                   std::int64_t end) const {
  std::vector<std::shared_ptr<TagState>> within;
  for (const auto& t : tags_)
    if (!t->detached && t->start >= start && t->end <= end) within.push_back(t);
  return within;
}

// The UTF-16 offsets are mapped back to bytes: in "Café at …", [0, 4) becomes bytes [0, 5) and
// yields "Café".
std::string MemoryDocument::text_between(std::int64_t start, std::int64_t end) const {
  const auto from = text::byte_offset_of_utf16(text_, static_cast<std::size_t>(start));
  const auto to = text::byte_offset_of_utf16(text_, static_cast<std::size_t>(end));
  return text_.substr(from, to - from);
}

// Matches by pointer identity; a state that is not on the document leaves it unchanged.
void MemoryDocument::remove(const TagState* tag) {
  std::erase_if(tags_, [&](const auto& t) { return t.get() == tag; });
}

std::int64_t MemoryDocument::length() const { return static_cast<std::int64_t>(text::utf16_length(text_)); }

// The range gets a fresh state with no name, so it follows no tag; SetRange then does the
// clamping.
word::RangePtr MemoryDocument::range(std::int64_t start, std::int64_t end) {
  auto span = std::make_shared<TagState>();
  auto range = std::make_shared<MemoryRange>(shared_from_this(), span);
  range->SetRange(start, end);
  return range;
}

// Returns only the first occurrence, whether tagged or not, unlike add_tag.
std::optional<std::pair<std::int64_t, std::int64_t>> MemoryDocument::find(const std::string& text) const {
  const auto at = text_.find(text);
  if (at == std::string::npos) return std::nullopt;
  const auto start = static_cast<std::int64_t>(text::utf16_offset_of_byte(text_, at));
  return std::pair{start, start + static_cast<std::int64_t>(text::utf16_length(text))};
}

// Each call builds a new range from the stored span, so moving that range with SetRange never
// moves the selection.
word::RangePtr MemorySelection::Range() {
  if (!document_)
    throw automation::AutomationError(automation::errors::kFail, "Word", "The selection is not in a document.");
  return document_->range(start_, end_);
}

void MemorySelection::select(std::int64_t start, std::int64_t end) {
  // With no document the length is 0, so every span clamps to [0, 0).
  const std::int64_t length = document_ ? document_->length() : 0;
  start_ = std::clamp<std::int64_t>(start, 0, length);
  end_ = std::clamp<std::int64_t>(end, start_, length);
}

bool MemorySelection::select_text(const std::string& text) {
  // A missing document and an absent text both end in false and leave start_ and end_ as they
  // were.
  const auto span = document_ ? document_->find(text) : std::nullopt;
  if (!span) return false;
  select(span->first, span->second);
  return true;
}

void MemoryTemplate::Save() {
  // Every call counts, even when the menu bar has not changed since the last save.
  ++saves_;
  saved_.clear();
  // Temporary controls are not part of the customizations.
  const auto keep = [](auto&& self, const std::vector<MenuControl>& controls) -> std::vector<MenuControl> {
    std::vector<MenuControl> kept;
    for (const auto& c : controls) {
      // A generic lambda cannot name itself, so it is handed itself as self to recurse into
      // pop-ups; a temporary pop-up is dropped with everything under it, and a kept pop-up keeps
      // only its non-temporary children.
      if (c.temporary) continue;
      auto copy = c;
      copy.controls = self(self, c.controls);
      kept.push_back(std::move(copy));
    }
    return kept;
  };
  // Reads the menu bar as it stands now through the shared command bars, so later changes show in
  // saved_ only after the next Save.
  saved_ = keep(keep, bars_->menu_bar());
}

void MemoryApplication::quit() {
  // Walks a copy, because a sink whose Quit calls Advise would grow sinks_ during the walk; sinks
  // already destroyed fail lock and are skipped.
  const auto sinks = sinks_;
  for (const auto& weak : sinks)
    if (const auto sink = weak.lock()) sink->Quit();
  // Temporary controls go only after every sink has heard Quit, so they still exist while sinks
  // handle it.
  command_bars_->end_session();
  // With the sinks cleared, a second quit notifies no one.
  sinks_.clear();
}

}  // namespace dovetrace::hosts::memory
