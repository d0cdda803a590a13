// DBConnection against loopback addresses that refuse or never answer; the live server's
// behaviour is covered by tests/integration.
#include "db/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/sockets.h"

namespace quorvel::db {
namespace {

using quorvel::testing::BlackHole;
using quorvel::testing::RefusingPort;

config::ConnectionProfile ProfileAt(int port) {
  config::ConnectionProfile p;
  p.id = "p1";
  p.name = "local";
  p.host = "127.0.0.1";
  p.port = port;
  p.database = "app";
  p.username = "bob";
  p.password = "secret";
  return p;
}

// Records every reported state change.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> states;

  // Locks because in some tests Connect reports from a std::async thread while the test thread
  // reads. Each report becomes "state" or "state: message", so a whole sequence can be compared as
  // strings.
  StateEmitFn Fn() {
    return [this](ConnectionState state, const std::string& message) {
      std::lock_guard lock(mu);
      states.push_back(std::string(ToString(state)) + (message.empty() ? "" : ": " + message));
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mu);
    return states;
  }
};

// Polls every 10 ms and has no upper bound; if the state is never reached the test hangs.
void WaitForState(const DBConnection& conn, ConnectionState want) {
  while (conn.State() != want) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A fresh connection has no pool: Ping fails with the not-connected error, and ServerVersion gives
// an empty string rather than an error.
TEST(DBConnection, StartsDisconnectedWithoutPool) {
  DBConnection conn;
  EXPECT_EQ(conn.State(), ConnectionState::kDisconnected);
  EXPECT_FALSE(conn.IsConnected());
  EXPECT_EQ(conn.Pool(), nullptr);
  auto ping = conn.Ping();
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().message(), "not connected to database");
  EXPECT_EQ(conn.ServerVersion(), "");
}

struct FailingStep {
  const char* name;
  std::function<void(config::ConnectionProfile&)> spoil;
  std::string kept_prefix;
  std::string returned_prefix;
};

class ConnectFailureTest : public ::testing::TestWithParam<FailingStep> {};

// Each parameter spoils one step of Connect and checks both wordings, that no pool is installed,
// and that exactly two reports were made.
TEST_P(ConnectFailureTest, KeepsOneWordingAndReturnsTheOther) {
  config::ConnectionProfile profile = ProfileAt(RefusingPort());
  GetParam().spoil(profile);
  Recorder recorder;
  DBConnection conn(recorder.Fn());
  auto status = conn.Connect(profile);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message().starts_with(GetParam().returned_prefix))
      << status.error().message();
  EXPECT_EQ(conn.State(), ConnectionState::kError);
  EXPECT_TRUE(conn.LastError().starts_with(GetParam().kept_prefix)) << conn.LastError();
  EXPECT_EQ(conn.Pool(), nullptr);
  // The "error" report's message is the kept wording, that is LastError, not the error Connect
  // returned.
  EXPECT_EQ(recorder.Get(), (std::vector<std::string>{"connecting", "error: " + conn.LastError()}));
}

// One case per step, named by its `name`. The host "a\0b c" contains a blank, so it is quoted; cut
// at the NUL, the string reads sslmode=disable host='a with an open quote, which the connection
// string check rejects. The "refused" case changes nothing and fails at the ping because the port
// refuses.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectFailureTest,
    ::testing::Values(
        FailingStep{"missing_ca_file_before_any_traffic",
                    [](config::ConnectionProfile& p) {
                      // verify-full with an unreadable CA file stops at the TLS check; both
                      // wordings are equal because Open passes the check's message and error
                      // unchanged.
                      p.ssl_mode = "verify-full";
                      p.ssl_root_cert = "/nonexistent/ca.crt";
                    },
                    "SSL CA certificate (sslrootcert) not readable: /nonexistent/ca.crt: ",
                    "SSL CA certificate (sslrootcert) not readable: /nonexistent/ca.crt: "},
        FailingStep{"ssh_tunnel",
                    [](config::ConnectionProfile& p) {
                      p.ssh_enabled = true;
                      p.ssh_host = "127.0.0.1";
                    },
                    "ssh tunnel: ", "ssh tunnel: "},
        FailingStep{"string_libpq_cannot_parse",
                    [](config::ConnectionProfile& p) { p.host = std::string("a\0b c", 5); },
                    "invalid connection config: ", "parse connection config: "},
        FailingStep{"refused", [](config::ConnectionProfile&) {},
                    "ping failed: connection to server at \"127.0.0.1\"",
                    "ping database: connection to server at \"127.0.0.1\""}),
    [](const auto& info) { return std::string(info.param.name); });

// BlackHole never answers, so only the kConnectTimeout deadline ends the attempt; the kept message
// is the ping failure ending in "timeout expired", and 5 s of slack are allowed on top of the
// limit.
TEST(DBConnection, ServerThatNeverAnswersEndsInErrorAtTheConnectLimit) {
  BlackHole hole;
  DBConnection conn;
  auto started = pg::Clock::now();
  auto status = conn.Connect(ProfileAt(hole.port()));
  auto took = pg::Clock::now() - started;
  ASSERT_FALSE(status);
  EXPECT_EQ(conn.State(), ConnectionState::kError);
  EXPECT_EQ(conn.LastError(), "ping failed: connection to server at \"127.0.0.1\", port " +
                                  std::to_string(hole.port()) + " failed: timeout expired");
  EXPECT_LT(took, kConnectTimeout + std::chrono::seconds(5));  // the limit holds, no hang
}

// Waiting for "connecting" guarantees the cancel token is registered, since Connect sets
// connecting_ and the state under the same lock. Disconnect then cancels it and raises the
// generation.
TEST(DBConnection, DisconnectStopsAConnectUnderWayAndWins) {
  BlackHole hole;
  Recorder recorder;
  DBConnection conn(recorder.Fn());
  auto connecting =
      std::async(std::launch::async, [&] { return conn.Connect(ProfileAt(hole.port())); });
  WaitForState(conn, ConnectionState::kConnecting);
  conn.Disconnect();
  // Far below the 10 s connect limit: the attempt was stopped, not waited out.
  ASSERT_EQ(connecting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto status = connecting.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), kClosedDuringConnect);
  EXPECT_EQ(conn.State(), ConnectionState::kDisconnected);
  EXPECT_EQ(conn.LastError(), "");
  // The overtaken Connect adds no report of its own; there is no "error" entry after
  // "disconnected".
  EXPECT_EQ(recorder.Get(), (std::vector<std::string>{"connecting", "disconnected"}));
}

// The first Connect hangs on BlackHole; the second, aimed at a refusing port, overtakes it.
TEST(DBConnection, ALaterConnectOvertakesAnEarlierOne) {
  BlackHole hole;
  int refused = RefusingPort();
  Recorder recorder;
  DBConnection conn(recorder.Fn());
  auto first = std::async(std::launch::async, [&] { return conn.Connect(ProfileAt(hole.port())); });
  WaitForState(conn, ConnectionState::kConnecting);
  // Runs on the test thread; its TakeLocked cancels the first attempt's token and raises the
  // generation, so the first returns kClosedDuringConnect.
  auto second = conn.Connect(ProfileAt(refused));
  ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto overtaken = first.get();
  ASSERT_FALSE(overtaken);
  EXPECT_EQ(overtaken.error().message(), kClosedDuringConnect);
  ASSERT_FALSE(second);
  EXPECT_EQ(conn.State(), ConnectionState::kError);  // as the later Connect left it
  EXPECT_TRUE(conn.LastError().starts_with("ping failed: ")) << conn.LastError();
}

// Disconnect reports every time, without comparing against the current state.
TEST(DBConnection, DisconnectReportsEvenWhenAlreadyDisconnected) {
  Recorder recorder;
  DBConnection conn(recorder.Fn());
  conn.Disconnect();
  conn.Disconnect();
  EXPECT_EQ(recorder.Get(), (std::vector<std::string>{"disconnected", "disconnected"}));
}

}  // namespace
}  // namespace quorvel::db
