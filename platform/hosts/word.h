#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dovetrace::hosts::word {

// What the components use of the word processor's object model. Members carry the host's own
// names. A member of a collection that does not exist raises AutomationError with kMemberMissing.
inline constexpr std::int32_t kMemberMissing = 5941;

class SmartTag;
class SmartTags;
using SmartTagPtr = std::shared_ptr<SmartTag>;
using SmartTagsPtr = std::shared_ptr<SmartTags>;

// A span of the document; Start and End count UTF-16 code units from 0, End exclusive.
class Range {
 public:
  virtual ~Range() = default;
  [[nodiscard]] virtual std::string Text() = 0;
  [[nodiscard]] virtual std::int64_t Start() = 0;
  [[nodiscard]] virtual std::int64_t End() = 0;
  // The smart tags that lie inside this range, in document order.
  [[nodiscard]] virtual SmartTagsPtr SmartTags() = 0;
};
using RangePtr = std::shared_ptr<Range>;

class SmartTag {
 public:
  virtual ~SmartTag() = default;
  [[nodiscard]] virtual std::string Name() = 0;
  [[nodiscard]] virtual RangePtr Range() = 0;
  virtual void Delete() = 0;
};

class SmartTags {
 public:
  virtual ~SmartTags() = default;
  [[nodiscard]] virtual std::int32_t Count() = 0;
  // 1-based.
  [[nodiscard]] virtual SmartTagPtr Item(std::int32_t index) = 0;
  [[nodiscard]] virtual SmartTagsPtr SmartTagsByType(const std::string& urn) = 0;
};

class Document {
 public:
  virtual ~Document() = default;
  [[nodiscard]] virtual SmartTagsPtr SmartTags() = 0;
};
using DocumentPtr = std::shared_ptr<Document>;

class InlineShapes {
 public:
  virtual ~InlineShapes() = default;
  // Inserts the picture at FileName (a path or a web address) at the selection.
  virtual void AddPicture(const std::string& FileName, bool LinkToFile, bool SaveWithDocument) = 0;
};

// Where typed text goes: the user's current selection.
class Selection {
 public:
  virtual ~Selection() = default;
  virtual void TypeText(const std::string& text) = 0;
  virtual void TypeParagraph() = 0;
  [[nodiscard]] virtual std::shared_ptr<word::InlineShapes> InlineShapes() = 0;
};
using SelectionPtr = std::shared_ptr<Selection>;

// The application's cursor (System.Cursor).
enum class Cursor { Wait = 0, Normal = 2 };

class Application {
 public:
  virtual ~Application() = default;
  [[nodiscard]] virtual std::string Name() = 0;
  [[nodiscard]] virtual DocumentPtr ActiveDocument() = 0;
  [[nodiscard]] virtual SelectionPtr Selection() = 0;
  virtual void SetSystemCursor(word::Cursor cursor) = 0;
};
using ApplicationPtr = std::shared_ptr<Application>;

// Every tag of a collection in collection order, read through Count and Item as a host would.
std::vector<SmartTagPtr> items(SmartTags& tags);

}  // namespace dovetrace::hosts::word

namespace dovetrace::hosts::word {

// The word processor's application-global object, as the smart tag and viewer components keep it.
// Null until a host installs one.
[[nodiscard]] ApplicationPtr global_application();
void install_global_application(ApplicationPtr application);

}  // namespace dovetrace::hosts::word
