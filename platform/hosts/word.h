#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
  // Moves this range (not the text or the tags it was taken from) to [Start, End).
  virtual void SetRange(std::int64_t Start, std::int64_t End) = 0;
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
  // Puts a smart tag of type `Name` over `Range` of the document (no properties) and returns it.
  virtual SmartTagPtr Add(const std::string& Name, const RangePtr& Range) = 0;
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
  // A new range over the selected text on each call; moving it does not move the selection.
  [[nodiscard]] virtual RangePtr Range() = 0;
};
using SelectionPtr = std::shared_ptr<Selection>;

// The application's cursor (System.Cursor).
enum class Cursor { Wait = 0, Normal = 2 };

// --- Command bars: the menus and toolbars, with the members the add-in's menu uses. ---------------

// Raised by a command bar collection for a position or name it does not hold.
inline constexpr std::int32_t kSubscriptOutOfRange = 9;

enum class MsoControlType : std::int32_t { msoControlButton = 1, msoControlPopup = 10 };
enum class MsoBarPosition : std::int32_t { msoBarLeft = 0, msoBarTop = 1, msoBarRight = 2, msoBarBottom = 3 };
// Button styles; 3 shows the icon and the caption.
inline constexpr std::int32_t msoButtonIconAndCaption = 3;

class CommandBarControl;
class CommandBarControls;
using CommandBarControlPtr = std::shared_ptr<CommandBarControl>;
using CommandBarControlsPtr = std::shared_ptr<CommandBarControls>;

// Receives the Click event of command-bar buttons. The host raises it on every sink whose advised
// button carries the same Tag as the button clicked, so one sink serves a family of buttons.
class CommandBarButtonEvents {
 public:
  virtual ~CommandBarButtonEvents() = default;
  virtual void Click(const CommandBarControlPtr& Ctrl, bool& CancelDefault) = 0;
};

class CommandBarControl {
 public:
  virtual ~CommandBarControl() = default;
  [[nodiscard]] virtual MsoControlType Type() = 0;
  // 1-based position among its container's controls, hidden ones included.
  [[nodiscard]] virtual std::int32_t Index() = 0;
  [[nodiscard]] virtual std::string Caption() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  [[nodiscard]] virtual std::string Tag() = 0;
  virtual void SetTag(const std::string& tag) = 0;
  [[nodiscard]] virtual bool Visible() = 0;
  virtual void SetVisible(bool visible) = 0;
  [[nodiscard]] virtual std::int32_t Style() = 0;
  virtual void SetStyle(std::int32_t style) = 0;
  [[nodiscard]] virtual std::string OnAction() = 0;
  virtual void SetOnAction(const std::string& action) = 0;
  [[nodiscard]] virtual bool BeginGroup() = 0;
  virtual void SetBeginGroup(bool begin_group) = 0;
  // A pop-up's own controls.
  [[nodiscard]] virtual CommandBarControlsPtr Controls() = 0;
  // Moves the control in its container so that it stands before the control now at position
  // `Before` (Count + 1: to the end).
  virtual void Move(std::int32_t Before) = 0;
  virtual void Delete() = 0;
  // Clicks the control as the user does.
  virtual void Execute() = 0;
  // Click events of this button, and of every button with the same Tag, go to `sink` while it lives.
  virtual void Advise(std::weak_ptr<CommandBarButtonEvents> sink) = 0;
};

class CommandBarControls {
 public:
  virtual ~CommandBarControls() = default;
  [[nodiscard]] virtual std::int32_t Count() = 0;
  // 1-based.
  [[nodiscard]] virtual CommandBarControlPtr Item(std::int32_t Index) = 0;
  // A new control before position `Before` (at the end when left out); `Id` and `Parameter` name a
  // built-in command, which none of the system's controls are. Temporary controls end with the session.
  virtual CommandBarControlPtr Add(MsoControlType Type, std::optional<std::int32_t> Id = std::nullopt,
                                   std::optional<std::string> Parameter = std::nullopt,
                                   std::optional<std::int32_t> Before = std::nullopt, bool Temporary = false) = 0;
};

class CommandBar {
 public:
  virtual ~CommandBar() = default;
  [[nodiscard]] virtual std::string Name() = 0;
  [[nodiscard]] virtual CommandBarControlsPtr Controls() = 0;
  // The first of the bar's own controls with that Tag; null when there is none.
  [[nodiscard]] virtual CommandBarControlPtr FindControl(const std::string& Tag) = 0;
};
using CommandBarPtr = std::shared_ptr<CommandBar>;

class CommandBars {
 public:
  virtual ~CommandBars() = default;
  [[nodiscard]] virtual std::int32_t Count() = 0;
  // By 1-based position.
  [[nodiscard]] virtual CommandBarPtr Item(std::int32_t Index) = 0;
  // By name; kSubscriptOutOfRange when there is no such bar.
  [[nodiscard]] virtual CommandBarPtr Item(const std::string& Name) = 0;
  virtual CommandBarPtr Add(const std::string& Name, MsoBarPosition Position, bool MenuBar, bool Temporary) = 0;
  [[nodiscard]] virtual CommandBarPtr ActiveMenuBar() = 0;
};
using CommandBarsPtr = std::shared_ptr<CommandBars>;

class Template {
 public:
  virtual ~Template() = default;
  // Saves the template with the user's customizations (the command bars among them), without asking.
  virtual void Save() = 0;
};
using TemplatePtr = std::shared_ptr<Template>;

// Receives the application's events while it lives.
class ApplicationEvents {
 public:
  virtual ~ApplicationEvents() = default;
  virtual void Quit() = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  [[nodiscard]] virtual std::string Name() = 0;
  [[nodiscard]] virtual DocumentPtr ActiveDocument() = 0;
  [[nodiscard]] virtual SelectionPtr Selection() = 0;
  virtual void SetSystemCursor(word::Cursor cursor) = 0;
  // "9.0", "10.0", "11.0", ...
  [[nodiscard]] virtual std::string Version() = 0;
  [[nodiscard]] virtual bool Visible() = 0;
  virtual void SetVisible(bool visible) = 0;
  [[nodiscard]] virtual CommandBarsPtr CommandBars() = 0;
  [[nodiscard]] virtual TemplatePtr NormalTemplate() = 0;
  virtual void Advise(std::weak_ptr<ApplicationEvents> sink) = 0;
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
