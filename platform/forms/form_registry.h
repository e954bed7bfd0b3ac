#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

namespace dovetrace::forms {

// The loaded forms of the process, by name ("frmViewer", "frmOptions", ...), so that scripts and
// tests reach a window that the code under test created. A form adds itself when it is loaded and
// drops out when it is destroyed (or removes itself earlier). Use from the UI thread only.
class FormRegistry {
 public:
  static FormRegistry& instance();

  // Adding a name again replaces the earlier form of that name.
  void add(std::string name, QWidget* form);
  void remove(std::string_view name);
  // Letter case is ignored; nullptr when no form of that name is loaded.
  [[nodiscard]] QWidget* find(std::string_view name) const;
  [[nodiscard]] bool contains(const QWidget* form) const;
  // The names of the loaded forms, in the order they were added.
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    QPointer<QWidget> form;
  };
  std::vector<Entry> forms_;
};

// Registers `form` for the lifetime of the object: for windows shown once on the stack.
class ScopedForm {
 public:
  ScopedForm(std::string name, QWidget* form);
  ~ScopedForm();
  ScopedForm(const ScopedForm&) = delete;
  ScopedForm& operator=(const ScopedForm&) = delete;

 private:
  std::string name_;
  QPointer<QWidget> form_;
};

}  // namespace dovetrace::forms
