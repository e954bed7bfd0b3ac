/*
 * Tests the process-wide Ui: the headless default when nothing is installed, the nesting of
 * ScopedUi, and the FakeUi script and record. It also checks the button sets in display order and
 * the line-end conversion.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/fake_ui.h"

namespace dovetrace::ui {
namespace {

TEST(Ui, HeadlessDefaultWritesTitleAndTextAndAnswersOk) {
  ::testing::internal::CaptureStderr();
  const Button answer = current().message_box("Line one\r\nLine two", "Dovetrace", Icon::Question, Buttons::YesNo);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Dovetrace: Line one\nLine two\n");
  // The answer is Ok even though the set is YesNo, because the headless answer ignores the
  // buttons.
  EXPECT_EQ(answer, Button::Ok);
  current().set_clipboard_text("kept");
  EXPECT_EQ(current().clipboard_text(), "kept");
}

TEST(Ui, ScopedUiInstallsAndRestores) {
  Ui& before = current();
  FakeUi outer;
  {
    // The inner scope restores the outer one, and the outer one restores whatever was there
    // before, so scopes unwind in reverse order.
    ScopedUi scope_outer(outer);
    FakeUi inner;
    {
      ScopedUi scope_inner(inner);
      EXPECT_EQ(&current(), &inner);
    }
    EXPECT_EQ(&current(), &outer);
  }
  EXPECT_EQ(&current(), &before);
}

TEST(FakeUi, RecordsWhatWasShownAndAnswersFromTheQueue) {
  FakeUi fake;
  fake.queue_answer(Button::No);
  EXPECT_EQ(fake.message_box("Save?", "Viewer", Icon::Question, Buttons::YesNoCancel), Button::No);
  EXPECT_EQ(fake.message_box("Done", "Viewer", Icon::Information, Buttons::Ok), Button::Ok);  // queue empty
  const std::vector<ShownMessage> expected{{"Save?", "Viewer", Icon::Question, Buttons::YesNoCancel},
                                           {"Done", "Viewer", Icon::Information, Buttons::Ok}};
  EXPECT_EQ(fake.messages(), expected);

  fake.set_mouse_pointer(MousePointer::Hourglass);
  EXPECT_EQ(fake.mouse_pointer(), MousePointer::Hourglass);
  fake.set_mouse_pointer(MousePointer::Default);
  // Every change is recorded, including the return to Default.
  EXPECT_EQ(fake.pointer_changes(), (std::vector{MousePointer::Hourglass, MousePointer::Default}));

  fake.set_clipboard_text("Anna Berg");
  EXPECT_EQ(fake.clipboard_text(), "Anna Berg");
}

TEST(FakeUi, AnswerThatIsNotAShownButtonIsATestScriptError) {
  FakeUi fake;
  fake.queue_answer(Button::Yes);
  // Yes is not a button of RetryCancel; the message is still recorded before the throw.
  EXPECT_THROW(fake.message_box("Retry?", "Lookup", Icon::Exclamation, Buttons::RetryCancel), std::logic_error);
  EXPECT_EQ(fake.messages().size(), 1u);
}

TEST(Ui, ButtonSetsAndLineEnds) {
  // The order is the left-to-right display order.
  EXPECT_EQ(std::vector(buttons_of(Buttons::AbortRetryIgnore).begin(), buttons_of(Buttons::AbortRetryIgnore).end()),
            (std::vector{Button::Abort, Button::Retry, Button::Ignore}));
  EXPECT_EQ(buttons_of(Buttons::Ok).size(), 1u);
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {.name = "crlf", .text = "a\r\nb", .expected = "a\nb"},
      {.name = "lone cr", .text = "a\rb", .expected = "a\nb"},
      {.name = "double crlf", .text = "a\r\n\r\nb", .expected = "a\n\nb"},
      {.name = "trailing cr", .text = "a\r", .expected = "a\n"},
      {.name = "lf kept", .text = "a\nb", .expected = "a\nb"},
  };
  // A lone CR, even at the very end, becomes LF; CR LF becomes one LF, so a doubled CR LF gives
  // two.
  for (const auto& c : cases) EXPECT_EQ(with_lf_line_ends(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace dovetrace::ui
