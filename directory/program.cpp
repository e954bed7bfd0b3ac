/*
 * Turns the command-line words into server settings, starts the directory server, and keeps the
 * calling thread waiting until SIGTERM or SIGINT arrives or, with --idle-minutes, until the server
 * has gone unasked for that long. parse reads the words once and throws UsageError for anything it
 * cannot take. run_program catches UsageError apart from other exceptions, so only a mistake in
 * the arguments prints the usage text. The stop signals must be blocked before DirectoryServer is
 * built, so that the server's threads inherit the mask.
 */
#include "directory/program.h"

#include <fmt/format.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "directory/directory_server.h"
#include "directory/owner_gate.h"
#include "platform/registry/hive_store.h"
#include "service/settings/catalogue.h"
#include "service/settings/settings.h"

namespace dovetrace::directory {

namespace {

// Printed alone for a lone --help or -h, and after the message of every UsageError.
constexpr std::string_view kUsage =
    R"(Usage: dovetrace-directory [--listen 127.0.0.1:PORT] [--source SOURCE]... [--db FILE] [--config FILE]
                           [--source-seconds N] [--slow-seconds N] [--newest-version VERSION]
                           [--secret-file FILE]
   or: dovetrace-directory --help | --version

Answers directory look-ups over SOAP on a loopback address, with the service description at
/WebServices/DirectoryAssistance2.asmx?wsdl (and DirectoryAssistance.asmx?wsdl), from one or more
sources, merged; each listing names the sources that hold it. A source that cannot be opened is
logged and left out; the others answer.

  --source SOURCE        a source (repeatable):
                           vcard:DIR                a folder of vCard files (and its collection folders)
                           ldap://HOST[:PORT]/BASE-DN[?OPTIONS]  an LDAP directory, or
                           ldaps://HOST[:PORT]/BASE-DN[?OPTIONS] over TLS; OPTIONS joined by "&":
                             bind=DN  password-file=FILE (mode 0600)  starttls  ca=FILE
                           kestrune+http://HOST:PORT   a kestrune serve
                           sample:FILE              invented listings (created when missing)
  --db FILE              the same as --source sample:FILE
  --config FILE          sources, one a line ("#" starts a comment), taken when no --source or --db
                         is given (default /etc/quorvel/directory.conf); the user's address book
                         (AddressBookDir, default $XDG_DATA_HOME/contacts) is always one of them then;
                         the file is read again when it changes
  --source-seconds N     how long a look-up waits for its sources, all asked at once (default 8)
  --idle-minutes N       stop after N minutes without a request (default: run until stopped)
  --slow-seconds N       how long the "Slow" input delays its answer (default 60)
  --secret-file FILE     keep the secret in FILE (yours, mode 0600; made when missing), so that the
                         address stays the same from one start to the next
  --newest-version V     the version that /dovetrace/DovetraceVersion.xml publishes, standing in
                         for the maker's web site in the add-in's update check (default 1.0)

The first line on standard output is "listening on http://ADDRESS:PORT/SECRET/": every address the
directory answers starts with it, the SECRET (new at every start) included, and any other request is
refused, since every user of the machine can reach the port. Keep it to yourself. SIGTERM or SIGINT
stops it.
)";

// Thrown by the parsing helpers for a mistake in the arguments. It is not a std::exception, so
// run_program's first handler alone takes it, and it exits with 2 rather than 1.
struct UsageError {
  std::string message;
};

// The machine's directory.conf, beside its settings (a test's or a trial's stand-in folder when one
// is set, so those never read the machine's).
std::filesystem::path default_config() { return registry::machine_configuration_folder() / "directory.conf"; }

// The folder the viewer's Add to Address Book writes into.
std::string address_book_folder() {
  // An empty value falls back to the default address-book folder.
  std::string folder = settings::GetSetting(settings::kApplication, "Dovetrace", "AddressBookDir");
  return folder.empty() ? settings::default_address_book_dir() : folder;
}

// Reads the whole of `text` as a Number and names `option` in the error. from_chars must use every
// character and the value must fit the type: "8x" stops early, "70000" overflows std::uint16_t,
// and "-1" is refused for an unsigned type, each giving a UsageError.
template <class Number>
Number number(std::string_view text, std::string_view option) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError{fmt::format("{} needs a number, not \"{}\"", option, text)};
  return value;
}

// Takes the words in order, so a repeated option other than --source or --db keeps its last value.
// --idle-minutes goes into `idle`, outside the settings, because only run_program's wait uses it.
DirectoryServerSettings parse(const std::vector<std::string>& words, std::chrono::minutes& idle) {
  DirectoryServerSettings settings;
  std::filesystem::path config = default_config();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Returns the word after the option and moves i past it, so the loop never reads a value as an
    // option. An option that is the last word is a UsageError.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= words.size()) throw UsageError{fmt::format("{} needs a value", word)};
      return words[++i];
    };
    if (word == "--listen") {
      const std::string& listen = value();
      // The last colon splits address from port, so an address that holds colons keeps them:
      // "::1:8080" gives address "::1" and port 8080.
      const auto colon = listen.rfind(':');
      if (colon == std::string::npos) throw UsageError{"--listen needs ADDRESS:PORT"};
      settings.address = listen.substr(0, colon);
      settings.port = number<std::uint16_t>(std::string_view(listen).substr(colon + 1), "--listen");
    } else if (word == "--db") {
      // --db FILE is stored exactly as --source sample:FILE would be.
      settings.sources.push_back("sample:" + value());
    } else if (word == "--source") {
      settings.sources.push_back(value());
    } else if (word == "--config") {
      config = value();
    } else if (word == "--idle-minutes") {
      idle = std::chrono::minutes(number<unsigned>(value(), word));
    } else if (word == "--source-seconds") {
      settings.source_options.time_limit = std::chrono::seconds(number<unsigned>(value(), word));
    } else if (word == "--slow-seconds") {
      settings.options.slow_delay = std::chrono::seconds(number<unsigned>(value(), word));
    } else if (word == "--secret-file") {
      settings.secret = secret_from_file(value());
    } else if (word == "--newest-version") {
      settings.newest_version = value();
    } else {
      throw UsageError{fmt::format("unknown argument \"{}\"", word)};
    }
  }
  // Only when neither --source nor --db was given: the address book becomes the one source written
  // here, and the configuration path is set. Whenever sources were named on the command line, that
  // path stays unset.
  if (settings.sources.empty()) {
    settings.sources.push_back("vcard:" + address_book_folder());
    settings.configuration = config;
  }
  return settings;
}

}  // namespace

int run_program(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // Help is answered only when it is the single word; --help among other words reaches parse and
  // is an unknown argument.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  try {
    // Zero means no idle limit, so the wait is for a signal alone.
    std::chrono::minutes idle{0};
    auto settings = parse(words, idle);

    // Blocked before the server's threads start, so they inherit the mask and only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Any std::exception thrown while parsing or while building the server ends in the second
    // handler, with exit code 1.
    DirectoryServer server(std::move(settings));
    // std::endl flushes, so a process reading standard output gets the address line as soon as the
    // server is built.
    out << "listening on " << server.url() << std::endl;
    if (idle.count() == 0) {
      int received = 0;
      // Returns once either blocked signal is pending; which one arrived is not used.
      sigwait(&stop_signals, &received);
    } else {
      // Started on demand: it goes when nobody has asked for a while, and the next look-up starts it again.
      const timespec minute{60, 0};
      // sigtimedwait returns -1 when its minute passes with no signal, and the loop goes on while
      // the server has been idle for less than the limit. A signal ends the loop at once. Since
      // the check runs once a minute, with --idle-minutes 10 the server stops at the first check
      // after ten idle minutes, up to a minute late.
      while (sigtimedwait(&stop_signals, nullptr, &minute) < 0 && server.idle_for() < idle) {
      }
    }
    // Reached both after a signal and after idleness; both exit with 0.
    server.stop();
    return 0;
  } catch (const UsageError& e) {
    // The usage text follows the message, so the caller sees which forms are accepted.
    err << "dovetrace-directory: " << e.message << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "dovetrace-directory: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace dovetrace::directory
