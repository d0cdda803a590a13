/*
 * Holds the frames waiting for one event stream's reader, guarded by one mutex. Push adds frames
 * and counts their bytes; going over the bound drops them all and closes the stream. Next waits,
 * then takes every queued frame and zeroes the count, so only untaken frames count toward the
 * bound.
 */
#include "shell/event_stream.h"

#include "core/log.h"

namespace quorvel::shell {

bool EventStream::Push(std::string frame) {
  bool open;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    // With a bound of 100 and 60 bytes waiting, a 60-byte frame makes 120, so the stream closes.
    if (bytes_ + frame.size() > max_bytes_) {
      log::Warn("quorvel: an event stream fell too far behind and was disconnected",
                {{"queued_bytes", std::to_string(bytes_)}});
      frames_.clear();
      bytes_ = 0;
      closed_ = true;
    } else {
      bytes_ += frame.size();
      frames_.push_back(std::move(frame));
    }
    open = !closed_;
  }
  ready_.notify_all();
  return open;
}

void EventStream::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

EventStream::Batch EventStream::Next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !frames_.empty(); });
  Batch batch;
  batch.closed = closed_;
  // Swapping leaves the queue empty, which is why the byte count restarts at zero.
  batch.frames.swap(frames_);
  bytes_ = 0;
  return batch;
}

std::string EventStream::Frame(const std::string& name, const std::string& payload_json) {
  std::string frame;
  frame.reserve(name.size() + payload_json.size() + 16);
  frame.append("event: ").append(name).append("\ndata: ").append(payload_json).append("\n\n");
  return frame;
}

}  // namespace quorvel::shell
