/*
 * Keeps listeners in a map ordered by increasing id. Emitting copies them under the lock and calls
 * them outside it.
 */
#include "bridge/events.h"

#include <vector>

namespace quorvel::bridge {

int EventHub::Subscribe(Sink sink) {
  std::lock_guard lock(mu_);
  int id = next_id_++;
  sinks_.emplace(id, std::move(sink));
  return id;
}

void EventHub::Unsubscribe(int id) {
  std::lock_guard lock(mu_);
  sinks_.erase(id);
}

void EventHub::Emit(std::string_view name, const Json& payload) const {
  EmitText(name, CompactJson(payload));
}

void EventHub::EmitText(std::string_view name, const std::string& payload_json) const {
  std::vector<Sink> sinks;
  {
    std::lock_guard lock(mu_);
    sinks.reserve(sinks_.size());
    // Calling outside the lock lets a sink subscribe or unsubscribe without deadlock. A sink
    // removed meanwhile still gets this event.
    for (const auto& [id, sink] : sinks_) sinks.push_back(sink);
  }
  const std::string event(name);
  for (const Sink& sink : sinks) sink(event, payload_json);
}

}  // namespace quorvel::bridge
