// Faults a user meets while connections are open: killed backends, racing connects and
// disconnects, and connections closed under running queries. Server sessions are counted in
// pg_stat_activity under a role of the test's own.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/random.h"
#include "db/connection.h"
#include "db/registry.h"
#include "pg_server.h"
#include "process.h"

namespace quorvel::db {
namespace {

using pg::DeadlineIn;
using pg::PgResult;
using pg::Pool;
using pg::kNoDeadline;
using quorvel::testing::PgServer;

using quorvel::testing::Server;

// Each test gets a fresh role with a random password, so counts by usename in pg_stat_activity see
// only this test's sessions.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    password_ = RandomHex(8);
    role_ = Server().CreateRole(password_);
  }
  void TearDown() override {
    // role_ stays empty when SetUp returned early at the server check, so there is nothing to
    // drop.
    if (!role_.empty()) Server().DropRole(role_);
  }

  config::ConnectionProfile Profile(const std::string& id) const {
    return Server().RoleProfile(id, role_, password_);
  }

  std::string password_;
  std::string role_;
};

// This asks the server which backend serves the pool's connection. Errors come back as "error:
// ..." text so callers can test the prefix.
std::string BackendPid(Pool& pool) {
  auto result = pool.Exec("SELECT pg_backend_pid()", DeadlineIn(std::chrono::seconds(10)));
  return result ? PQgetvalue(result->get(), 0, 0) : "error: " + result.error().message();
}

TEST_F(FaultTest, AKilledIdleBackendIsDroppedAndTheNextQueryWorks) {
  DBConnection conn;
  ASSERT_TRUE(conn.Connect(Profile("kill-idle")));
  auto pool = conn.Pool();
  std::string pid = BackendPid(*pool);
  ASSERT_EQ(Server().Admin("SELECT pg_terminate_backend(" + pid + ")"), "t");
  // The test waits until the role has no sessions, so the next query meets a connection that is
  // already dead.
  ASSERT_TRUE(Server().WaitForBackends(role_, 0));

  std::string next = BackendPid(*pool);  // the dead connection is noticed before it is lent
  EXPECT_FALSE(next.starts_with("error")) << next;
  // A different pid shows that a new backend was opened.
  EXPECT_NE(next, pid);
  EXPECT_TRUE(conn.Ping());
  // Size is 1 because the dead connection was replaced, not added to.
  EXPECT_EQ(pool->Size(), 1);
}

TEST_F(FaultTest, ABackendKilledMidQueryFailsThatQueryOnlyAndIsNotLentAgain) {
  DBConnection conn;
  ASSERT_TRUE(conn.Connect(Profile("kill-busy")));
  auto pool = conn.Pool();
  // The query runs on another thread with no deadline, so only the kill can end it.
  auto running = std::async(std::launch::async,
                            [&] { return pool->Exec("SELECT pg_sleep(60)", kNoDeadline); });
  ASSERT_TRUE(quorvel::testing::Eventually(
      [&] {
        // The count filters on role, statement text and active state, so the kill below lands on a
        // running statement.
        return Server().Admin("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role_ +
                              "' AND query LIKE 'SELECT pg_sleep%' AND state = 'active'") == "1";
      },
      std::chrono::seconds(20)));
  Server().Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" +
                 role_ + "'");
  auto killed = running.get();
  ASSERT_FALSE(killed);
  // The exact text is checked: severity, server message and SQLSTATE.
  EXPECT_EQ(killed.error().message(),
            "FATAL: terminating connection due to administrator command (SQLSTATE 57P01)");
  // Size 0 means the broken connection was not kept, and the BackendPid call that follows must
  // open a fresh one.
  EXPECT_EQ(pool->Size(), 0);
  EXPECT_FALSE(BackendPid(*pool).starts_with("error"));
}

TEST_F(FaultTest, CancellingARunningStatementStopsItOnTheServer) {
  DBConnection conn;
  ASSERT_TRUE(conn.Connect(Profile("cancel")));
  auto pool = conn.Pool();
  CancelToken cancel;
  auto running = std::async(
      std::launch::async, [&] { return pool->Exec("SELECT pg_sleep(600)", kNoDeadline, &cancel); });
  ASSERT_TRUE(quorvel::testing::Eventually(
      [&] {
        return Server().Admin("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role_ +
                              "' AND query LIKE 'SELECT pg_sleep%' AND state = 'active'") == "1";
      },
      std::chrono::seconds(20)));
  cancel.Cancel();
  // Ten seconds is far below the 600 s sleep, so a cancel that never reached the server fails
  // here.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().IsCancelled());
  EXPECT_EQ(result.error().message(), "cancelled");
  // The role's session count falls to zero, and Ping on the same DBConnection still succeeds
  // afterwards.
  EXPECT_TRUE(Server().WaitForBackends(role_, 0))
      << "the statement and its session end on the server";
  EXPECT_TRUE(conn.Ping());
}

TEST_F(FaultTest, RacingConnectsEndAsTheLaterLeftThemAndLeakNothing) {
  for (int round = 0; round < 10; ++round) {
    DBConnection conn;
    // Both Connect calls run on the same DBConnection from two threads.
    auto first = std::async(std::launch::async, [&] { return conn.Connect(Profile("race")); });
    auto second = std::async(std::launch::async, [&] { return conn.Connect(Profile("race")); });
    auto a = first.get();
    auto b = second.get();
    // Both may succeed one after the other; when they overlap, exactly one is overtaken.
    int overtaken = 0;
    for (const auto* s : {&a, &b}) {
      if (!*s) {
        EXPECT_EQ(s->error().message(), kClosedDuringConnect);
        ++overtaken;
      }
    }
    EXPECT_LE(overtaken, 1);
    // Whatever the order, the connection ends connected with exactly one server session for the
    // role, so an overtaken attempt must not leave its session open.
    EXPECT_EQ(conn.State(), ConnectionState::kConnected);
    EXPECT_TRUE(Server().WaitForBackends(role_, 1))
        << "round " << round << ": " << Server().Backends(role_);
    conn.Disconnect();
    EXPECT_TRUE(Server().WaitForBackends(role_, 0)) << "round " << round;
  }
}

TEST_F(FaultTest, DisconnectDuringConnectLeavesItDisconnectedAndLeaksNothing) {
  for (int round = 0; round < 10; ++round) {
    DBConnection conn;
    auto connecting = std::async(std::launch::async, [&] { return conn.Connect(Profile("disc")); });
    while (conn.State() == ConnectionState::kDisconnected) std::this_thread::yield();
    conn.Disconnect();
    auto status = connecting.get();
    // If Connect finished before Disconnect it succeeded, and only the end state is checked.
    if (!status) {
      EXPECT_EQ(status.error().message(), kClosedDuringConnect);
    }
    EXPECT_EQ(conn.State(), ConnectionState::kDisconnected);
    EXPECT_EQ(conn.Pool(), nullptr);
    EXPECT_TRUE(Server().WaitForBackends(role_, 0)) << "round " << round;
  }
}

TEST_F(FaultTest, RacingOpensOfOneProfileKeepOneEntryAndLeakNothing) {
  ConnectionRegistry registry;
  for (int round = 0; round < 5; ++round) {
    // Two concurrent Opens use the same profile id.
    auto first = std::async(std::launch::async, [&] { return registry.Open(Profile("same")); });
    auto second = std::async(std::launch::async, [&] { return registry.Open(Profile("same")); });
    auto a = first.get();
    auto b = second.get();
    // At least one Open must succeed, and any failure must carry the overtaken message.
    EXPECT_TRUE(a || b);
    for (const auto* r : {&a, &b}) {
      if (!*r) {
        EXPECT_EQ(r->error().message(), kClosedDuringConnect);
      }
    }
    auto list = registry.List();
    // Each round must still show one entry for the profile, connected and active, with a single
    // server session.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].state, ConnectionState::kConnected);
    EXPECT_TRUE(list[0].active);
    EXPECT_TRUE(Server().WaitForBackends(role_, 1))
        << "round " << round << ": " << Server().Backends(role_);
  }
  registry.CloseAll();
  EXPECT_TRUE(registry.List().empty());
  EXPECT_TRUE(Server().WaitForBackends(role_, 0));
}

TEST_F(FaultTest, ClosingAConnectionEndsItsRunningQueriesPromptly) {
  ConnectionRegistry registry;
  auto id = registry.Open(Profile("busy"));
  ASSERT_TRUE(id) << id.error().message();
  auto entry = registry.Get(*id);
  std::vector<std::future<Result<PgResult>>> queries;
  for (int i = 0; i < 3; ++i) {
    queries.push_back(
        std::async(std::launch::async, [entry] { return entry->Exec("SELECT pg_sleep(600)"); }));
  }
  ASSERT_TRUE(quorvel::testing::Eventually(
      [&] {
        // A count of three active sleeps means the queries run at once on three separate pool
        // connections.
        return Server().Admin("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role_ +
                              "' AND query LIKE 'SELECT pg_sleep%' AND state = 'active'") == "3";
      },
      std::chrono::seconds(20)));
  registry.Close(*id);
  for (auto& query : queries) {
    ASSERT_EQ(query.wait_for(std::chrono::seconds(10)),
              std::future_status::ready);  // not the 600 s
    auto result = query.get();
    ASSERT_FALSE(result);
    // Each query that was waiting on the server sees "connection closed".
    EXPECT_EQ(result.error().message(), "connection closed");
  }
  // The server stops the statements too rather than sleeping on.
  EXPECT_TRUE(Server().WaitForBackends(role_, 0));
  // The entry outlives Close but now refuses work with the not-connected message.
  auto after = entry->Exec("SELECT 1");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "not connected to database");
}

}  // namespace
}  // namespace quorvel::db
