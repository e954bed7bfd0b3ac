/*
 * Starts a private office for tests and connects to it over a named pipe. The constructor installs
 * the extension package with unopkg into a profile and shared extension folder under the test's
 * folder. It then starts soffice listening on a pipe named after this process, and retries
 * resolving the remote context until it answers, the office exits or a minute passes. stop asks
 * the desktop to terminate, waits, and kills the process if needed; the destructor calls it.
 * new_document and controller_of give tests a filled Writer document and its controller.
 */
#include "writer/tests/office_process.h"

#include <unistd.h>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/XText.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/hosts/writer/uno_strings.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_dir.h"

namespace dovetrace::writer::testing {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using hosts::writer::ustr;

std::string file_url(const std::filesystem::path& path) { return "file://" + std::filesystem::absolute(path).string(); }

// Our end of the bridge: the office's type libraries, nothing started.
Reference<css::uno::XComponentContext> local_context() {
  // The local context is made once per test process. setenv's last argument 0 keeps a
  // URE_BOOTSTRAP that is already set.
  static const Reference<css::uno::XComponentContext> context = [] {
    ::setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:/usr/lib/libreoffice/program/fundamentalrc", 0);
    return cppu::defaultBootstrap_InitialComponentContext();
  }();
  return context;
}

// Its wait status when it ended within `within`.
std::optional<int> exited(launcher::Child& office, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  // The process is checked at least once, even for a zero wait, then every 50 ms until the
  // deadline.
  do {
    if (const auto status = office.try_wait()) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

}  // namespace

OfficeProcess::OfficeProcess(const std::string& soffice, const std::filesystem::path& package,
                             const std::filesystem::path& folder,
                             const std::map<std::string, std::string>& environment,
                             const std::vector<std::string>& bootstrap, bool headless) {
  // The pipe name carries this process's id, so test processes running side by side each reach
  // their own office.
  const std::string pipe = "dovetrace-test-" + std::to_string(::getpid());
  // The shared extensions (the only kind root may install) are moved into the test's folder too,
  // so nothing outside it changes.
  const std::vector<std::string> installation = {"-env:UserInstallation=" + file_url(folder / "profile"),
                                                 "-env:UNO_SHARED_PACKAGES=" + file_url(folder / "extensions")};
  std::vector<std::string> add = {"add", "--shared"};
  add.insert(add.end(), installation.begin(), installation.end());
  add.push_back(package.string());
  const auto unopkg = std::filesystem::canonical(soffice).parent_path() / "unopkg";
  // The office leaves folders in the temporary folder behind: they go with the test's.
  const auto temporary = folder / "tmp";
  std::filesystem::create_directories(temporary);
  // An empty package skips installation; the office still starts with the test's own profile and
  // folders.
  if (!package.empty()) {
    // TMPDIR points into the test's folder only while unopkg runs.
    const ::dovetrace::testing::ScopedEnv tmpdir("TMPDIR", temporary.string());
    if (const auto run = ::dovetrace::testing::run_program(unopkg.string(), add); run.status != 0)
      throw std::runtime_error("unopkg could not install " + package.string() + ": " + run.err + run.out);
  }

  launcher::StartPlan plan(soffice, {"--headless", "--invisible", "--norestore", "--nodefault", "--nologo",
                                        installation[0], installation[1],
                                        "--accept=pipe,name=" + pipe + ";urp;StarOffice.ComponentContext"});
  plan.args.insert(plan.args.end(), bootstrap.begin(), bootstrap.end());
  // A visible office drops both flags that hide it; every other argument stays.
  if (!headless)
    std::erase_if(plan.args, [](const std::string& arg) { return arg == "--headless" || arg == "--invisible"; });
  plan.environment.emplace_back("TMPDIR", temporary.string());
  for (const auto& [name, value] : environment) plan.environment.emplace_back(name, value);
  plan.in = launcher::Stream::inherit();
  office_ = launcher::spawn(plan);

  const auto resolver = css::bridge::UnoUrlResolver::create(local_context());
  const auto url = ustr("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext");
  // A cold start of the office takes a few seconds; one that is not there in a minute is not coming.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Each attempt that finds no pipe yet waits up to 200 ms in exited before retrying, and that
  // wait also notices an office that quit.
  while (!context_.is()) {
    try {
      context_.set(resolver->resolve(url), UNO_QUERY_THROW);
    } catch (const css::connection::NoConnectException&) {
      // The office is given up on once the minute has passed or its process has ended.
      if (std::chrono::steady_clock::now() > until || exited(office_, std::chrono::milliseconds(200))) {
        // The office is a launcher and the program it starts: its process group holds both.
        (void)office_.stop(std::chrono::milliseconds(0));
        throw std::runtime_error("the office did not open its pipe " + pipe);
      }
    }
  }
}

OfficeProcess::~OfficeProcess() { stop(); }

int OfficeProcess::stop() {
  // When the child has no process id, stop returns -1 at once.
  if (office_.pid() < 0) return -1;
  try {
    css::frame::Desktop::create(context_)->terminate();
  } catch (const css::uno::Exception&) {
    // The bridge goes down as the office exits.
  }
  // The context is dropped before the wait, so no further bridge call follows the termination
  // request.
  context_.clear();
  // The office gets ten seconds to exit. Otherwise it is stopped at once and the result is -1.
  if (const auto status = exited(office_, std::chrono::seconds(10))) return launcher::exit_code(*status);
  (void)office_.stop(std::chrono::milliseconds(0));
  return -1;
}

Reference<css::text::XTextDocument> OfficeProcess::new_document(const std::string& text) {
  const auto desktop = css::frame::Desktop::create(context_);
  const Reference<css::text::XTextDocument> document(
      desktop->loadComponentFromURL("private:factory/swriter", "_blank", 0, {}), UNO_QUERY_THROW);
  const auto body = document->getText();
  const Reference<css::text::XTextRange> cursor(body->createTextCursor().get());
  std::istringstream lines(text);
  bool first = true;
  // Each line becomes a paragraph: "a\nb" gives two. A trailing newline adds no empty paragraph,
  // because getline yields no empty last line.
  for (std::string line; std::getline(lines, line);) {
    // A paragraph break goes before every line except the first.
    if (!first) body->insertControlCharacter(cursor, css::text::ControlCharacter::PARAGRAPH_BREAK, false);
    first = false;
    body->insertString(cursor, ustr(line), false);
  }
  return document;
}

Reference<css::frame::XController> controller_of(const Reference<css::text::XTextDocument>& document) {
  // Throws when the document is not a model; otherwise it returns the document's current
  // controller.
  return Reference<css::frame::XModel>(document, UNO_QUERY_THROW)->getCurrentController();
}

}  // namespace dovetrace::writer::testing
