#pragma once

#include <sys/types.h>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/launcher/launcher.h"

namespace dovetrace::writer::testing {

// A private Writer for the tests, headless unless asked: its own profile, extensions folder and pipe, with the
// extension package installed as a user installs it, connected over the UNO bridge. Stopped (and
// killed if it will not go) when the object goes.
class OfficeProcess {
 public:
  // `folder` holds the profile and the installed package; `environment` is added to the office's.
  // An empty `package` installs nothing (the extension may come with the office's own, through a
  // bootstrap variable); `bootstrap` adds such variables ("-env:NAME=value") to the office's.
  // Without `headless` the office opens its windows on the environment's DISPLAY.
  // Throws std::runtime_error when the package does not install or the office does not start.
  OfficeProcess(const std::string& soffice, const std::filesystem::path& package, const std::filesystem::path& folder,
                const std::map<std::string, std::string>& environment, const std::vector<std::string>& bootstrap = {},
                bool headless = true);
  ~OfficeProcess();
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  // Asks the office to quit and waits for it: its exit status, -1 when it crashed or had to be killed.
  int stop();

  // The office's component context, over the bridge.
  [[nodiscard]] const css::uno::Reference<css::uno::XComponentContext>& context() const { return context_; }
  // A new Writer document whose paragraphs are the lines of `text`.
  [[nodiscard]] css::uno::Reference<css::text::XTextDocument> new_document(const std::string& text);

 private:
  launcher::Child office_;
  css::uno::Reference<css::uno::XComponentContext> context_;
};

// The controller of a document's view.
[[nodiscard]] css::uno::Reference<css::frame::XController> controller_of(
    const css::uno::Reference<css::text::XTextDocument>& document);

}  // namespace dovetrace::writer::testing
