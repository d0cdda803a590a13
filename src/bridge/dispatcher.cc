/*
 * Counts calls in flight under one mutex. Each call runs on a detached thread that first waits for
 * the gate, then calls the registry and hands the reply to done. The destructor and WaitIdle both
 * wait for that count to reach zero.
 */
#include "bridge/dispatcher.h"

#include <thread>

namespace quorvel::bridge {

Dispatcher::~Dispatcher() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

void Dispatcher::CallAsync(std::string service, std::string method, Json args,
                           std::function<void(Reply)> done) {
  {
    std::lock_guard lock(mu_);
    // Counted before the thread starts, so WaitIdle and the destructor see the call at once.
    ++running_;
  }
  std::thread([this, service = std::move(service), method = std::move(method),
               args = std::move(args), done = std::move(done)] {
    {
      std::unique_lock lock(mu_);
      opened_.wait(lock, [this] { return open_; });
    }
    // The registry is read only after the gate opens, so methods bound before Open are found.
    done(registry_.Call(service, method, args));
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void Dispatcher::Open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  opened_.notify_all();
}

bool Dispatcher::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

}  // namespace quorvel::bridge
