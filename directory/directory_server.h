#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "directory/directory_service.h"

// The directory on HTTP: the service description on GET and the SOAP endpoint on POST, at
// /WebServices/DirectoryAssistance2.asmx and /WebServices/DirectoryAssistance.asmx (any query,
// "?wsdl" included). It also stands in for the maker's web site's version document, so the add-in's
// update check can be seen to find an update or none, and it serves the results viewer's three
// advertisement pages (/Medium_RectAd.htm, /TestAd.htm, /BannerAd.htm). It is the map service as well:
// a map page for an address at <any folder>/kevmap, naming a street plan picture at /mqmapgend on
// this server (set MapServiceURL to the server's address and a folder, MapPictureServerURL to the
// server's address). Listens on a loopback address only, and answers only requests whose path starts
// with its secret (see owner_gate.h): every address above is below url().
namespace dovetrace::directory {

struct DirectoryServerSettings {
  // The sample listings, created when missing; left out when empty. Asked first, before `sources`.
  std::filesystem::path database{};
  // Further sources, as open_source reads them. One that cannot be opened (a password file this user
  // lacks, a line written wrong) is logged and left out, so that the others still answer; only when no
  // source at all is left does the start fail.
  std::vector<std::string> sources{};
  // Further sources, one a line (see configuration.h), after `sources`: read at the start and again
  // when the file changes, looked at no more often than `configuration_check`. Its sources are always
  // left out when they cannot be opened; those of unchanged lines stay open across a change.
  std::filesystem::path configuration{};
  std::chrono::milliseconds configuration_check{1000};
  SourceOptions source_options{};
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port, see port()
  std::string secret{};    // what every request's path starts with; "" makes a new one
  unsigned workers = 4;
  DirectoryOptions options{};
  // What the maker's version document (/dovetrace/DovetraceVersion.xml) publishes as the newest version.
  std::string newest_version = "1.0";
};

class DirectoryServer {
 public:
  // Opens the sources (creating the sample database if needed) and starts listening. Throws
  // std::invalid_argument for an address outside 127.0.0.0/8, and std::runtime_error when no source
  // could be opened or the port cannot be used.
  explicit DirectoryServer(DirectoryServerSettings settings);
  ~DirectoryServer();
  DirectoryServer(const DirectoryServer&) = delete;
  DirectoryServer& operator=(const DirectoryServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // "http://127.0.0.1:PORT/SECRET/": only the user who started the directory may know it.
  [[nodiscard]] std::string url() const;
  // The description's address for the viewer's or the smart tags' name.
  [[nodiscard]] std::string wsdl_url(bool viewer_path = false) const;

  // How long since the last request (or the start).
  [[nodiscard]] std::chrono::steady_clock::duration idle_for() const;

  // Cuts slow answers and searches still waiting on a source short, and stops; safe to call twice.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dovetrace::directory
