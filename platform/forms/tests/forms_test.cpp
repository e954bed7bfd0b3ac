/*
 * Tests that automation paths reach Qt widgets on a dialog registered as a form: reading and
 * writing properties, clicks, key presses and numbered errors. One offscreen QApplication serves
 * the whole suite. Each test builds a fresh dialog with named controls and registers it and a
 * child dialog with FormRegistry; TearDown destroys them. Separate tests cover parse_path on
 * literal and malformed input, and the registry's case-insensitive lookup and its forgetting of
 * destroyed forms.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "platform/automation/error.h"
#include "platform/forms/control_object.h"
#include "platform/forms/form_registry.h"
#include "platform/forms/resolve.h"
#include "platform/forms/scriptable.h"

namespace dovetrace::forms {
namespace {

using automation::AutomationError;
using automation::Variant;

// Drops digits, as a name field's key filter does: shows that KeyPress goes through event filters.
class NoDigits : public QObject {
 public:
  using QObject::QObject;
  // Returning true consumes a key press whose text starts with a digit, so the field never sees
  // it. Every other event passes through.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const QString text = static_cast<QKeyEvent*>(event)->text();
    return !text.isEmpty() && text[0].isDigit();
  }
};

// A control with members of its own, handing the rest to the generic ones.
class CountingButton : public QPushButton, public Scriptable {
 public:
  using QPushButton::QPushButton;
  // Presses comes from the button's own counter. Every other member falls back to ControlObject,
  // which is why Caption still answers.
  automation::ObjectPtr automation_object() override {
    class Object : public ControlObject {
     public:
      using ControlObject::ControlObject;
      Variant invoke(std::string_view member, automation::CallKind kind, std::span<Variant> args) override {
        if (member == "Presses") return static_cast<std::int32_t>(static_cast<CountingButton*>(target())->presses);
        return ControlObject::invoke(member, kind, args);
      }
    };
    return std::make_shared<Object>(this);
  }
  int presses = 0;
};

class FormsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Forces the offscreen platform unless one is already chosen, so the tests run without a
    // display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps referring to argc and argv for its lifetime. The
    // static app then lives for the whole run.
    static int argc = 1;
    static char name[] = "forms_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }

  void SetUp() override {
    form_ = std::make_unique<QDialog>();
    form_->setWindowTitle("Test Form");
    form_->resize(400, 300);
    auto* name = new QLineEdit(form_.get());
    name->setObjectName("txtFirstName");
    // This pixel geometry is what the read test expects as 150, 300, 1500 and 315 twips.
    name->setGeometry(10, 20, 100, 21);
    name->setToolTip("First name");
    // The filter is parented to the field, so it is deleted with it.
    name->installEventFilter(new NoDigits(name));
    auto* states = new QComboBox(form_.get());
    states->setObjectName("cboState");
    states->addItems({"All States", "Texas - TX", "Quebec - QC"});
    auto* business = new QCheckBox("&Business", form_.get());
    business->setObjectName("chkBusiness");
    // Tag is stored as a dynamic Qt property, and frmTest.chkBusiness.Tag reads it back as "kind".
    business->setProperty("Tag", "kind");
    auto* progress = new QProgressBar(form_.get());
    progress->setObjectName("prbSearch");
    progress->setValue(40);
    // Hidden explicitly so its Visible reads false, while the never-hidden controls read true even
    // though the form is not shown.
    progress->hide();
    auto* label = new QLabel("Last name:", form_.get());
    label->setObjectName("lblLastName");
    button_ = new CountingButton("&Search", form_.get());
    button_->setObjectName("cmdSearch");
    // Counts clicks so that a Click through a path can be checked, and so Presses has something to
    // report.
    QObject::connect(button_, &QPushButton::clicked, [this] { ++button_->presses; });
    auto* menu = new QMenu("&Search", form_.get());
    menu->setObjectName("mnuSearchTop");
    for (int i = 0; i < 2; ++i) {
      auto* entry = menu->addAction(QString("Entry %1").arg(i));
      // The index sits in the object name, and paths reach the entry as frmTest.mnuSearch(0);
      // Index reads the number back.
      entry->setObjectName(QString("mnuSearch(%1)").arg(i));
      // Only the second entry is checkable; it is the one whose Checked the write test sets.
      entry->setCheckable(i == 1);
      QObject::connect(entry, &QAction::triggered, [this, i] { triggered_.push_back(i); });
    }
    // The first entry is disabled so its Enabled reads false.
    menu->actions()[0]->setEnabled(false);
    // A second loaded form parented to the first: its controls are its own.
    auto* child = new QDialog(form_.get());
    auto* hidden = new QLineEdit(child);
    hidden->setObjectName("txtOther");
    // The name stays findable until the dialog is destroyed, which the unloaded-form case depends
    // on.
    FormRegistry::instance().add("frmTest", form_.get());
    // The child dialog's txtOther must not be reachable through frmTest, as the "another form's
    // control" case checks.
    FormRegistry::instance().add("frmChild", child);
  }
  // Destroying the dialog also destroys its controls and the child dialog, which unloads both
  // forms.
  void TearDown() override { form_.reset(); }

  std::unique_ptr<QDialog> form_;
  CountingButton* button_ = nullptr;
  std::vector<int> triggered_;
};

// Fails when act raises nothing; otherwise checks the error number and that the description
// contains `says`. Other exception types propagate.
void expect_error(const std::function<void()>& act, std::int32_t number, std::string_view says, const char* name) {
  try {
    act();
    ADD_FAILURE() << name << ": no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), number) << name << ": " << e.description();
    EXPECT_NE(e.description().find(says), std::string::npos) << name << ": " << e.description();
  }
}

TEST_F(FormsTest, PropertiesReadThroughPaths) {
  struct Case {
    const char* path;
    Variant expected;
  };
  const Case cases[] = {
      {"frmTest.Caption", "Test Form"},
      {"FRMTEST.txtfirstname.Left", 150},  // letter case ignored; 10 pixels are 150 twips
      {"frmTest.txtFirstName.Top", 300},
      {"frmTest.txtFirstName.Width", 1500},
      {"frmTest.txtFirstName.Height", 315},
      {"frmTest.txtFirstName.Visible", true},  // its own flag, while the form is not shown
      {"frmTest.txtFirstName.Enabled", true},
      {"frmTest.txtFirstName.ToolTipText", "First name"},
      {"frmTest.txtFirstName.Text", ""},
      {"frmTest.prbSearch.Visible", false},
      {"frmTest.prbSearch.Value", 40},
      {"frmTest.cboState.Text", "All States"},
      {"frmTest.cboState.ListCount", 3},
      {"frmTest.cboState.List(2)", "Quebec - QC"},
      {"frmTest.chkBusiness.Caption", "&Business"},
      {"frmTest.chkBusiness.Value", 0},
      {"frmTest.chkBusiness.Tag", "kind"},
      {"frmTest.lblLastName.Caption", "Last name:"},
      {"frmTest.mnuSearch(0).Caption", "Entry 0"},
      {"frmTest.mnuSearch(0).Enabled", false},
      {"frmTest.mnuSearch(1).Index", 1},
      {"frmTest.Controls(\"cmdSearch\").Name", "cmdSearch"},
      {"frmTest.cmdSearch.Presses", 0},  // the control's own member
      {"frmTest.cmdSearch.Caption", "&Search"},  // and the generic ones behind it
  };
  // Errors are caught per case, so one failing path does not stop the rest.
  for (const auto& c : cases) {
    try {
      // The second resolve, for printing, runs only when the comparison fails.
      EXPECT_EQ(resolve(c.path), c.expected) << c.path << " gave " << resolve(c.path).to_string();
    } catch (const AutomationError& e) {
      ADD_FAILURE() << c.path << ": " << e.description();
    }
  }
}

TEST_F(FormsTest, PropertiesWrittenThroughPaths) {
  // These writes go through paths, while the checks below read the widgets directly.
  resolve_put("frmTest.txtFirstName.Text", "Ann");
  // 300 twips is 20 pixels, the x checked below.
  resolve_put("frmTest.txtFirstName.Left", 300);
  // The combo text matches an entry regardless of letter case and selects it, here index 2.
  resolve_put("frmTest.cboState.Text", "quebec - qc");
  resolve_put("frmTest.chkBusiness.Value", 1);
  resolve_put("frmTest.mnuSearch(1).Checked", true);
  resolve_put("frmTest.Caption", "Renamed");
  resolve_put("frmTest.prbSearch.Visible", true);
  EXPECT_EQ(form_->findChild<QLineEdit*>("txtFirstName")->text(), "Ann");
  EXPECT_EQ(form_->findChild<QLineEdit*>("txtFirstName")->x(), 20);
  EXPECT_EQ(form_->findChild<QComboBox*>("cboState")->currentIndex(), 2);
  EXPECT_TRUE(form_->findChild<QCheckBox*>("chkBusiness")->isChecked());
  EXPECT_TRUE(form_->findChild<QAction*>("mnuSearch(1)")->isChecked());
  EXPECT_EQ(form_->windowTitle(), "Renamed");
  EXPECT_FALSE(form_->findChild<QProgressBar*>("prbSearch")->isHidden());
}

TEST_F(FormsTest, ActionsReachTheControls) {
  // The button click raises clicked once, and the menu Click triggers entry 1, recorded in
  // triggered_.
  resolve_call("frmTest.cmdSearch.Click");
  resolve_call("frmTest.mnuSearch(1).Click");
  EXPECT_EQ(button_->presses, 1);
  EXPECT_EQ(triggered_, std::vector<int>{1});
  // Key presses go through the field's filter: the digit is dropped, backspace edits.
  for (int key : {int{'A'}, int{'n'}, int{'7'}, int{'x'}, 8, int{'n'}}) resolve_call("frmTest.txtFirstName.KeyPress", {key});
  // Of the keys A, n, 7, x, 8 and n, the filter drops 7 and backspace (8) removes x, leaving
  // "Ann".
  EXPECT_EQ(resolve("frmTest.txtFirstName.Text"), Variant("Ann"));
}

TEST_F(FormsTest, FailuresAnswerWithNumberAndDescription) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::int32_t number;
    const char* says;
  };
  // Each case pairs an action with the error number it must raise and a word its description must
  // contain.
  const Case cases[] = {
      {"no such form", [] { (void)resolve("frmNone.Caption"); }, errors::kObjectGone, "frmNone"},
      {"no such member", [] { (void)resolve("frmTest.txtFirstName.Nodes"); }, errors::kNotSupported, "Nodes"},
      {"text on a button", [] { (void)resolve("frmTest.cmdSearch.Text"); }, errors::kNotSupported, "Text"},
      {"value outside the list", [] { resolve_put("frmTest.cboState.Text", "Narnia"); },
       errors::kInvalidPropertyValue, "Narnia"},
      {"another form's control", [] { (void)resolve("frmTest.txtOther.Text"); }, errors::kNotSupported, "txtOther"},
      {"Controls of a missing name", [] { (void)resolve("frmTest.Controls(\"x\")"); },
       automation::errors::kInvalidArgument, "x"},
      {"key without a key", [] { resolve_call("frmTest.txtFirstName.KeyPress", {200}); },
       automation::errors::kInvalidArgument, "200"},
      {"read-only name", [] { resolve_put("frmTest.txtFirstName.Name", "x"); }, errors::kNotSupported, "Name"},
  };
  for (const auto& c : cases) expect_error(c.act, c.number, c.says, c.name);

  // A control held past its form's end answers "Object required", never touches freed memory.
  auto field = resolve("frmTest.txtFirstName").to_object();
  // The dialog is destroyed while `field` still holds the control's automation object, whose later
  // use must raise kObjectGone.
  form_.reset();
  expect_error([&] { (void)field->get("Text"); }, errors::kObjectGone, "txtFirstName", "unloaded control");
  // Once its dialog is destroyed, frmTest is no longer found.
  expect_error([] { (void)resolve("frmTest"); }, errors::kObjectGone, "frmTest", "unloaded form");
}

TEST(PathTest, ParsesNamesAndLiteralArguments) {
  EXPECT_EQ(parse_path(R"(frmViewer.trvContacts.Nodes("kc:1").Checked)"),
            (std::vector<PathStep>{{"frmViewer", {}}, {"trvContacts", {}}, {"Nodes", {"kc:1"}}, {"Checked", {}}}));
  // Quoted arguments keep their parentheses, dots and escaped quotes, and null becomes an empty
  // Variant.
  EXPECT_EQ(parse_path(R"p(v.M(1, -2.5, true, null, "a(b).c\")"))p"),
            (std::vector<PathStep>{{"v", {}}, {"M", {1, -2.5, true, Variant(), "a(b).c\")"}}}));
  // 2^32 does not fit int32, so it arrives as a double.
  EXPECT_EQ(parse_path("x.Big(4294967296)").back().args, std::vector<Variant>{4294967296.0});
  EXPECT_EQ(parse_path("mnuSearch( )"), (std::vector<PathStep>{{"mnuSearch", {}}}));

  // Each entry must fail with kInvalidArgument and "Bad path". They cover empty names, stray dots
  // and blanks, unclosed or non-JSON lists, nesting, trailing commas, non-ASCII bytes and a very
  // long run of '['.
  const std::string bad[] = {"", ".a", "a.", "a..b", "a b", "a(", "a(1", "a(1)b", "a(foo)", "a([1])", "a((1))",
                             "a({})", "a(1,)", "a\xc3\xa9", "a(" + std::string(100000, '[')};
  for (const auto& path : bad)
    expect_error([&] { (void)parse_path(path); }, automation::errors::kInvalidArgument, "Bad path",
                 path.substr(0, 20).c_str());
}

TEST(FormRegistryTest, FindsByNameUntilTheFormIsGone) {
  static int argc = 1;
  static char name[] = "forms_test";
  static char* argv[] = {name, nullptr};
  // Creates a QApplication only when none exists, since this test does not use FormsTest's suite
  // setup.
  if (!QApplication::instance()) new QApplication(argc, argv);
  auto& registry = FormRegistry::instance();
  auto a = std::make_unique<QWidget>();
  QWidget b;
  registry.add("frmA", a.get());
  {
    // ScopedForm registers frmB only for this block; after it, frmB is no longer found.
    const ScopedForm scoped("frmB", &b);
    EXPECT_EQ(registry.find("FRMA"), a.get());
    EXPECT_EQ(registry.find("frmb"), &b);
  }
  EXPECT_EQ(registry.find("frmB"), nullptr);
  registry.add("frmA", &b);  // a name loaded again is the new form
  EXPECT_EQ(registry.find("frmA"), &b);
  registry.add("frmA", a.get());
  // Destroying the widget removes its name from both find and names().
  a.reset();
  EXPECT_EQ(registry.find("frmA"), nullptr);
  const auto names = registry.names();
  EXPECT_TRUE(std::find(names.begin(), names.end(), "frmA") == names.end());
}

}  // namespace
}  // namespace dovetrace::forms
