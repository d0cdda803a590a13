// Runs every bound-method call on a worker thread of its own, so that no call ever waits for
// another (a query may run for an hour). A dispatcher made closed holds its calls, each on its
// thread, until Open(): the page may call in while the services are still being bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "bridge/registry.h"

namespace quorvel::bridge {

class Dispatcher {
 public:
  enum class Gate { kOpen, kClosed };
  explicit Dispatcher(const Registry& registry, Gate gate = Gate::kOpen)
      : registry_(registry), open_(gate == Gate::kOpen) {}
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  // Waits for running calls to finish.
  ~Dispatcher();

  // Starts service.method on a new thread and returns at once; `done` receives the reply on
  // that thread.
  void CallAsync(std::string service, std::string method, Json args,
                 std::function<void(Reply)> done);

  // Lets the held calls and all later ones run. The registry is complete from now on.
  void Open();

  // Waits until no call is running or `timeout` has passed; true when idle.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  const Registry& registry_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::condition_variable opened_;
  bool open_;
  int running_ = 0;
};

}  // namespace quorvel::bridge
