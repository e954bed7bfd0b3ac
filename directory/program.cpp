#include "directory/program.h"

#include <fmt/format.h>
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "directory/directory_server.h"

namespace dovetrace::directory {

namespace {

constexpr std::string_view kUsage =
    R"(Usage: dovetrace-directory [--listen 127.0.0.1:PORT] [--db FILE] [--slow-seconds N] [--newest-version VERSION]
   or: dovetrace-directory --help | --version

Serves invented directory listings over SOAP on a loopback address, with the service description
at /WebServices/DirectoryAssistance2.asmx?wsdl (and DirectoryAssistance.asmx?wsdl).

  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:0); port 0 picks a free port
  --db FILE              the SQLite file of listings, created with sample listings when missing
                         (default $XDG_DATA_HOME/quorvel/sample-directory.sqlite)
  --slow-seconds N       how long the "Slow" input delays its answer (default 60)
  --newest-version V     the version that /dovetrace/DovetraceVersion.xml publishes, standing in
                         for the maker's web site in the add-in's update check (default 1.0)

The first line on standard output is "listening on http://ADDRESS:PORT/". SIGTERM or SIGINT stops it.
)";

struct UsageError {
  std::string message;
};

std::filesystem::path default_database() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base = data_home && *data_home ? std::filesystem::path(data_home)
                                                       : std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : ".") / ".local/share";
  return base / "quorvel" / "sample-directory.sqlite";
}

template <class Number>
Number number(std::string_view text, std::string_view option) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError{fmt::format("{} needs a number, not \"{}\"", option, text)};
  return value;
}

DirectoryServerSettings parse(const std::vector<std::string>& words) {
  DirectoryServerSettings settings;
  settings.database = default_database();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= words.size()) throw UsageError{fmt::format("{} needs a value", word)};
      return words[++i];
    };
    if (word == "--listen") {
      const std::string& listen = value();
      const auto colon = listen.rfind(':');
      if (colon == std::string::npos) throw UsageError{"--listen needs ADDRESS:PORT"};
      settings.address = listen.substr(0, colon);
      settings.port = number<std::uint16_t>(std::string_view(listen).substr(colon + 1), "--listen");
    } else if (word == "--db") {
      settings.database = value();
    } else if (word == "--slow-seconds") {
      settings.options.slow_delay = std::chrono::seconds(number<unsigned>(value(), word));
    } else if (word == "--newest-version") {
      settings.newest_version = value();
    } else {
      throw UsageError{fmt::format("unknown argument \"{}\"", word)};
    }
  }
  return settings;
}

}  // namespace

int run_program(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  try {
    auto settings = parse(words);
    if (settings.database.has_parent_path()) std::filesystem::create_directories(settings.database.parent_path());

    // Blocked before the server's threads start, so they inherit the mask and only sigwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    DirectoryServer server(std::move(settings));
    out << "listening on " << server.url() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    return 0;
  } catch (const UsageError& e) {
    err << "dovetrace-directory: " << e.message << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "dovetrace-directory: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace dovetrace::directory
