/*
 * Loads libcurl on first use through dlopen and calls it only through the table of bound functions
 * that curl_library returns. Each request becomes an Exchange that owns the easy handle, its
 * header list and a Transfer that the write, header and progress callbacks fill. get and post run
 * the exchange on the calling thread and turn its result into an HttpResponse or a thrown
 * AutomationError through finish. get_in_background builds the Exchange on the caller's thread and
 * hands it to one process-wide thread. That thread drives every background exchange through a
 * single multi handle and gives each result to its handler. redact_url strips user information
 * from addresses before they appear in error messages.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/automation/error.h"
#include "platform/text/ascii.h"

namespace dovetrace::net {
namespace {

using automation::AutomationError;

// The cap counts every header line of the exchange, including those of answers before a redirect,
// because header_bytes is never reset; 1 << 20 is 1048576 bytes.
constexpr std::size_t kMaxHeaderBytes = 1u << 20;

// libcurl is loaded on the first exchange, not with the program: with the TLS, authentication and
// directory libraries it brings it is most of a program's start-up, which the commands that never
// go online would pay on every run.
struct Curl {
  // Each field has the exact type of the libcurl function it stands for, so calls through the
  // table check their arguments as direct calls would.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
};

// The library the build was made against (libcurl4's file name).
constexpr const char* kCurlLibrary = "libcurl.so.4";

// dlsym yields a void*, cast here to the field's function-pointer type; a symbol the library lacks
// fails the whole load with its name in the message.
template <class Function>
void bind(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (!function)
    throw AutomationError(automation::errors::kFail, "net", fmt::format("{} lacks {}", kCurlLibrary, name));
}

// RTLD_NOW resolves every symbol at load, so an incomplete library fails here rather than during a
// call; RTLD_LOCAL keeps its symbols out of the global namespace.
Curl load_curl() {
  // Kept loaded for the rest of the process, as a library linked in would be.
  void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror may return null, in which case the message names the library file instead.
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
  bind(library, curl.multi_init, "curl_multi_init");
  bind(library, curl.multi_cleanup, "curl_multi_cleanup");
  bind(library, curl.multi_add_handle, "curl_multi_add_handle");
  bind(library, curl.multi_remove_handle, "curl_multi_remove_handle");
  bind(library, curl.multi_perform, "curl_multi_perform");
  bind(library, curl.multi_info_read, "curl_multi_info_read");
  bind(library, curl.multi_poll, "curl_multi_poll");
  bind(library, curl.multi_wakeup, "curl_multi_wakeup");
  // curl_global_init runs once per successful load, before any handle is made.
  if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw AutomationError(automation::errors::kFail, "net", "The HTTP library could not be initialised");
  }
  return curl;
}

// Loaded and initialised once for the process; a failure is tried again on the next exchange.
const Curl& curl_library() {
  // If load_curl throws, the static is left uninitialised and the next call runs load_curl again;
  // concurrent first calls are serialised by the language's static initialisation.
  static const Curl curl = load_curl();
  return curl;
}

// Cleanup goes through the loaded table; a handle or list exists only after a successful load, so
// curl_library returns at once here.
struct EasyDeleter {
  void operator()(CURL* curl) const { curl_library().easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_library().slist_free_all(list); }
};

// Strips spaces, tabs, CR and LF at both ends; an all-blank view becomes empty, e.g. "
// text/html\r\n" becomes "text/html".
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool iequals(std::string_view a, std::string_view b) { return text::equal_ignoring_ascii_case(a, b); }

// What the callbacks collect during one exchange.
struct Transfer {
  // Refers to the owning Exchange's options_, so the Transfer cannot outlive that Exchange.
  const HttpOptions& options;
  HttpResponse response;
  std::size_t header_bytes = 0;
  bool body_too_large = false;
  bool headers_too_large = false;
};

// Example: with max_body_size 100, a body of 90 bytes and a chunk of 20, 110 exceeds 100, so the
// flag is set and nothing of the chunk is kept.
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

// Installed only when options.abandoned is set, so the pointer is non-null here; a non-zero return
// makes the transfer end with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  return transfer.options.abandoned->load() ? 1 : 0;  // non-zero ends the transfer
}

// Called once per header line, status line and final blank line included; like on_body, a short
// return aborts the transfer, and the flag tells finish why.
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
  // Lines without a colon, such as the blank line that ends the headers, are dropped; the trimmed
  // value loses its trailing CR LF.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer.response.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return n;
}

// The unary plus turns the option enum into its number for the message.
template <class T>
void set(CURL* curl, CURLoption option, T value) {
  if (curl_library().easy_setopt(curl, option, value) != CURLE_OK) {
    throw AutomationError(automation::errors::kFail, "net", fmt::format("HTTP option {} is not supported", +option));
  }
}

// On failure slist_append returns null and leaves the old list unchanged, so the list is freed
// here before throwing.
curl_slist* append_header(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_library().slist_append(list, line.c_str());
  if (!grown) {
    curl_library().slist_free_all(list);
    throw std::bad_alloc();
  }
  return grown;
}

// A name that is empty or holds ':', CR or LF, or a value holding CR or LF, would break the header
// line it is sent as; the list built so far is freed before the error.
std::unique_ptr<curl_slist, ListDeleter> header_list(const HttpHeaders& headers, bool is_post) {
  curl_slist* list = nullptr;
  for (const auto& h : headers) {
    if (h.name.empty() || h.name.find_first_of(":\r\n") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos) {
      curl_library().slist_free_all(list);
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

// One exchange's handle and everything its callbacks and the library refer to while it runs.
class Exchange {
 public:
  // Members are built in declaration order, so options_ exists before transfer_ binds to it; the
  // copy operations are deleted because callbacks hold &transfer_.
  Exchange(std::string url, std::optional<std::string_view> post_body, const HttpHeaders& headers, HttpOptions options)
      : url_(std::move(url)), options_(std::move(options)), transfer_{options_, {}} {
    // easy_ is declared last, so if any later setup step throws, it is cleaned up before the error
    // buffer, header list and transfer it points at.
    easy_.reset(curl_library().easy_init());
    if (!easy_) throw AutomationError(automation::errors::kFail, "net", "No HTTP session could be created");
    request_headers_ = header_list(headers, post_body.has_value());
    CURL* curl = easy_.get();
    set(curl, CURLOPT_URL, url_.c_str());
    set(curl, CURLOPT_ERRORBUFFER, error_text_);
    set(curl, CURLOPT_NOSIGNAL, 1L);
    set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(curl, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
    set(curl, CURLOPT_MAXREDIRS, options_.max_redirects);
    set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    set(curl, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(options_.max_body_size, INT64_MAX)));
    set(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding the library can decode
    set(curl, CURLOPT_USERAGENT, "Dovetrace");
    set(curl, CURLOPT_WRITEFUNCTION, on_body);
    set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&transfer_));
    set(curl, CURLOPT_HEADERFUNCTION, on_header);
    set(curl, CURLOPT_HEADERDATA, static_cast<void*>(&transfer_));
    set(curl, CURLOPT_HTTPHEADER, request_headers_.get());
    // The progress callback is the only way an abandoned exchange is noticed while it runs;
    // NOPROGRESS 0 turns it on.
    if (options_.abandoned) {
      set(curl, CURLOPT_NOPROGRESS, 0L);
      set(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
      set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer_));
    }
    // The length is set explicitly, so the body may contain NUL bytes.
    if (post_body) {
      set(curl, CURLOPT_POST, 1L);
      set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
      set(curl, CURLOPT_POSTFIELDS, post_body->data());
    }
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  [[nodiscard]] CURL* handle() const { return easy_.get(); }

  // The answer of a finished exchange, or the failure it ended with, thrown.
  HttpResponse finish(CURLcode code) {
    // Flags from the callbacks are checked before the code, because an aborted callback and an
    // abandonment both surface as generic failures; size errors from either the callback or
    // libcurl's own file-size limit become kBodyTooLarge.
    if (code != CURLE_OK) {
      std::int32_t number = errors::kFacility | static_cast<std::int32_t>(code);
      std::string message = error_text_[0] ? error_text_ : curl_library().easy_strerror(code);
      if (transfer_.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
        number = errors::kBodyTooLarge;
        message = fmt::format("The answer is larger than {} bytes", options_.max_body_size);
      } else if (transfer_.headers_too_large) {
        message = "The answer's headers are too large";
      } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        number = errors::kAbandoned;
        message = "The exchange was abandoned";
      }
      throw AutomationError(number, "net", fmt::format("{} ({})", message, redact_url(url_)));
    }
    // Only a successful exchange reads the status; the collected response is moved out, so finish
    // is meant to be called once.
    curl_library().easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &transfer_.response.status);
    return std::move(transfer_.response);
  }

 private:
  std::string url_;
  HttpOptions options_;
  Transfer transfer_;
  char error_text_[CURL_ERROR_SIZE] = "";
  std::unique_ptr<curl_slist, ListDeleter> request_headers_;
  std::unique_ptr<CURL, EasyDeleter> easy_;  // last: cleaned up before what it points at
};

// Blocks the calling thread until the exchange ends, fails or times out.
HttpResponse perform(const std::string& url, std::optional<std::string_view> post_body, const HttpHeaders& headers,
                     const HttpOptions& options) {
  Exchange exchange(url, post_body, headers, options);
  return exchange.finish(curl_library().easy_perform(exchange.handle()));
}

// Every background exchange of the process, on one thread that waits on all their sockets at
// once: a server that trickles its answer holds a socket, not a thread. Made on first use, stopped
// with the process (exchanges still running then are dropped unanswered).
class BackgroundExchanges {
 public:
  static BackgroundExchanges& instance() {
    static BackgroundExchanges exchanges;
    return exchanges;
  }

  // Queues under the lock, then wakes multi_poll so the loop takes the job without waiting out its
  // one-second timeout.
  void start(std::unique_ptr<Exchange> exchange, AnswerHandler done) {
    {
      std::lock_guard lock(mutex_);
      queued_.push_back({std::move(exchange), std::move(done)});
    }
    curl_library().multi_wakeup(multi_);
  }

 private:
  struct Job {
    std::unique_ptr<Exchange> exchange;
    AnswerHandler done;
  };

  BackgroundExchanges() {
    curl_library();  // first, so that the library's own exit handlers run after this object's end
    multi_ = curl_library().multi_init();
    if (!multi_) throw AutomationError(automation::errors::kFail, "net", "No HTTP session could be created");
    // The thread starts last, once multi_ is ready for it to use.
    thread_ = std::thread([this] { run(); });
  }
  // Jobs still queued or running are destroyed without their handlers being called.
  ~BackgroundExchanges() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_library().multi_wakeup(multi_);
    thread_.join();
    curl_library().multi_cleanup(multi_);
  }
  BackgroundExchanges(const BackgroundExchanges&) = delete;
  BackgroundExchanges& operator=(const BackgroundExchanges&) = delete;

  // Each pass takes the queued jobs, adds their handles, advances all transfers, delivers finished
  // ones, then waits on the sockets. running owns each Job, keyed by its easy handle, until it is
  // delivered.
  void run() {
    std::map<CURL*, Job> running;
    for (;;) {
      std::vector<Job> fresh;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        fresh.swap(queued_);
      }
      for (auto& job : fresh) {
        CURL* handle = job.exchange->handle();
        // A handle the multi handle refuses is answered at once as an out-of-memory failure
        // through finish.
        if (curl_library().multi_add_handle(multi_, handle) != CURLM_OK) {
          deliver(job, CURLE_OUT_OF_MEMORY);
          continue;
        }
        running.emplace(handle, std::move(job));
      }
      int active = 0;
      curl_library().multi_perform(multi_, &active);
      int left = 0;
      while (CURLMsg* message = curl_library().multi_info_read(multi_, &left)) {
        // Only completion messages are handled; the count of remaining messages is not used.
        if (message->msg != CURLMSG_DONE) continue;
        CURL* handle = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_library().multi_remove_handle(multi_, handle);
        auto node = running.extract(handle);
        if (!node.empty()) deliver(node.mapped(), code);
      }
      // Woken by a new exchange; at least once a second so that abandoned ones are seen.
      curl_library().multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Handles are detached from the multi handle before the map destroys their Exchanges and
    // cleans them up.
    for (auto& [handle, job] : running) curl_library().multi_remove_handle(multi_, handle);
  }

  // Runs on the background thread. The handler gets either an answer with a null failure, or a
  // default answer with the captured exception. The Exchange is freed before the handler is
  // called.
  static void deliver(Job& job, CURLcode code) {
    HttpResponse answer;
    std::exception_ptr failure;
    try {
      answer = job.exchange->finish(code);
    } catch (...) {
      failure = std::current_exception();
    }
    job.exchange.reset();
    try {
      job.done(std::move(answer), failure);
    } catch (...) {
      // The handler's own failure is not the exchange's; the loop goes on for the others.
    }
  }

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<Job> queued_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

// Forces the load now, so a missing or broken library is reported before the first exchange.
void initialize() { curl_library(); }

// Returns the first case-insensitive match from the last answer's headers; a missing header and an
// empty value both give an empty string.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return {};
}

HttpResponse HttpClient::get(const std::string& url, const HttpOptions& options) const {
  return perform(url, std::nullopt, {}, options);
}

// The Exchange is built here, so load failures and invalid options are thrown to the caller rather
// than given to the handler.
void HttpClient::get_in_background(const std::string& url, const HttpOptions& options, AnswerHandler done) const {
  auto exchange = std::make_unique<Exchange>(url, std::nullopt, HttpHeaders{}, options);
  BackgroundExchanges::instance().start(std::move(exchange), std::move(done));
}

HttpResponse HttpClient::post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                              const HttpOptions& options) const {
  return perform(url, body, headers, options);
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
