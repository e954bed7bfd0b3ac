#include "platform/net/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/automation/error.h"

namespace dovetrace::net {
namespace {

using automation::AutomationError;

constexpr std::size_t kMaxHeaderBytes = 1u << 20;

// libcurl is loaded on the first exchange, not with the program: with the TLS, authentication and
// directory libraries it brings it is most of a program's start-up, which the commands that never
// go online would pay on every run.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The library the build was made against (libcurl4's file name).
constexpr const char* kCurlLibrary = "libcurl.so.4";

template <class Function>
void bind(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (!function)
    throw AutomationError(automation::errors::kFail, "net", fmt::format("{} lacks {}", kCurlLibrary, name));
}

Curl load_curl() {
  // Kept loaded for the rest of the process, as a library linked in would be.
  void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    throw AutomationError(automation::errors::kFail, "net",
                          fmt::format("The HTTP library could not be loaded: {}", why ? why : kCurlLibrary));
  }
  Curl curl;
  bind(library, curl.global_init, "curl_global_init");
  bind(library, curl.easy_init, "curl_easy_init");
  bind(library, curl.easy_setopt, "curl_easy_setopt");
  bind(library, curl.easy_perform, "curl_easy_perform");
  bind(library, curl.easy_getinfo, "curl_easy_getinfo");
  bind(library, curl.easy_strerror, "curl_easy_strerror");
  bind(library, curl.easy_cleanup, "curl_easy_cleanup");
  bind(library, curl.slist_append, "curl_slist_append");
  bind(library, curl.slist_free_all, "curl_slist_free_all");
  if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw AutomationError(automation::errors::kFail, "net", "The HTTP library could not be initialised");
  }
  return curl;
}

// Loaded and initialised once for the process; a failure is tried again on the next exchange.
const Curl& curl_library() {
  static const Curl curl = load_curl();
  return curl;
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_library().easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_library().slist_free_all(list); }
};

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What the callbacks collect during one exchange.
struct Transfer {
  const HttpOptions& options;
  HttpResponse response;
  std::size_t header_bytes = 0;
  bool body_too_large = false;
  bool headers_too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (transfer.response.body.size() + n > transfer.options.max_body_size) {
    transfer.body_too_large = true;
    return 0;  // anything short of n aborts the transfer
  }
  transfer.response.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  return transfer.options.abandoned->load() ? 1 : 0;  // non-zero ends the transfer
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  transfer.header_bytes += n;
  if (transfer.header_bytes > kMaxHeaderBytes) {
    transfer.headers_too_large = true;
    return 0;
  }
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();  // a new answer begins (after a redirect or "100 Continue")
    return n;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer.response.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return n;
}

template <class T>
void set(CURL* curl, CURLoption option, T value) {
  if (curl_library().easy_setopt(curl, option, value) != CURLE_OK) {
    throw AutomationError(automation::errors::kFail, "net", fmt::format("HTTP option {} is not supported", +option));
  }
}

curl_slist* append_header(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_library().slist_append(list, line.c_str());
  if (!grown) {
    ListDeleter()(list);
    throw std::bad_alloc();
  }
  return grown;
}

std::unique_ptr<curl_slist, ListDeleter> header_list(const HttpHeaders& headers, bool is_post) {
  curl_slist* list = nullptr;
  for (const auto& h : headers) {
    if (h.name.empty() || h.name.find_first_of(":\r\n") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos) {
      ListDeleter()(list);
      throw AutomationError(automation::errors::kInvalidArgument, "net",
                            fmt::format("Invalid HTTP request header \"{}\"", h.name));
    }
    // "Name;" is how an empty value is sent; "Name:" would remove the header instead.
    list = append_header(list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // Some servers never answer "100 Continue"; waiting for it would only add a delay.
  if (is_post) list = append_header(list, "Expect:");
  return std::unique_ptr<curl_slist, ListDeleter>(list);
}

HttpResponse perform(const std::string& url, const std::string_view* post_body, const HttpHeaders& headers,
                     const HttpOptions& options) {
  const Curl& library = curl_library();
  std::unique_ptr<CURL, EasyDeleter> easy(library.easy_init());
  if (!easy) throw AutomationError(automation::errors::kFail, "net", "No HTTP session could be created");
  CURL* curl = easy.get();
  Transfer transfer{options, {}};
  char error_text[CURL_ERROR_SIZE] = "";
  const auto request_headers = header_list(headers, post_body != nullptr);

  set(curl, CURLOPT_URL, url.c_str());
  set(curl, CURLOPT_ERRORBUFFER, error_text);
  set(curl, CURLOPT_NOSIGNAL, 1L);
  set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  set(curl, CURLOPT_MAXREDIRS, options.max_redirects);
  set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  set(curl, CURLOPT_MAXFILESIZE_LARGE,
      static_cast<curl_off_t>(std::min<std::uint64_t>(options.max_body_size, INT64_MAX)));
  set(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding the library can decode
  set(curl, CURLOPT_USERAGENT, "Dovetrace");
  set(curl, CURLOPT_WRITEFUNCTION, on_body);
  set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(curl, CURLOPT_HEADERFUNCTION, on_header);
  set(curl, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(curl, CURLOPT_HTTPHEADER, request_headers.get());
  if (options.abandoned) {
    set(curl, CURLOPT_NOPROGRESS, 0L);
    set(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  }
  if (post_body) {
    set(curl, CURLOPT_POST, 1L);
    set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    set(curl, CURLOPT_POSTFIELDS, post_body->data());
  }

  const CURLcode code = library.easy_perform(curl);
  if (code != CURLE_OK) {
    std::int32_t number = errors::kFacility | static_cast<std::int32_t>(code);
    std::string message = error_text[0] ? error_text : library.easy_strerror(code);
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
      number = errors::kBodyTooLarge;
      message = fmt::format("The answer is larger than {} bytes", options.max_body_size);
    } else if (transfer.headers_too_large) {
      message = "The answer's headers are too large";
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
      number = errors::kAbandoned;
      message = "The exchange was abandoned";
    }
    throw AutomationError(number, "net", fmt::format("{} ({})", message, redact_url(url)));
  }
  library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return {};
}

HttpResponse HttpClient::get(const std::string& url, const HttpOptions& options) const {
  return perform(url, nullptr, {}, options);
}

HttpResponse HttpClient::post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                              const HttpOptions& options) const {
  return perform(url, &body, headers, options);
}

std::string redact_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  const std::size_t authority_begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto authority_end = std::min(url.find_first_of("/?#", authority_begin), url.size());
  const auto at = url.substr(authority_begin, authority_end - authority_begin).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority_begin)) + std::string(url.substr(authority_begin + at + 1));
}

}  // namespace dovetrace::net
