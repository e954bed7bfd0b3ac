#include "addin/update_check.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/automation/error.h"
#include "platform/automation/resume_next.h"
#include "platform/automation/variant.h"
#include "platform/net/http_client.h"
#include "platform/registry/root.h"
#include "platform/time/clock.h"
#include "platform/ui/ui.h"
#include "platform/xml/xml.h"
#include "service/browser_launcher/browser_launcher.h"
#include "service/settings/catalogue.h"
#include "service/settings/registry_class.h"
#include "service/settings/settings.h"

namespace dovetrace::addin {
namespace {

using automation::run_step;
using automation::Variant;

constexpr std::string_view kMachineKey = "Software\\Quorvel\\Dovetrace";

// The maker's registry class, QueryValue (member 2): the stored text, or the default.
std::string machine_value(std::string_view name) {
  const auto catalogued = settings::find_registry_value(registry::Root::LocalMachine, kMachineKey, name);
  std::vector<Variant> args = {Variant(static_cast<std::int32_t>(registry::Root::LocalMachine)),
                               Variant(std::string(kMachineKey)), Variant(std::string(name)),
                               Variant(catalogued && catalogued->default_value ? *catalogued->default_value : "")};
  settings::QuorvelRegistry registry;
  return registry.invoke(2, automation::CallKind::Method, args).to_string();
}

std::string dovetrace_setting(std::string_view key) {
  const auto catalogued = settings::find_store_setting("Dovetrace", key);
  return settings::GetSetting(settings::kApplication, "Dovetrace", key,
                              catalogued && catalogued->default_value ? *catalogued->default_value : "");
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::optional<std::string> newest_version_in(const xml::Document& document) {
  const auto tops = document.select_nodes("/Dovetrace");
  const auto top = tops.item(0);
  if (!top) return std::nullopt;
  const auto newest = top->select_single_node("NewestVersion");
  if (!newest) return std::nullopt;
  return newest->text();
}

// Fetches run on threads of their own so that the waiting host keeps pumping. One that outlives its
// wait is abandoned by its caller and ends soon after; it is joined when a later fetch starts or at exit.
class Fetches {
 public:
  // The transfer library is set up before this object is, so that its clean-up at exit (registered as
  // it is set up) runs only after this destructor has joined every fetch that was still under way.
  Fetches() { net::initialize(); }
  ~Fetches() {
    for (auto& f : running_) f.thread.join();
  }
  void start(std::function<void(std::atomic<bool>& finished)> work) {
    std::lock_guard lock(mutex_);
    std::erase_if(running_, [](Fetch& f) {
      if (!f.finished->load()) return false;
      f.thread.join();
      return true;
    });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    running_.push_back({std::thread([work = std::move(work), finished] { work(*finished); }), finished});
  }

 private:
  struct Fetch {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex mutex_;
  std::vector<Fetch> running_;
};

Fetches& fetches() {
  static Fetches instance;
  return instance;
}

struct FetchState {
  std::mutex mutex;
  bool done = false;
  PublishedVersion published;
};

}  // namespace

std::string installed_version() { return machine_value("InstalledVersion"); }
std::string update_url() { return machine_value("UpdateURL"); }

std::string version_document_url() {
  std::string site = dovetrace_setting("MakerSite");
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + std::string(kVersionDocumentPath);
}

std::chrono::milliseconds update_check_timeout() {
  double seconds = 0;
  try {
    seconds = Variant(dovetrace_setting("UpdateCheckTimeout")).to_double();
  } catch (const std::exception&) {
    return kDefaultUpdateCheckTimeout;
  }
  if (!(seconds > 0) || seconds > 3600) return kDefaultUpdateCheckTimeout;
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

namespace {

// Fetches and reads the document on the calling thread, within `limit`.
PublishedVersion fetch_published_version(const std::string& url, std::chrono::milliseconds limit,
                                         std::shared_ptr<const std::atomic<bool>> abandoned = {}) {
  // The transfer library reads a limit of 0 as none at all, and the fetch must end by itself.
  limit = std::max(limit, std::chrono::milliseconds(1));
  net::HttpOptions options;
  options.total_timeout = limit;
  options.connect_timeout = std::min(options.connect_timeout, limit);
  options.max_body_size = 1u << 20;  // a version document is a few lines
  options.abandoned = std::move(abandoned);
  PublishedVersion published;
  try {
    published.version = newest_version_in(xml::Document::load_url(url, options));
    if (!published.version) published.why_none = "the document has no NewestVersion in a top-level Dovetrace element";
  } catch (const automation::AutomationError& e) {
    published.why_none = e.description();  // an unreachable server or an unreadable document publishes nothing
  } catch (const std::exception& e) {
    published.why_none = e.what();
  }
  return published;
}

}  // namespace

PublishedVersion published_version(const std::string& url, std::chrono::milliseconds limit) {
  auto state = std::make_shared<FetchState>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  limit = std::max(limit, std::chrono::milliseconds(1));
  fetches().start([state, url, limit, abandoned](std::atomic<bool>& finished) {
    auto published = fetch_published_version(url, limit, abandoned);
    {
      std::lock_guard lock(state->mutex);
      state->published = std::move(published);
      state->done = true;
    }
    finished = true;
  });
  const bool arrived = time::wait_until(
      [&] {
        std::lock_guard lock(state->mutex);
        return state->done;
      },
      limit);
  if (!arrived) {
    *abandoned = true;  // nobody reads a later answer: the fetch ends now instead of at its own limit
    return {std::nullopt, fmt::format("no answer within {} ms", limit.count())};
  }
  std::lock_guard lock(state->mutex);
  return state->published;
}

bool is_update(const std::string& installed, const std::string& published) {
  return trimmed(installed) != trimmed(published);
}

bool ask_to_update() {
  const auto answer = ui::current().message_box(kUpdateQuestion, kUpdateTitle, ui::Icon::Question, ui::Buttons::YesNo);
  if (answer != ui::Button::Yes) return false;
  std::string address;
  run_step([&] { address = update_url(); });
  browser_launcher::AddInLaunchBrowser(address);
  return true;
}

void StartupUpdateCheck() {
  run_step([] {
    if (dovetrace_setting("AutoUpdate") != "True") return;
    std::string installed;
    run_step([&] { installed = installed_version(); });
    const auto published = published_version(version_document_url(), update_check_timeout()).version;
    if (!published || !is_update(installed, *published)) return;
    ask_to_update();
  });
}

void UpdateCommand() {
  std::string address;
  run_step([&] { address = update_url(); });
  browser_launcher::AddInLaunchBrowser(address);
}

namespace {

std::mutex background_mutex;
PostToHost background_post;
// Set when the host stops wanting the answer (it quits): a fetch still under way ends then.
std::shared_ptr<std::atomic<bool>> background_abandoned = std::make_shared<std::atomic<bool>>(false);

}  // namespace

void check_for_updates_in_background(PostToHost post) {
  std::lock_guard lock(background_mutex);
  *background_abandoned = true;
  background_abandoned = std::make_shared<std::atomic<bool>>(false);
  background_post = std::move(post);
}

bool start_update_check_in_background() {
  PostToHost post;
  std::shared_ptr<const std::atomic<bool>> abandoned;
  {
    std::lock_guard lock(background_mutex);
    post = background_post;
    abandoned = background_abandoned;
  }
  if (!post) return false;
  run_step([&] {
    if (dovetrace_setting("AutoUpdate") != "True") return;
    std::string installed;
    run_step([&] { installed = installed_version(); });
    fetches().start([installed, url = version_document_url(), limit = update_check_timeout(), post = std::move(post),
                     abandoned](std::atomic<bool>& finished) {
      run_step([&] {
        const auto published = fetch_published_version(url, limit, abandoned).version;
        if (published && is_update(installed, *published)) post([] { run_step([] { ask_to_update(); }); });
      });
      finished = true;
    });
  });
  return true;
}

}  // namespace dovetrace::addin
