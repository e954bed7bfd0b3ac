#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Connections that are not to be shared between threads (an SQLite handle, an LDAP session), lent
// to one caller at a time and kept for the next: a source serves every worker of the server
// without opening a connection per search.
namespace dovetrace::directory {

template <class Connection>
class Pool {
 public:
  explicit Pool(std::function<std::unique_ptr<Connection>()> open) : open_(std::move(open)) {}

  // Runs `use` with a connection; one whose use threw is dropped, not lent again, since its state
  // is unknown.
  template <class Use>
  auto with(Use&& use) const {
    std::unique_ptr<Connection> connection = take();
    auto result = use(*connection);
    give_back(std::move(connection));
    return result;
  }

 private:
  std::unique_ptr<Connection> take() const {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return connection;
      }
    }
    return open_();
  }
  void give_back(std::unique_ptr<Connection> connection) const {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }

  std::function<std::unique_ptr<Connection>()> open_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace dovetrace::directory
