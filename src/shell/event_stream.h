// The frames waiting to be written to one open event stream, bounded in bytes: a reader that
// stops reading (a stalled browser) is disconnected instead of growing memory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace quorvel::shell {

// Generous: a 100,000-row query streams about 8 MB of events.
inline constexpr std::size_t kMaxQueuedEventBytes = std::size_t{64} << 20;

class EventStream {
 public:
  explicit EventStream(std::size_t max_bytes = kMaxQueuedEventBytes) : max_bytes_(max_bytes) {}

  // Queues `frame`. When the queued bytes would pass the bound, drops everything queued and
  // closes the stream instead; returns false then (and once closed).
  bool Push(std::string frame);

  // Closes the stream; Next returns closed from now on.
  void Close();

  struct Batch {
    std::deque<std::string> frames;
    bool closed = false;
  };
  // Waits up to `wait` for frames; takes all that are queued (none when the wait ran out).
  Batch Next(std::chrono::milliseconds wait);

  // "event: NAME\ndata: PAYLOAD\n\n"
  static std::string Frame(const std::string& name, const std::string& payload_json);

 private:
  const std::size_t max_bytes_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::string> frames_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

}  // namespace quorvel::shell
