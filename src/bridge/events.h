// Named events with one JSON payload, fanned out to whoever listens (the desktop window, the
// browser-mode event streams). With no listener an event goes nowhere.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvel::bridge {

class EventHub {
 public:
  using Sink = std::function<void(const std::string& name, const Json& payload)>;

  // Adds a listener; the returned id removes it. Sinks are called on the emitting thread and
  // must not block for long.
  int Subscribe(Sink sink);
  void Unsubscribe(int id);

  // Hands the event to every listener, in subscription order.
  void Emit(std::string_view name, const Json& payload) const;

 private:
  mutable std::mutex mu_;
  int next_id_ = 1;
  std::map<int, Sink> sinks_;
};

// What back-end parts receive to send events: (event name, payload).
using Emitter = std::function<void(std::string_view name, Json payload)>;

}  // namespace quorvel::bridge
