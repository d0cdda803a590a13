/*
 * Tests PendingDialogs: a single delivery of an answer, the time limit, and FailAll reaching every
 * waiter.
 */
#include "bridge/dialogs.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel::bridge {
namespace {

TEST(PendingDialogs, AnAnswerReachesItsWaiterOnce) {
  PendingDialogs dialogs;
  int id = dialogs.Open();
  // The answer may land before or after Wait starts. Either way Wait finds it stored.
  std::thread page([&] { EXPECT_TRUE(dialogs.Answer(id, "/tmp/out.csv")); });
  Result<std::string> chosen = dialogs.Wait(id);
  page.join();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "/tmp/out.csv");
  // Wait has erased the dialog, so both a second answer and an unknown id are refused.
  EXPECT_FALSE(dialogs.Answer(id, "/again"));
  EXPECT_FALSE(dialogs.Answer(id + 1, "/never-opened"));
}

TEST(PendingDialogs, WaitersFailWhenThePageGoesAwayOrTheLimitPasses) {
  PendingDialogs dialogs(std::chrono::milliseconds(50));
  int expired = dialogs.Open();
  Result<std::string> late = dialogs.Wait(expired);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "the dialog was not answered within 50 ms");
  EXPECT_FALSE(dialogs.Answer(expired, "/too-late"));

  PendingDialogs forever(std::chrono::hours(1));
  int a = forever.Open();
  int b = forever.Open();
  // FailAll may run before either Wait. Dialog b is waited on only after it and still gets the
  // reason, because its entry was already settled.
  std::thread closer([&] { forever.FailAll("the page that should answer the dialog was closed"); });
  Result<std::string> first = forever.Wait(a);
  closer.join();
  Result<std::string> second = forever.Wait(b);
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error().message(), "the page that should answer the dialog was closed");
  EXPECT_EQ(second.error().message(), "the page that should answer the dialog was closed");
}

}  // namespace
}  // namespace quorvel::bridge
