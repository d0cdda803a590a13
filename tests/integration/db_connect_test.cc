// Connecting to the throwaway server: logins, TLS files, connection tests, read-only sessions
// and the pool's limit.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/random.h"
#include "db/connection.h"
#include "db/probe.h"
#include "pg_server.h"
#include "process.h"

namespace quorvel::db {
namespace {

using pg::DeadlineIn;
using pg::NativeConn;
using pg::PgResult;
using pg::Pool;
using pg::PooledConn;
using pg::WaitResult;
using pg::kNoDeadline;
using quorvel::testing::PgServer;

using quorvel::testing::Server;

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_FAIL is used rather than a skip, so running these tests without the throwaway server
    // shows up as failures and not as silent passes.
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
  }
};

// The first value of the first row of `sql` run on `pool`.
std::string Value(Pool& pool, const std::string& sql) {
  // The ten-second deadline makes a hung query fail the test with an error string instead of
  // blocking it.
  auto result = pool.Exec(sql, DeadlineIn(std::chrono::seconds(10)));
  // Errors come back as text starting with "error: ", so a comparison against an expected value
  // fails with the server's message in view.
  if (!result) return "error: " + result.error().message();
  // With no rows the result is "", which none of the expected values in these tests equals.
  return PQntuples(result->get()) > 0 ? PQgetvalue(result->get(), 0, 0) : "";
}

// One row of the login table. The profile is built by a factory that runs inside the test body, so
// Server() is read only when the case runs.
struct Login {
  const char* name;
  std::function<config::ConnectionProfile()> profile;
  std::string want_user_var;  // empty: the login must fail with an error starting with want_error
  std::string want_error;
  std::string want_detail;  // and containing this
};

class LoginTest : public LiveTest, public ::testing::WithParamInterface<Login> {};

// One test body serves both outcomes; Login::want_user_var decides which branch the case takes.
TEST_P(LoginTest, ConnectsAsTheRightRoleOverTlsOrFailsClearly) {
  DBConnection conn;
  auto status = conn.Connect(GetParam().profile());
  if (GetParam().want_user_var.empty()) {
    ASSERT_FALSE(status);
    // A failed Connect must leave the connection in kError, not back in kDisconnected.
    EXPECT_EQ(conn.State(), ConnectionState::kError);
    EXPECT_TRUE(conn.LastError().starts_with(GetParam().want_error)) << conn.LastError();
    EXPECT_NE(conn.LastError().find(GetParam().want_detail), std::string::npos) << conn.LastError();
    return;
  }
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(conn.State(), ConnectionState::kConnected);
  EXPECT_TRUE(conn.Ping());
  EXPECT_TRUE(conn.ServerVersion().starts_with("PostgreSQL 15")) << conn.ServerVersion();
  // One query checks both the role and the transport: pg_stat_ssl's ssl column for this backend's
  // pid reads "true" only over TLS. For want_user_var "USER" the expected text is
  // Server().Get("USER") followed by " true".
  EXPECT_EQ(
      Value(*conn.Pool(),
            "SELECT current_user || ' ' || ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"),
      Server().Get(GetParam().want_user_var) + " true");
  conn.Disconnect();
  EXPECT_EQ(conn.State(), ConnectionState::kDisconnected);
}

// The last lambda names each case after Login::name, so a failure report names the login that
// broke.
INSTANTIATE_TEST_SUITE_P(
    Logins, LoginTest,
    ::testing::Values(
        Login{"password_verify_full", [] { return Server().PasswordProfile("pw"); }, "USER", "",
              ""},
        Login{"wrong_password",
              [] {
                auto p = Server().PasswordProfile("wrong");
                // The password is replaced after the profile is built, so everything else stays
                // valid and only authentication can fail.
                p.password = "wrong";
                return p;
              },
              "", "ping failed: connection to server at \"127.0.0.1\"",
              "password authentication failed"},
        Login{"client_certificate", [] { return Server().CertProfile("cert", "CLIENT_KEY", ""); },
              "CERT_USER", "", ""},
        Login{"encrypted_client_key",
              [] {
                // The encrypted key is paired with CLIENT_KEY_PASSWORD here, while the next case
                // passes "" for the same key and expects libpq's key-loading error through the
                // ping.
                return Server().CertProfile("enc", "CLIENT_KEY_ENCRYPTED",
                                            Server().Get("CLIENT_KEY_PASSWORD"));
              },
              "CERT_USER", "", ""},
        Login{"encrypted_client_key_without_password",
              [] { return Server().CertProfile("enc-nopw", "CLIENT_KEY_ENCRYPTED", ""); }, "",
              "ping failed: connection to server at \"127.0.0.1\"",
              "could not load private key file"},
        Login{"missing_ca_file",
              [] {
                auto p = Server().PasswordProfile("noca");
                // A CA path that cannot exist. The expected error has no "ping failed" prefix,
                // unlike the server-side failures above.
                p.ssl_root_cert = "/nonexistent/ca.crt";
                return p;
              },
              "",
              "SSL CA certificate (sslrootcert) not readable: /nonexistent/ca.crt: No such file or "
              "directory",
              ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveTest, ProbeProfileReportsTheVersionOrTheReason) {
  // ProbeProfile reports through success, version and error fields rather than a Result. The three
  // profiles cover success, a server refusal and a local file error.
  auto ok = ProbeProfile(Server().PasswordProfile("t1"));
  EXPECT_TRUE(ok.success) << ok.error;
  EXPECT_TRUE(ok.version.starts_with("PostgreSQL 15")) << ok.version;

  auto wrong = Server().PasswordProfile("t2");
  wrong.password = "wrong";
  auto refused = ProbeProfile(wrong);
  EXPECT_FALSE(refused.success);
  // The prefix here is "Ping failed: " with a capital P, while DBConnection::LastError uses "ping
  // failed: ".
  EXPECT_TRUE(refused.error.starts_with("Ping failed: ")) << refused.error;
  EXPECT_NE(refused.error.find("password authentication failed"), std::string::npos)
      << refused.error;

  auto no_ca = Server().PasswordProfile("t3");
  no_ca.ssl_root_cert = "/nonexistent/ca.crt";
  auto missing = ProbeProfile(no_ca);
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.error,
            "SSL CA certificate (sslrootcert) not readable: /nonexistent/ca.crt: No such file or "
            "directory");
}

TEST_F(LiveTest, ProbeProfileToAServerThatRefusesVersionStillSucceeds) {
  // The random suffix keeps the database name unique for each run.
  std::string db = "qv_nover_" + RandomHex(4);
  Server().Admin("CREATE DATABASE " + db);
  // Without EXECUTE on version() the probe cannot read the version, yet it must still report
  // success with version "unknown".
  Server().Admin("REVOKE EXECUTE ON FUNCTION version() FROM PUBLIC", db);
  auto profile = Server().PasswordProfile("nover");
  profile.database = db;
  auto result = ProbeProfile(profile);
  // The database is dropped right after the probe; WITH (FORCE) ends any session still attached to
  // it.
  Server().Admin("DROP DATABASE " + db + " WITH (FORCE)");
  EXPECT_TRUE(result.success) << result.error;
  EXPECT_EQ(result.version, "unknown");
}

TEST_F(LiveTest, EveryPooledConnectionOfAReadOnlyProfileRefusesWrites) {
  std::string table = "qv_ro_" + RandomHex(4);
  // GRANT ALL to PUBLIC means the refusal below can come only from read-only mode, not from
  // missing privileges.
  Server().Admin("CREATE TABLE " + table + " (x int); GRANT ALL ON " + table + " TO PUBLIC");
  auto profile = Server().PasswordProfile("ro");
  profile.read_only = true;
  DBConnection conn;
  ASSERT_TRUE(conn.Connect(profile));
  auto pool = conn.Pool();
  // Each connection is held so every Acquire hands out a different one, and all kMaxPoolConns are
  // checked, not just the first.
  std::vector<PooledConn> held;
  for (int i = 0; i < kMaxPoolConns; ++i) {
    auto c = pool->Acquire(DeadlineIn(std::chrono::seconds(10)));
    ASSERT_TRUE(c) << c.error().message();
    auto shown =
        c->Exec("SHOW default_transaction_read_only", DeadlineIn(std::chrono::seconds(10)));
    ASSERT_TRUE(shown);
    EXPECT_STREQ(PQgetvalue(shown->get(), 0, 0), "on");
    auto write =
        c->Exec("INSERT INTO " + table + " VALUES (1)", DeadlineIn(std::chrono::seconds(10)));
    ASSERT_FALSE(write);
    // The exact message format is severity, server text, then the SQLSTATE in parentheses.
    EXPECT_EQ(write.error().message(),
              "ERROR: cannot execute INSERT in a read-only transaction (SQLSTATE 25006)");
    held.push_back(std::move(*c));
  }
  // The borrowed connections go back to the pool before Disconnect.
  held.clear();
  conn.Disconnect();
  Server().Admin("DROP TABLE " + table);
}

TEST_F(LiveTest, BorrowersBeyondFiveWaitAndCanStopWaiting) {
  DBConnection conn;
  ASSERT_TRUE(conn.Connect(Server().PasswordProfile("cap")));
  auto pool = conn.Pool();
  std::vector<PooledConn> held;
  // This fills the pool to its cap with connections that stay borrowed.
  for (int i = 0; i < kMaxPoolConns; ++i) {
    auto c = pool->Acquire(DeadlineIn(std::chrono::seconds(10)));
    ASSERT_TRUE(c) << c.error().message();
    held.push_back(std::move(*c));
  }
  EXPECT_EQ(pool->Size(), kMaxPoolConns);

  // With every connection lent, this waits out the 200 ms deadline and then fails with the timeout
  // message.
  auto timed_out = pool->Acquire(DeadlineIn(std::chrono::milliseconds(200)));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "timed out waiting for a free connection");

  CancelToken cancel;
  // This waits with no deadline, so only the token can end it. Cancel() may run before or after
  // the wait starts, and the test expects a cancelled result either way.
  auto cancelled =
      std::async(std::launch::async, [&] { return pool->Acquire(kNoDeadline, &cancel); });
  cancel.Cancel();
  auto stopped = cancelled.get();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().IsCancelled());

  auto waiter = std::async(std::launch::async, [&] { return pool->Acquire(kNoDeadline); });
  // The native handle is read before the PooledConn is destroyed by pop_back.
  PGconn* returned = NativeConn(held.back());
  held.pop_back();  // returned to the pool: the waiter gets it
  auto got = waiter.get();
  ASSERT_TRUE(got) << got.error().message();
  // Getting the same PGconn shows the waiter received the returned connection rather than a new
  // one, and Size stays at the cap.
  EXPECT_EQ(NativeConn(*got), returned);
  EXPECT_EQ(pool->Size(), kMaxPoolConns);
}

// The way query code drives a borrowed connection: its own send/wait/read loop, a user cancel
// through PooledConn::Cancel from a CancelToken callback, and MarkBroken.
TEST_F(LiveTest, ABorrowedConnectionServesAnAsyncLoopWithUserCancel) {
  DBConnection conn;
  ASSERT_TRUE(conn.Connect(Server().PasswordProfile("loop")));
  auto pool = conn.Pool();
  auto borrowed = pool->Acquire(DeadlineIn(std::chrono::seconds(10)));
  ASSERT_TRUE(borrowed);
  PooledConn& c = *borrowed;
  CancelToken cancel;
  // While the registration returned by OnCancel lives, cancel.Cancel() calls c.Cancel(). It is
  // Reset before c is released.
  auto on_cancel = cancel.OnCancel([&c] { (void)c.Cancel(); });
  // This is a raw libpq send on the borrowed connection, bypassing Pool::Exec.
  ASSERT_EQ(PQsendQuery(NativeConn(c), "SELECT pg_sleep(600)"), 1);
  std::string pid = std::to_string(PQbackendPID(NativeConn(c)));
  // The test waits until the backend shows as active, so the cancel hits a running statement and
  // not one still in transit.
  ASSERT_TRUE(quorvel::testing::Eventually(
      [&] {
        return Server().Admin("SELECT state FROM pg_stat_activity WHERE pid = " + pid) == "active";
      },
      std::chrono::seconds(20)));
  cancel.Cancel();
  std::string code;
  // This is libpq's non-blocking read loop: wait until readable, consume input, then drain results
  // while PQisBusy is 0. A null PQgetResult ends the query.
  for (bool done = false; !done;) {
    // The 30-second deadline bounds the loop if the cancel never takes effect.
    ASSERT_EQ(c.Wait(POLLIN, DeadlineIn(std::chrono::seconds(30))), WaitResult::kReady);
    ASSERT_EQ(PQconsumeInput(NativeConn(c)), 1);
    while (!done && PQisBusy(NativeConn(c)) == 0) {
      PgResult result(PQgetResult(NativeConn(c)));
      if (result == nullptr) {
        done = true;
      } else if (PQresultStatus(result.get()) == PGRES_FATAL_ERROR) {
        code = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      }
    }
  }
  EXPECT_EQ(code, "57014");  // query_canceled: the connection itself is fine
  on_cancel.Reset();
  PGconn* same = NativeConn(c);
  // Releasing and reacquiring gives back the same handle, so a cancelled query does not cost the
  // connection.
  borrowed->Release();
  auto again = pool->Acquire(DeadlineIn(std::chrono::seconds(10)));
  ASSERT_TRUE(again);
  EXPECT_EQ(NativeConn(*again), same);
  // After MarkBroken, the release drops the connection instead of pooling it, so Size goes from 1
  // to 0.
  again->MarkBroken();
  again->Release();
  EXPECT_EQ(pool->Size(), 0);
}

}  // namespace
}  // namespace quorvel::db
