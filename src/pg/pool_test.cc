// Pool behaviour that needs no server: connects that fail, never finish, or are stopped.
#include "pg/pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "testing/sockets.h"

namespace quorvel::pg {
namespace {

using quorvel::testing::BlackHole;
using quorvel::testing::RefusingPort;

std::shared_ptr<Pool> PoolAt(int port) {
  auto pool = Pool::Create(PoolOptions{
      "host=127.0.0.1 port=" + std::to_string(port) + " dbname=x user=x sslmode=disable", 2, "", nullptr});
  EXPECT_TRUE(pool) << pool.error().message();
  return *pool;
}

// Polls every 10 ms with no limit; the tests use it to know that Acquire has taken its place in
// the pool (Size 1) before they stop it, so the stop hits a connect that is under way.
void WaitForSize(const Pool& pool, int size) {
  while (pool.Size() != size) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(Pool, CreateRejectsAStringLibpqCannotParse) {
  auto pool = Pool::Create(PoolOptions{"host='unterminated", 5, "", nullptr});
  ASSERT_FALSE(pool);
  // The message is libpq's own parse error, passed through unchanged.
  EXPECT_EQ(pool.error().message(), "unterminated quoted string in connection info string");
}

TEST(Pool, AFailedConnectGivesLibpqsMessageAndFreesItsPlace) {
  int port = RefusingPort();
  auto pool = PoolAt(port);
  // Ten seconds is only a ceiling; a refused port fails at once.
  auto conn = pool->Acquire(DeadlineIn(std::chrono::seconds(10)));
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().message().starts_with("connection to server at \"127.0.0.1\", port " +
                                                 std::to_string(port) +
                                                 " failed: Connection refused"))
      << conn.error().message();
  // Size 0 shows the failed attempt gave its place back.
  EXPECT_EQ(pool->Size(), 0);
}

TEST(Pool, ConnectEndsAtTheDeadline) {
  // BlackHole's port never answers, so the connect can end only by the deadline or by a stop.
  BlackHole hole;
  auto pool = PoolAt(hole.port());
  auto conn = pool->Acquire(DeadlineIn(std::chrono::milliseconds(300)));
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().message().ends_with("failed: timeout expired"))
      << conn.error().message();
}

TEST(Pool, CloseEndsConnectsUnderWay) {
  BlackHole hole;
  auto pool = PoolAt(hole.port());
  // With kNoDeadline, Close is the only way out; the async thread blocks in Acquire.
  auto pending = std::async(std::launch::async, [&] { return pool->Acquire(kNoDeadline); });
  WaitForSize(*pool, 1);
  pool->Close();
  // The 10-second wait keeps the test from hanging if the connect is never woken.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto conn = pending.get();
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message(), "connection closed");
  EXPECT_EQ(pool->Size(), 0);
  // A closed pool refuses later Acquire calls with the same message.
  EXPECT_EQ(pool->Acquire(kNoDeadline).error().message(), "connection closed");
}

TEST(Pool, CancellingStopsAConnectUnderWay) {
  BlackHole hole;
  auto pool = PoolAt(hole.port());
  CancelToken cancel;
  auto pending =
      std::async(std::launch::async, [&] { return pool->Acquire(kNoDeadline, &cancel); });
  WaitForSize(*pool, 1);
  cancel.Cancel();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto conn = pending.get();
  ASSERT_FALSE(conn);
  // Cancelling gives a cancelled error, not the "connection closed" text that Close gives.
  EXPECT_TRUE(conn.error().IsCancelled());
  EXPECT_EQ(pool->Size(), 0);
}

}  // namespace
}  // namespace quorvel::pg
