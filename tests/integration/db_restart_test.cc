// A server that restarts or goes away under open connections. Each test runs a server of its
// own, so tests running beside it are not disturbed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/registry.h"
#include "pg_server.h"

namespace quorvel::db {
namespace {

using pg::PgResult;
using quorvel::testing::OwnPgServer;

// A minimal round trip through the entry's Exec.
Result<PgResult> Query(ActiveConnection& entry) { return entry.Exec("SELECT 1"); }

TEST(ServerRestart, TheNextQueryFailsAtMostOnceAndTheOneAfterWorks) {
  // OwnPgServer gives this test a private server that it may restart or stop.
  OwnPgServer own;
  const auto& server = own.server();
  ASSERT_FALSE(server.empty());
  ConnectionRegistry registry;
  auto id = registry.Open(server.PasswordProfile("restart"));
  ASSERT_TRUE(id) << id.error().message();
  auto entry = registry.Get(*id);
  ASSERT_TRUE(Query(*entry));

  ASSERT_EQ(server.Ctl("restart"), 0);
  auto first = Query(*entry);
  auto second = Query(*entry);
  // The first query after the restart may fail once on the stale connection; the second must
  // succeed.
  if (!first) {
    EXPECT_FALSE(first.error().message().empty());
  }
  EXPECT_TRUE(second) << second.error().message();
  EXPECT_TRUE(entry->Conn().Ping());
  EXPECT_EQ(entry->Conn().State(), ConnectionState::kConnected);
}

TEST(ServerRestart, PingTellsTheTruthWhileTheServerIsDownAndAfter) {
  OwnPgServer own;
  const auto& server = own.server();
  ASSERT_FALSE(server.empty());
  DBConnection conn;
  ASSERT_TRUE(conn.Connect(server.PasswordProfile("down")));
  ASSERT_TRUE(conn.Ping());

  // A fast stop ends open sessions. Ping then fails with libpq's connection error text, and
  // ServerVersion is empty.
  ASSERT_EQ(server.Ctl("stop -m fast"), 0);
  auto down = conn.Ping();
  ASSERT_FALSE(down);
  EXPECT_NE(down.error().message().find("connection to server at \"127.0.0.1\""), std::string::npos)
      << down.error().message();
  EXPECT_EQ(conn.ServerVersion(), "");

  ASSERT_EQ(server.Ctl("start"), 0);
  // Once the server is started again, the same DBConnection pings and reports a version without
  // any new Connect call.
  EXPECT_TRUE(conn.Ping());
  EXPECT_TRUE(conn.ServerVersion().starts_with("PostgreSQL 15"));
}

}  // namespace
}  // namespace quorvel::db
