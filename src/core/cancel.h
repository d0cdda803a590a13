// Cancellation of long operations (a running query, a borrower waiting for a connection).
//
// One side holds the token and calls Cancel; the side doing the work checks Cancelled and, to be
// woken while it blocks, registers a callback with OnCancel. Safe from any number of threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvel {

class CancelToken {
 public:
  // Keeps a callback registered; unregistering (destruction or Reset) waits until the callback
  // has finished if it is running on another thread, so after that nothing it captured is used.
  // The token must outlive its registrations.
  class Registration {
   public:
    Registration() = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    Registration(Registration&& other) noexcept
        : token_(std::exchange(other.token_, nullptr)), id_(other.id_) {}
    Registration& operator=(Registration&& other) noexcept {
      if (this != &other) {
        Reset();
        token_ = std::exchange(other.token_, nullptr);
        id_ = other.id_;
      }
      return *this;
    }
    ~Registration() { Reset(); }

    void Reset() {
      if (token_ != nullptr) std::exchange(token_, nullptr)->Unregister(id_);
    }

   private:
    friend class CancelToken;
    Registration(const CancelToken* token, std::uint64_t id) : token_(token), id_(id) {}
    const CancelToken* token_ = nullptr;
    std::uint64_t id_ = 0;
  };

  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Marks the token cancelled and runs every registered callback once, one after the other, on
  // the calling thread. Later calls do nothing.
  void Cancel() {
    std::unique_lock lock(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    canceller_ = std::this_thread::get_id();
    while (!callbacks_.empty()) {
      auto node = callbacks_.extract(callbacks_.begin());
      running_ = node.key();
      lock.unlock();
      node.mapped()();
      lock.lock();
      running_ = 0;
      done_.notify_all();
    }
  }

  bool Cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
  }

  // Registers `fn` to run when the token is cancelled. On a token that is already cancelled,
  // `fn` runs at once on this thread and the registration is empty. `fn` must not block for
  // long and must not take a lock that is held while the registration is destroyed.
  [[nodiscard]] Registration OnCancel(std::function<void()> fn) const {
    {
      std::lock_guard lock(mu_);
      if (!cancelled_) {
        std::uint64_t id = ++next_id_;
        callbacks_.emplace(id, std::move(fn));
        return Registration(this, id);
      }
    }
    fn();
    return Registration();
  }

 private:
  void Unregister(std::uint64_t id) const {
    std::unique_lock lock(mu_);
    if (callbacks_.erase(id) > 0) return;
    if (canceller_ == std::this_thread::get_id()) return;  // a callback dropping itself
    done_.wait(lock, [&] { return running_ != id; });
  }

  // Registering is not a change of the token's cancellation state, so it works on a const
  // token: the side doing the work holds the token as const.
  mutable std::mutex mu_;
  mutable std::condition_variable done_;
  bool cancelled_ = false;
  mutable std::uint64_t next_id_ = 0;
  std::uint64_t running_ = 0;
  std::thread::id canceller_;
  mutable std::map<std::uint64_t, std::function<void()>> callbacks_;
};

}  // namespace quorvel
