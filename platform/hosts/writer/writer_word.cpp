/*
 * Implements the word processor's automation object model over Writer's UNO API. Each office call
 * goes through guarded, which turns a raised css::uno::Exception into an AutomationError. Two
 * thread-local slots link the scoped helpers to the application. ScopedController sets which view
 * the application treats as active, and WriterApplication::controller checks it before asking the
 * desktop. ScopedInsert holds the insert state that WriterSelection reads at its first insert to
 * open one undo context and perhaps step past the tag; the scope's destructor closes that context.
 * Smart tag collections raise kMemberMissing, except a WriterRange given a sub-tag reader, which
 * builds its tags in an in-memory copy.
 */
#include "platform/hosts/writer/writer_word.h"

#include <com/sun/star/awt/Pointer.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/awt/SystemPointer.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/graphic/GraphicProvider.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <osl/file.hxx>
#include <rtl/process.h>

#include <algorithm>

#include "platform/automation/error.h"
#include "platform/hosts/memory/memory_word.h"
#include "platform/hosts/writer/uno_strings.h"
#include "platform/text/text_units.h"

namespace dovetrace::hosts::writer {
namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
namespace text = css::text;

// The controller the innermost live ScopedController set for this thread; empty outside any scope,
// so controller() falls back to the desktop.
thread_local ControllerRef t_controller;
// The innermost live ScopedInsert's state on this thread, or null; nested scopes chain through
// their saved previous_ values.
thread_local ScopedInsert::State* t_insert = nullptr;

// A picture that states no resolution is shown at the desktop's usual 96 pixels to the inch.
constexpr sal_Int32 kDefaultDotsPerInch = 96;
// One inch is 25.4 mm, that is 2540 hundredths of a millimetre, the unit of the office's sizes.
constexpr sal_Int32 kHundredthMillimetresPerInch = 2540;

// Our code skips a failed step only for its own errors: what the office raises becomes one.
template <class Call>
auto guarded(Call&& call) -> decltype(call()) {
  // Only the office's exceptions are translated; an AutomationError or any other C++ exception
  // passes through unchanged, and the result type is whatever the lambda returns, including void.
  try {
    return call();
  } catch (const css::uno::Exception& e) {
    throw automation::AutomationError(automation::errors::kFail, "Writer", utf8(e.Message));
  }
}

// Declared noreturn so SmartTags overrides can call it as their only statement without returning a
// value.
[[noreturn]] void member_missing() {
  throw automation::AutomationError(word::kMemberMissing, "Writer",
                                    "Writer does not let smart tags be read or added from outside a recognizer.");
}

// goRight takes a 16-bit count.
void move_right(const Reference<text::XTextCursor>& cursor, std::int64_t count, bool expand) {
  // A count of 70000 moves in steps of 32767, 32767 and 4466. A zero or negative count moves
  // nothing. A failed step (the end of the text) stops the loop, leaving the cursor at the end.
  while (count > 0) {
    const auto step = static_cast<sal_Int16>(std::min<std::int64_t>(count, 0x7fff));
    if (!cursor->goRight(step, expand)) return;
    count -= step;
  }
}

// The offset is the UTF-16 length of the string from the text's start to the position. Each call
// walks from the start, so its cost grows with the offset.
std::int64_t offset_in_text(const TextRangeRef& position) {
  const auto text = position->getText();
  const auto cursor = text->createTextCursorByRange(text->getStart());
  // Expanding (true) selects everything between the text's start and the position.
  cursor->gotoRange(position, true);
  return cursor->getString().getLength();
}

class WriterRange : public word::Range {
 public:
  // `sub_tags` may be empty, in which case SmartTags raises kMemberMissing.
  WriterRange(TextRangeRef range, SubTagReader sub_tags) : range_(std::move(range)), sub_tags_(std::move(sub_tags)) {}

  std::string Text() override {
    return guarded([&] { return utf8(range_->getString()); });
  }
  std::int64_t Start() override {
    return guarded([&] { return offset_in_text(range_->getStart()); });
  }
  std::int64_t End() override {
    return guarded([&] { return offset_in_text(range_->getEnd()); });
  }
  // Counting starts at the text's start. If end is before start, the second move does nothing and
  // the range collapses at start. A start past the text's end stops at the end.
  void SetRange(std::int64_t start, std::int64_t end) override {
    guarded([&] {
      const auto cursor = range_->getText()->createTextCursor();
      cursor->gotoStart(false);
      move_right(cursor, start, false);
      move_right(cursor, end - start, true);
      // From here on the range is the cursor itself, so Text, Start and End report the new span.
      range_ = TextRangeRef(cursor.get());
    });
  }
  // Tags go on a memory copy, so the Writer document is not changed. Part offsets are bytes, but
  // the copy counts UTF-16 units. For "Zoë Smith" with part "Smith" at byte 5, the four-unit
  // prefix gives the range 4 to 9.
  word::SmartTagsPtr SmartTags() override {
    if (!sub_tags_) member_missing();
    // The parts as tags over a copy of the range's text: what tag reading asks of them is their names
    // and texts.
    const std::string tagged = Text();
    const auto copy = memory::MemoryDocument::create(tagged);
    for (const auto& part : sub_tags_(tagged)) {
      const auto start = dovetrace::text::utf16_length(std::string_view(tagged).substr(0, part.offset));
      copy->add_tag_at(part.name, start, start + dovetrace::text::utf16_length(part.text));
    }
    return copy->SmartTags();
  }

 private:
  TextRangeRef range_;
  SubTagReader sub_tags_;
};

class WriterDocument : public word::Document {
 public:
  // A document object never exposes smart tags in Writer.
  word::SmartTagsPtr SmartTags() override { member_missing(); }
};

}  // namespace

// Owned by its ScopedInsert through a unique_ptr; t_insert points at it only while that scope
// lives.
struct ScopedInsert::State {
  TagInsert insert;
  // Set once the first insert has opened the undo action.
  Reference<css::document::XUndoManager> undo;
};

namespace {

// The picture's own size: its pixels at the resolution it states, or at 96 dots to the inch.
css::awt::Size natural_size(const Reference<css::graphic::XGraphic>& graphic) {
  // A picture that states 300 pixels across and no metric size gets (300·2540+48)/96 = 7938
  // hundredths of a millimetre: 7937.5 rounded to nearest. The 64-bit product keeps large pixel
  // counts from overflowing.
  const Reference<css::beans::XPropertySet> described(graphic, UNO_QUERY_THROW);
  css::awt::Size size;
  described->getPropertyValue("Size100thMM") >>= size;
  // If the property is absent or holds no size, both fields stay 0 and the pixel size is used.
  if (size.Width > 0 && size.Height > 0) return size;
  css::awt::Size pixels;
  described->getPropertyValue("SizePixel") >>= pixels;
  const auto measure = [](sal_Int32 count) {
    return static_cast<sal_Int32>((static_cast<std::int64_t>(count) * kHundredthMillimetresPerInch +
                                   kDefaultDotsPerInch / 2) / kDefaultDotsPerInch);
  };
  return {measure(pixels.Width), measure(pixels.Height)};
}

// What is typed goes in at the view cursor, replacing what is selected, and the cursor ends after it.
class WriterSelection : public word::Selection,
                        public word::InlineShapes,
                        public std::enable_shared_from_this<WriterSelection> {
 public:
  // `document` is empty when the view's model is not a text document. Then begin_insert opens no
  // undo action, and AddPicture's query throws, which surfaces as kFail.
  WriterSelection(ContextRef context, Reference<text::XTextDocument> document, Reference<text::XTextViewCursor> cursor)
      : context_(std::move(context)), document_(std::move(document)), cursor_(std::move(cursor)) {}

  // "a\r\nb\nc" inserts "a", a break, "b", a break and "c". "\r\r" gives two breaks, and a
  // trailing line end leaves an empty paragraph after. An empty string inserts nothing but still
  // runs begin_insert.
  void TypeText(const std::string& typed) override {
    guarded([&] {
      // Called before any text, so the first insert can move off the tag and the undo group holds
      // everything typed.
      begin_insert();
      // Line ends in the text (CR LF, CR or LF) are paragraph marks, as in the word processor.
      std::size_t from = 0;
      while (from <= typed.size()) {
        const auto at = std::min(typed.find_first_of("\r\n", from), typed.size());
        if (at > from) insert(typed.substr(from, at - from));
        if (at == typed.size()) break;
        paragraph_break();
        from = at + (typed.compare(at, 2, "\r\n") == 0 ? 2 : 1);
      }
    });
  }
  void TypeParagraph() override {
    guarded([&] {
      begin_insert();
      paragraph_break();
    });
  }
  // Returns this same object, which works because Selection() always creates it through
  // make_shared.
  std::shared_ptr<word::InlineShapes> InlineShapes() override { return shared_from_this(); }
  word::RangePtr Range() override {
    // A new text cursor copies the span, so later moves of the view cursor leave the returned
    // range where it was. No sub-tag reader is passed, so its SmartTags raise kMemberMissing.
    return guarded([&] { return range_of(TextRangeRef(cursor_->getText()->createTextCursorByRange(range()).get())); });
  }

  void AddPicture(const std::string& file_name, bool, bool) override {
    guarded([&] {
      rtl::OUString url = ustr(file_name);
      // A name without "://" is taken as a file system path and turned into a file URL.
      if (file_name.find("://") == std::string::npos) osl::FileBase::getFileURLFromSystemPath(ustr(file_name), url);
      const auto provider = css::graphic::GraphicProvider::create(context_);
      css::uno::Sequence<css::beans::PropertyValue> where(1);
      where[0].Name = "URL";
      where[0].Value <<= url;
      const Reference<css::lang::XMultiServiceFactory> factory(document_, UNO_QUERY_THROW);
      const Reference<css::beans::XPropertySet> picture(factory->createInstance("com.sun.star.text.TextGraphicObject"),
                                                        UNO_QUERY_THROW);
      const auto graphic = provider->queryGraphic(where);
      // The word processor refuses a picture it cannot read; an empty frame would tell nobody why.
      if (!graphic.is())
        throw automation::AutomationError(automation::errors::kFail, "Writer",
                                          "The picture " + file_name + " could not be read.");
      picture->setPropertyValue("Graphic", Any(graphic));
      // Anchored as a character, the picture sits in the line at the cursor and moves with the
      // text around it.
      picture->setPropertyValue("AnchorType", Any(text::TextContentAnchorType_AS_CHARACTER));
      // Without a size the office makes a frame of its own choosing, whatever the picture's shape.
      const auto size = natural_size(graphic);
      picture->setPropertyValue("Width", Any(size.Width));
      picture->setPropertyValue("Height", Any(size.Height));
      // Placed after the picture has been read and sized, so an unreadable picture opens no undo
      // action and leaves the selection where it was.
      begin_insert();
      // Absorbing (true) replaces the selection; collapsing afterwards leaves the cursor just
      // after the picture.
      cursor_->getText()->insertTextContent(range(), Reference<text::XTextContent>(picture, UNO_QUERY_THROW), true);
      cursor_->collapseToEnd();
    });
  }

 private:
  // The view cursor is itself a text range, so inserting at it with absorb set replaces what is
  // selected.
  [[nodiscard]] TextRangeRef range() const { return TextRangeRef(cursor_.get()); }

  // The first insert of the thread's insert opens its undo action and, when the selection lies on
  // the tag, moves it to a new paragraph after the tag.
  void begin_insert() {
    ScopedInsert::State* const state = t_insert;
    // A set undo manager marks that the first insert already ran. Without an undo manager nothing
    // is stored, so each insert checks again and the selection is never moved off the tag.
    if (!state || state->undo.is()) return;
    const Reference<css::document::XUndoManagerSupplier> supplier(document_, UNO_QUERY);
    if (!supplier.is()) return;
    const auto undo = supplier->getUndoManager();
    undo->enterUndoContext(ustr(state->insert.undo_title));
    // Kept so the scope's destructor can leave the context and later inserts return early.
    state->undo = undo;
    if (const auto& tag = state->insert.tag; tag.is() && on_tag(tag)) {
      // Collapses the cursor at the tag's end, then breaks the paragraph, so everything typed
      // starts on a new paragraph below the tag.
      cursor_->gotoRange(tag->getEnd(), false);
      paragraph_break();
    }
  }
  // Whether the selection lies inside or across the tag's range; a collapsed one at either of its
  // ends counts, since a click on the tag may leave it there.
  [[nodiscard]] bool on_tag(const TextRangeRef& tag) const {
    // A text that cannot compare ranges is treated as not holding the tag.
    const Reference<text::XTextRangeCompare> compare(cursor_->getText(), UNO_QUERY);
    if (!compare.is()) return false;
    try {
      // 1 when a starts before b, 0 at the same place, -1 after.
      const auto order = [&](const TextRangeRef& a, const TextRangeRef& b) { return compare->compareRegionStarts(a, b); };
      const auto start = cursor_->getStart(), end = cursor_->getEnd();
      const auto tag_start = tag->getStart(), tag_end = tag->getEnd();
      // For a tag spanning 10 to 15, a collapsed cursor at 10 or 15 counts and one at 16 does not.
      if (cursor_->isCollapsed()) return order(tag_start, start) >= 0 && order(start, tag_end) >= 0;
      // The overlap test is strict: a selection from 5 to 10 only touches a tag from 10 to 15 and
      // does not count.
      return order(start, tag_end) > 0 && order(tag_start, end) > 0;
    } catch (const css::lang::IllegalArgumentException&) {
      return false;  // the selection is in another text than the tag (a frame, a table cell)
    }
  }
  void insert(const std::string& piece) {
    // Collapsing after each piece makes the next piece or break follow it instead of replacing it.
    cursor_->getText()->insertString(range(), ustr(piece), true);
    cursor_->collapseToEnd();
  }
  void paragraph_break() {
    cursor_->getText()->insertControlCharacter(range(), text::ControlCharacter::PARAGRAPH_BREAK, true);
    cursor_->collapseToEnd();
  }

  ContextRef context_;
  Reference<text::XTextDocument> document_;
  Reference<text::XTextViewCursor> cursor_;
};

// Writer keeps the extension's menu in the extension, not in the user's customizations: nothing to save.
class WriterTemplate : public word::Template {
 public:
  void Save() override {}
};

}  // namespace

word::RangePtr range_of(const TextRangeRef& range, SubTagReader sub_tags) {
  // An empty reference yields a null pointer, not a range object.
  if (!range.is()) return nullptr;
  return std::make_shared<WriterRange>(range, std::move(sub_tags));
}

// The outer value is saved and restored on destruction, so nested scopes on one thread must end in
// reverse order.
ScopedController::ScopedController(ControllerRef controller) : previous_(t_controller) {
  t_controller = std::move(controller);
}

ScopedController::~ScopedController() { t_controller = previous_; }

// Member order matters here: state_ is built before controller_, which reads the controller from
// it. On destruction, the body runs before controller_ restores the outer view.
ScopedInsert::ScopedInsert(TagInsert insert)
    : state_(std::make_unique<State>(State{std::move(insert), {}})),
      previous_(t_insert),
      controller_(state_->insert.controller) {
  t_insert = state_.get();
}

ScopedInsert::~ScopedInsert() {
  // The thread's slot is restored first, so nothing begins a new insert on this state while the
  // undo context is being left.
  t_insert = previous_;
  // No insert ran, or the document had no undo manager, so there is no context to leave.
  if (!state_->undo.is()) return;
  try {
    state_->undo->leaveUndoContext();
  } catch (const css::uno::Exception&) {
    // The document went while we inserted: nothing is left to group.
  }
}

// The pointer is valid only while the thread's innermost ScopedInsert lives.
const TagInsert* ScopedInsert::current() { return t_insert ? &t_insert->insert : nullptr; }

WriterApplication::WriterApplication(ContextRef context) : context_(std::move(context)) {}

// The order of choice is: the thread's scoped controller, then the desktop's current frame's
// controller, then the current component's controller, else empty. Without a scope, each call
// creates the desktop service.
ControllerRef WriterApplication::controller() {
  if (t_controller.is()) return t_controller;
  const auto desktop = css::frame::Desktop::create(context_);
  if (const auto frame = desktop->getCurrentFrame(); frame.is() && frame->getController().is())
    return frame->getController();
  const Reference<css::frame::XModel> model(desktop->getCurrentComponent(), UNO_QUERY);
  return model.is() ? model->getCurrentController() : ControllerRef();
}

// A name that is not in the node makes getByName throw, which the callers' guarded reports as
// kFail. A value that is not a string leaves the result empty.
std::string WriterApplication::product_setting(const char* name) {
  const auto provider = css::configuration::theDefaultProvider::get(context_);
  css::uno::Sequence<Any> path(1);
  path[0] <<= css::beans::NamedValue("nodepath", Any(rtl::OUString("/org.openoffice.Setup/Product")));
  const Reference<css::container::XNameAccess> product(
      provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess", path), UNO_QUERY_THROW);
  rtl::OUString value;
  product->getByName(rtl::OUString::createFromAscii(name)) >>= value;
  return utf8(value);
}

std::string WriterApplication::Name() {
  return guarded([&] { return product_setting("ooName") + " Writer"; });
}

std::string WriterApplication::Version() {
  return guarded([&] { return product_setting("ooSetupVersion"); });
}

// The returned document holds no reference to the model; it only signals that a text document is
// in front.
word::DocumentPtr WriterApplication::ActiveDocument() {
  return guarded([&]() -> word::DocumentPtr {
    const auto view = controller();
    if (!view.is()) return nullptr;
    const Reference<text::XTextDocument> document(view->getModel(), UNO_QUERY);
    if (!document.is()) return nullptr;
    return std::make_shared<WriterDocument>();
  });
}

word::SelectionPtr WriterApplication::Selection() {
  return guarded([&]() -> word::SelectionPtr {
    const auto view = controller();
    // An empty controller, or a view without a text view cursor, yields a null selection.
    const Reference<text::XTextViewCursorSupplier> supplier(view, UNO_QUERY);
    if (!supplier.is()) return nullptr;
    const Reference<text::XTextDocument> document(view->getModel(), UNO_QUERY);
    return std::make_shared<WriterSelection>(context_, document, supplier->getViewCursor());
  });
}

void WriterApplication::SetSystemCursor(word::Cursor cursor) {
  guarded([&] {
    const auto view = controller();
    if (!view.is() || !view->getFrame().is()) return;
    const Reference<css::awt::XWindowPeer> peer(view->getFrame()->getContainerWindow(), UNO_QUERY);
    if (!peer.is()) return;
    const auto pointer = css::awt::Pointer::create(context_);
    // Only Wait shows the busy pointer; every other cursor value shows the arrow.
    pointer->setType(cursor == word::Cursor::Wait ? css::awt::SystemPointer::WAIT : css::awt::SystemPointer::ARROW);
    peer->setPointer(pointer);
  });
}

bool WriterApplication::Visible() {
  return guarded([&] {
    const auto view = controller();
    if (!view.is() || !view->getFrame().is()) return false;
    const Reference<css::awt::XWindow2> window(view->getFrame()->getContainerWindow(), UNO_QUERY);
    // False also when there is no view, no frame, or a window without XWindow2.
    return window.is() && window->isVisible();
  });
}

void WriterApplication::SetVisible(bool visible) {
  guarded([&] {
    const auto view = controller();
    if (!view.is() || !view->getFrame().is()) return;
    if (const auto window = view->getFrame()->getContainerWindow(); window.is()) window->setVisible(visible);
  });
}

void WriterApplication::SetInputEnabled(bool enabled) {
  guarded([&] {
    const auto view = controller();
    if (!view.is() || !view->getFrame().is()) return;
    if (const auto window = view->getFrame()->getContainerWindow(); window.is()) window->setEnable(enabled);
  });
}

std::string WriterApplication::FrameWindowHandle() {
  return guarded([&]() -> std::string {
    const auto view = controller();
    if (!view.is() || !view->getFrame().is()) return {};
    const Reference<css::awt::XSystemDependentWindowPeer> peer(view->getFrame()->getContainerWindow(), UNO_QUERY);
    if (!peer.is()) return {};
    // The toolkit answers only a caller that names the office's own process.
    css::uno::Sequence<sal_Int8> process(16);
    // The 16-byte process identifier fills the sequence that the toolkit compares with its own.
    rtl_getGlobalProcessId(reinterpret_cast<sal_uInt8*>(process.getArray()));
    css::awt::SystemDependentXWindow window;
    // An Any that is not an X window, or a zero handle, yields the empty string.
    if (!(peer->getWindowHandle(process, css::lang::SystemDependent::SYSTEM_XWINDOW) >>= window) ||
        window.WindowHandle == 0)
      return {};
    return std::to_string(window.WindowHandle);
  });
}

word::TemplatePtr WriterApplication::NormalTemplate() { return std::make_shared<WriterTemplate>(); }

void WriterApplication::Advise(std::weak_ptr<word::ApplicationEvents> sink) {
  // Duplicates are kept, so a sink advised twice gets Quit twice. Weak pointers leave a sink's
  // lifetime to its owner.
  std::lock_guard lock(sinks_mutex_);
  sinks_.push_back(std::move(sink));
}

void WriterApplication::quit() {
  std::vector<std::weak_ptr<word::ApplicationEvents>> sinks;
  {
    std::lock_guard lock(sinks_mutex_);
    // The list is swapped out under the lock, and Quit is called outside it, so a sink may call
    // Advise again without deadlock. A second quit reaches only sinks advised since.
    sinks.swap(sinks_);
  }
  for (const auto& weak : sinks)
    if (const auto sink = weak.lock()) sink->Quit();
}

}  // namespace dovetrace::hosts::writer
