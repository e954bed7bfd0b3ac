#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QTabWidget;
class QTextEdit;

namespace dovetrace::viewer {

// The options window "frmOptions": the General page (maximum search results, how names show,
// street addresses, update checks, the insert template) and the About page. It reads the settings
// when it loads and writes them only on OK. One instance per process: load() creates it (reading
// the settings) or returns the loaded one; it unloads when it closes. Needs a QApplication.
class OptionsDialog : public QDialog {
 public:
  static constexpr std::string_view kFormName = "frmOptions";
  static constexpr std::string_view kCaption = "Dovetrace Options";
  static constexpr std::string_view kAboutCaption = "About Dovetrace";
  // The fields of the insert template, in the order the list shows them.
  static constexpr std::string_view kFields[] = {"<FullName>", "<Street>", "<City>", "<State>",
                                                 "<Zip>",      "<Country>", "<Phone>"};

  // The loaded dialog, loading it first when there is none.
  static OptionsDialog* load();
  // The loaded dialog, or nullptr.
  static OptionsDialog* loaded();
  // Loads the dialog when needed, shows it modally and returns when it has closed (and unloaded).
  static void show_modal();

  ~OptionsDialog() override;

  // Shows only the About page (the General tab hidden), captioned "About Dovetrace".
  void show_about_only();

  // The buttons' actions: OK saves every control's setting and unloads; Cancel only unloads.
  void OK();
  void Cancel();
  // A double click on the field list: the selected field goes to the clipboard and is pasted into
  // the template at the cursor. Nothing happens without a selected field.
  void paste_selected_field();

 protected:
  void reject() override;  // the close box and Escape count as Cancel

 private:
  OptionsDialog();
  void Form_Load();
  QWidget* general_page();
  QWidget* about_page();

  QTabWidget* tabs_ = nullptr;
  QComboBox* search_results_ = nullptr;
  QRadioButton* last_name_first_ = nullptr;
  QRadioButton* first_name_first_ = nullptr;
  QCheckBox* show_address_ = nullptr;
  QCheckBox* updates_ = nullptr;
  QListWidget* fields_ = nullptr;
  QTextEdit* insert_format_ = nullptr;
  QLabel* product_version_ = nullptr;
};

}  // namespace dovetrace::viewer
