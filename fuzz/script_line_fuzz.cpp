// Script lines, as `dovetrace automate` reads them from a user: each line of the input runs as a
// request against the record classes and a small loaded form. Whatever a line holds, it gets one
// answer line and the host goes on. Waits are left out (they end only when their time is up), and
// so are the settings requests, which would fill the settings file across runs.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/forms/form_registry.h"
#include "platform/script_host/script_host.h"
#include "records/record_classes.h"

namespace {

QDialog& test_form() {
  static QDialog* form = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "script_line_fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // never destroyed: the fuzzer ends the process with exit()
    dovetrace::records::register_record_classes();
    auto* dialog = new QDialog;
    auto* field = new QLineEdit(dialog);
    field->setObjectName("txtName");
    dovetrace::forms::FormRegistry::instance().add("frmTest", dialog);
    return dialog;
  }();
  return *form;
}

}  // namespace

// Qt's font set-up leaves fontconfig's caches behind at exit; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)test_form();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find("wait") != std::string_view::npos || input.find("_setting") != std::string_view::npos) return 0;
  std::size_t requests = 0, answers = 0;
  {
    dovetrace::script::ScriptHost host([&](const std::string& line) {
      ++answers;
      if (line.empty() || line.front() != '{' || line.back() != '}') std::abort();
    });
    std::size_t start = 0;
    while (start <= input.size()) {
      const auto end = std::min(input.find('\n', start), input.size());
      const auto line = input.substr(start, end - start);
      if (!line.empty()) {
        ++requests;
        host.execute(line);
      }
      start = end + 1;
    }
  }
  if (answers != requests) std::abort();
  return 0;
}
