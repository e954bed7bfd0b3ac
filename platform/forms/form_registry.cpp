#include "platform/forms/form_registry.h"

#include <algorithm>

namespace dovetrace::forms {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

FormRegistry& FormRegistry::instance() {
  static FormRegistry registry;
  return registry;
}

void FormRegistry::add(std::string name, QWidget* form) {
  remove(name);
  // Destroyed forms leave a null pointer behind; clearing them here keeps the list as short as the
  // number of forms ever loaded at once.
  std::erase_if(forms_, [](const Entry& e) { return e.form.isNull(); });
  forms_.push_back({std::move(name), form});
}

void FormRegistry::remove(std::string_view name) {
  std::erase_if(forms_, [&](const Entry& e) { return same_name(e.name, name); });
}

QWidget* FormRegistry::find(std::string_view name) const {
  for (const auto& e : forms_)
    if (!e.form.isNull() && same_name(e.name, name)) return e.form.data();
  return nullptr;
}

bool FormRegistry::contains(const QWidget* form) const {
  return form && std::any_of(forms_.begin(), forms_.end(), [&](const Entry& e) { return e.form.data() == form; });
}

std::vector<std::string> FormRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& e : forms_)
    if (!e.form.isNull()) out.push_back(e.name);
  return out;
}

ScopedForm::ScopedForm(std::string name, QWidget* form) : name_(std::move(name)), form_(form) {
  FormRegistry::instance().add(name_, form);
}

ScopedForm::~ScopedForm() {
  // Only our own entry: a later form registered under the same name stays.
  if (FormRegistry::instance().find(name_) == form_.data()) FormRegistry::instance().remove(name_);
}

}  // namespace dovetrace::forms
