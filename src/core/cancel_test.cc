/*
 * Exercises CancelToken through its public calls only: callbacks run once, the already-cancelled
 * path, unregistering before Cancel, and the two ways Unregister can meet a running callback. The
 * last two start their own threads and use promises to pin down the order in which Cancel, the
 * callback and Reset happen.
 */
#include "core/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quorvel {
namespace {

TEST(CancelToken, CallbacksRunOnceOnCancelAndAtOnceWhenAlreadyCancelled) {
  CancelToken token;
  int runs = 0;
  auto registration = token.OnCancel([&] { ++runs; });
  EXPECT_FALSE(token.Cancelled());
  token.Cancel();
  // The second Cancel sees cancelled_ already set and returns at once, so the callback is not run
  // again and runs stays 1.
  token.Cancel();
  EXPECT_TRUE(token.Cancelled());
  EXPECT_EQ(runs, 1);

  // OnCancel on a cancelled token calls the callback right away on this thread, taking runs from 1
  // to 2.
  auto late = token.OnCancel([&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

TEST(CancelToken, AnUnregisteredCallbackNeverRuns) {
  CancelToken token;
  bool ran = false;
  {
    auto registration = token.OnCancel([&] { ran = true; });
  }
  token.Cancel();
  EXPECT_FALSE(ran);
}

// Reset finds the callback already taken out of the map by Cancel on another thread, so it waits
// on done_ until running_ moves off its id; the releaser lets the callback finish only after 50
// ms, so Reset must have blocked.
TEST(CancelToken, UnregisteringWaitsForACallbackRunningOnAnotherThread) {
  CancelToken token;
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  auto registration = token.OnCancel([&] {
    entered.set_value();
    release.get_future().wait();
    finished = true;
  });
  std::thread canceller([&] { token.Cancel(); });
  entered.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  registration.Reset();
  EXPECT_TRUE(finished);  // Reset returned only after the callback had finished
  canceller.join();
  releaser.join();
}

TEST(CancelToken, ACallbackMayDropItsOwnRegistration) {
  CancelToken token;
  CancelToken::Registration registration;
  // Cancel runs this callback on its own thread, so Unregister matches canceller_ and returns
  // instead of waiting for a callback that is itself.
  registration = token.OnCancel([&] { registration.Reset(); });
  token.Cancel();  // must not deadlock
  SUCCEED();
}

}  // namespace
}  // namespace quorvel
