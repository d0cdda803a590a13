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
  // Receives an event with its payload as compact JSON text (one line, no raw line breaks).
  using Sink = std::function<void(const std::string& name, const std::string& payload_json)>;

  // Adds a listener; the returned id removes it. Sinks are called on the emitting thread and
  // must not block for long.
  int Subscribe(Sink sink);
  void Unsubscribe(int id);

  // Hands the event to every listener, in subscription order; the payload is serialised once
  // (CompactJson) for all of them.
  void Emit(std::string_view name, const Json& payload) const;

  // Emit with a payload that is already compact JSON text, such as CompactJson writes: it is
  // passed on as it is, never parsed.
  void EmitText(std::string_view name, const std::string& payload_json) const;

 private:
  mutable std::mutex mu_;
  int next_id_ = 1;
  std::map<int, Sink> sinks_;
};

// What back-end parts receive to send events: (event name, payload as compact JSON text, see
// EventHub::EmitText).
using Emitter = std::function<void(std::string_view name, std::string payload_json)>;

}  // namespace quorvel::bridge
