// The whole program in browser mode: start-up failures and fallbacks, and profiles,
// connections and streamed queries driven over HTTP exactly as the page drives them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "private_keyring.h"
#include "process.h"

namespace quorvel::testing {
namespace {

using Json = nlohmann::json;
using std::chrono::seconds;
namespace fs = std::filesystem;

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

struct Event {
  std::string name;
  Json payload;
};

// The served program's event stream, read on a thread of its own from construction to
// destruction: every event in arrival order (comment lines are skipped).
class EventLog {
 public:
  explicit EventLog(int port) : client_("127.0.0.1", port) {
    client_.set_default_headers({{"Authorization", std::string("Bearer ") + kToken}});
    reader_ = std::thread([this] {
      std::string buffer;
      client_.Get("/api/events", [this, &buffer](const char* data, std::size_t size) {
        buffer.append(data, size);
        live_ = true;
        std::size_t end;
        while ((end = buffer.find("\n\n")) != std::string::npos) {
          std::string frame = buffer.substr(0, end);
          buffer.erase(0, end + 2);
          std::size_t data_at = frame.find("\ndata: ");
          if (!frame.starts_with("event: ") || data_at == std::string::npos) continue;
          Event event{frame.substr(7, data_at - 7), Json::parse(frame.substr(data_at + 7))};
          std::lock_guard lock(mu_);
          events_.push_back(std::move(event));
        }
        return !stop_;
      });
    });
  }
  ~EventLog() {
    stop_ = true;
    client_.stop();
    reader_.join();
  }

  // Waits until the stream is open (its opening comment arrived).
  bool WaitLive() {
    return Eventually([this] { return live_.load(); }, seconds(10));
  }

  // Waits until `done` holds for the events received so far.
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& done) {
    return Eventually(
        [&] {
          std::lock_guard lock(mu_);
          return done(events_);
        },
        seconds(60));
  }

  // The events received so far whose payload carries `exec_id` as its execId.
  std::vector<Event> OfRun(const std::string& exec_id) {
    std::lock_guard lock(mu_);
    std::vector<Event> run;
    for (const Event& event : events_)
      if (event.payload.is_object() && event.payload.value("execId", "") == exec_id)
        run.push_back(event);
    return run;
  }

  std::vector<std::string> States() {
    std::lock_guard lock(mu_);
    std::vector<std::string> states;
    for (const Event& event : events_)
      if (event.name == "connection:state") states.push_back(event.payload.at("state"));
    return states;
  }

 private:
  httplib::Client client_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> live_{false};
  std::mutex mu_;
  std::vector<Event> events_;
};

class ServeTest : public ::testing::Test {
 protected:
  std::string ConfigDir() const { return home_.path() + "/config/quorvel"; }

  // Without a keyring unless the test set `bus_`.
  std::unique_ptr<Process> Start() {
    return std::make_unique<Process>(
        std::vector<std::string>{QUORVEL_BIN, "--serve", "--port", "0"},
        std::map<std::string, std::string>{{"HOME", home_.path()},
                                           {"XDG_CONFIG_HOME", home_.path() + "/config"},
                                           {"XDG_DATA_HOME", home_.path() + "/data"},
                                           {"QUORVEL_SERVE_TOKEN", kToken},
                                           {"QUORVEL_LOG_LEVEL", "debug"},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus_}},
        home_.path());
  }

  // The port the started program serves on, once it printed its address; 0 if it did not.
  static int Port(const Process& app) {
    if (!app.WaitForStdout("Quorvel is serving at", seconds(30))) return 0;
    std::string out = app.Stdout();
    std::size_t colon = out.find("127.0.0.1:");
    return std::atoi(out.c_str() + colon + 10);
  }

  // Starts the program and opens a client and a live event stream on it, as the page does.
  void Serve() {
    app_ = Start();
    const int port = Port(*app_);
    ASSERT_GT(port, 0) << app_->Stderr();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    client_->set_read_timeout(120, 0);
    client_->set_default_headers({{"Authorization", std::string("Bearer ") + kToken}});
    events_ = std::make_unique<EventLog>(port);
    ASSERT_TRUE(events_->WaitLive());
  }

  // The reply of one bound-method call: {"result": ...} or {"error": ENVELOPE}; null when the
  // request itself failed.
  Json Call(const std::string& service, const std::string& method, Json args) {
    auto res = client_->Post("/api/call",
                             Json{{"service", service}, {"method", method}, {"args", args}}.dump(),
                             "application/json");
    return res ? Json::parse(res->body) : Json();
  }

  // A profile of the throwaway server's password role, over TLS.
  static Json TestServerProfile() {
    return {{"name", "Local"},
            {"host", Env("QUORVEL_TEST_PG_HOST")},
            {"port", std::atoi(Env("QUORVEL_TEST_PG_PORT").c_str())},
            {"database", Env("QUORVEL_TEST_PG_DATABASE")},
            {"username", Env("QUORVEL_TEST_PG_USER")},
            {"password", Env("QUORVEL_TEST_PG_PASSWORD")},
            {"ssl_mode", "require"}};
  }

  // Saves the test server's profile and connects it; the connection id.
  std::string ConnectTestServer() {
    Json saved = Call("ConnectionService", "SaveConnection", Json::array({TestServerProfile()}));
    EXPECT_TRUE(saved.contains("result")) << saved.dump();
    const std::string id = saved["result"].value("id", "");
    Json connected = Call("DBService", "Connect", Json::array({id}));
    EXPECT_TRUE(connected.contains("result")) << connected.dump();
    return id;
  }

  TempDir home_;
  std::string bus_ = "disabled:";
  std::unique_ptr<Process> app_;
  std::unique_ptr<httplib::Client> client_;
  std::unique_ptr<EventLog> events_;
};

TEST_F(ServeTest, AKeyFileOfTheWrongLengthStopsStartUp) {
  fs::create_directories(ConfigDir());
  std::ofstream(ConfigDir() + "/quorvel.key", std::ios::binary) << std::string(31, 'k');
  auto app = Start();
  EXPECT_EQ(app->Wait(seconds(30)), 1);
  EXPECT_NE(app->Stderr().find("failed to load encryption key: "), std::string::npos)
      << app->Stderr();
}

TEST_F(ServeTest, AKeyFileOpenToOthersStopsStartUpWithTheFix) {
  fs::create_directories(ConfigDir());
  const std::string key = ConfigDir() + "/quorvel.key";
  std::ofstream(key, std::ios::binary) << std::string(32, 'k');
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
  auto app = Start();
  EXPECT_EQ(app->Wait(seconds(30)), 1);
  EXPECT_NE(app->Stderr().find("failed to load encryption key: key file " + key +
                               " is open to group or others (mode 0644); make it private with: chmod 600 " + key),
            std::string::npos)
      << app->Stderr();
}

TEST_F(ServeTest, ADamagedConnectionsFileIsKeptAsideAndStartUpGoesOn) {
  fs::create_directories(ConfigDir());
  std::ofstream(ConfigDir() + "/connections.json") << "{not json";
  auto app = Start();
  ASSERT_GT(Port(*app), 0) << app->Stderr();
  EXPECT_NE(app->Stderr().find("connections.json was unparseable"), std::string::npos)
      << app->Stderr();
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(ConfigDir())) {
    if (entry.path().filename().string().starts_with("connections.json.corrupt-")) {
      ++backups;
      EXPECT_EQ(ReadFile(entry.path().string()), "{not json");
    }
  }
  EXPECT_EQ(backups, 1);
}

// A call held by a Secret Service that stopped answering does not hold up quitting: the
// program ends within the shutdown caps (2 s + 0.8 s).
TEST_F(ServeTest, QuittingWhileAHungKeyringHoldsACallStaysWithinTheShutdownCaps) {
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ok()) << keyring.log();
  bus_ = keyring.address();
  ASSERT_NO_FATAL_FAILURE(Serve());
  ASSERT_NE(app_->Stderr().find("storing credentials in the OS keyring"), std::string::npos) << app_->Stderr();
  Json profile = {{"name", "p"}, {"host", "db.example"}, {"port", 5432},
                  {"database", "d"}, {"username", "u"}, {"password", "pw"}};
  ASSERT_TRUE(Call("ConnectionService", "SaveConnection", Json::array({profile})).contains("result"));

  keyring.Freeze();
  std::thread caller([this] { Call("ConnectionService", "ListConnections", Json::array()); });
  ASSERT_TRUE(app_->WaitForStderr("method=ListConnections", seconds(10))) << app_->Stderr();
  const auto quit = std::chrono::steady_clock::now();
  app_->Signal(SIGTERM);
  EXPECT_EQ(app_->Wait(seconds(10)), 0) << app_->Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::milliseconds(2800)) << app_->Stderr();
  caller.join();
}

TEST_F(ServeTest, ProfilesAndConnectionsRoundTripOverHttp) {
  if (Env("QUORVEL_TEST_PG_PORT").empty()) GTEST_FAIL() << "run through ./scripts/test";
  ASSERT_NO_FATAL_FAILURE(Serve());

  Json profile = TestServerProfile();
  Json saved = Call("ConnectionService", "SaveConnection", Json::array({profile}));
  ASSERT_TRUE(saved.contains("result")) << saved.dump();
  const std::string id = saved["result"]["id"];
  ASSERT_FALSE(id.empty());
  Json listed = Call("ConnectionService", "ListConnections", Json::array());
  ASSERT_EQ(listed["result"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["result"][0]["password"], "");  // the list says only that one is saved
  EXPECT_EQ(listed["result"][0]["has_password"], true);
  Json got = Call("ConnectionService", "GetConnection", Json::array({id}));
  EXPECT_EQ(got["result"]["password"], Env("QUORVEL_TEST_PG_PASSWORD"));
  EXPECT_EQ(ReadFile(ConfigDir() + "/connections.json").find(Env("QUORVEL_TEST_PG_PASSWORD")),
            std::string::npos);

  Json nameless = profile;
  nameless["name"] = "";
  Json refused = Call("ConnectionService", "SaveConnection", Json::array({nameless}));
  EXPECT_EQ(refused["error"]["message"], "validate profile: connection name is required");
  EXPECT_EQ(refused["error"]["kind"], "RuntimeError");

  Json connected = Call("DBService", "Connect", Json::array({id}));
  EXPECT_TRUE(connected.contains("result")) << connected.dump();
  Json open = Call("DBService", "ListOpenConnections", Json::array());
  ASSERT_EQ(open["result"].size(), 1u) << open.dump();
  EXPECT_EQ(open["result"][0]["state"], "connected");
  Call("DBService", "CloseOne", Json::array({id}));
  const std::vector<std::string> expected{"connecting", "connected", "disconnected"};
  EXPECT_TRUE(Eventually([&] { return events_->States() == expected; }, seconds(10)))
      << ::testing::PrintToString(events_->States());
}

// A query run from a tab streams "query:start", chunks of at most 1000 rows in order and
// "query:end" to the event stream, and the call returns the summary without rows.
TEST_F(ServeTest, AQueryStreamsItsRowsToTheEventStream) {
  if (Env("QUORVEL_TEST_PG_PORT").empty()) GTEST_FAIL() << "run through ./scripts/test";
  ASSERT_NO_FATAL_FAILURE(Serve());
  const std::string conn = ConnectTestServer();
  const Json columns =
      Json::parse(R"([{"name":"n","dataType":"int4"},{"name":"label","dataType":"text"},)"
                  R"({"name":"even","dataType":"bool"}])");
  struct Case {
    int rows;
    std::vector<std::size_t> chunks;
    std::int64_t row_count;
    bool truncated;
  };
  const Case cases[] = {
      {2500, {1000, 1000, 500}, 2500, false},
      {2000, {1000, 1000}, 2000, false},
      {0, {}, 0, false},
      {100001, std::vector<std::size_t>(100, 1000), 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string exec_id = "tab-" + std::to_string(c.rows);
    const std::string sql =
        "SELECT g AS n, 'row ' || g AS label, g % 2 = 0 AS even FROM generate_series(1, " +
        std::to_string(c.rows) + ") AS g";
    Json reply = Call("QueryService", "ExecuteQueryOn", Json::array({exec_id, conn, sql}));
    ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 500);
    const Json& result = reply["result"];
    EXPECT_EQ(result["columns"], columns);
    EXPECT_TRUE(result["rows"].is_null());
    EXPECT_EQ(result["rowCount"], c.row_count);
    EXPECT_EQ(result["isSelect"], true);
    EXPECT_EQ(result["streamed"], true);
    EXPECT_EQ(result.value("truncated", false), c.truncated);
    EXPECT_EQ(result.contains("truncated"), c.truncated);

    ASSERT_TRUE(events_->WaitFor([&](const std::vector<Event>& all) {
      for (const Event& event : all)
        if (event.name == "query:end" && event.payload.value("execId", "") == exec_id) return true;
      return false;
    }));
    std::vector<Event> run = events_->OfRun(exec_id);
    ASSERT_GE(run.size(), 2u);
    EXPECT_EQ(run.front().name, "query:start");
    EXPECT_EQ(run.front().payload, (Json{{"execId", exec_id}, {"index", 0}, {"columns", columns}}));
    EXPECT_EQ(run.back().name, "query:end");
    Json end = run.back().payload;
    EXPECT_EQ(end["results"].size(), 1u);
    end.erase("results");
    EXPECT_EQ(end, (Json{{"execId", exec_id},
                         {"rowCount", c.row_count},
                         {"truncated", c.truncated},
                         {"executionTimeMs", result["executionTimeMs"]},
                         {"statementCount", 1},
                         {"commandTag", c.truncated ? "" : "SELECT " + std::to_string(c.rows)},
                         {"transactionState", "idle"}}));
    std::vector<std::size_t> chunks;
    int next = 1;
    bool in_order = true;
    for (std::size_t i = 1; i + 1 < run.size(); ++i) {
      EXPECT_EQ(run[i].name, "query:chunk");
      const Json& rows = run[i].payload["rows"];
      chunks.push_back(rows.size());
      for (const Json& row : rows) {
        in_order =
            in_order && row == Json::array({next, "row " + std::to_string(next), next % 2 == 0});
        ++next;
      }
    }
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_TRUE(in_order);
  }
}

// A statement the server refuses rejects the call with the envelope carrying the server's
// error fields; rows delivered before a failure stay delivered, and no "query:end" follows.
TEST_F(ServeTest, AFailingQueryRejectsTheCallWithTheServerErrorAsCause) {
  if (Env("QUORVEL_TEST_PG_PORT").empty()) GTEST_FAIL() << "run through ./scripts/test";
  ASSERT_NO_FATAL_FAILURE(Serve());
  const std::string conn = ConnectTestServer();
  struct Case {
    std::string sql;
    Json cause;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"SELECT g FROM generate_series(1, 3) AS g WHERE",
       {{"code", "42601"},
        {"message", "syntax error at end of input"},
        {"position", 47},
        {"severity", "ERROR"}},
       {}},
      {"SELECT * FROM no_such_table",
       {{"code", "42P01"},
        {"message", "relation \"no_such_table\" does not exist"},
        {"position", 15},
        {"severity", "ERROR"}},
       {}},
      // Fails at row 1500: the first chunk of 1000 rows went out, the rows after it never do.
      {"SELECT 1 / (1500 - g) AS q FROM generate_series(1, 2000) AS g",
       {{"code", "22012"}, {"message", "division by zero"}, {"severity", "ERROR"}},
       {"query:start", "query:chunk"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.sql);
    const std::string exec_id = "failing-" + std::to_string(i);
    Json reply = Call("QueryService", "ExecuteQueryOn", Json::array({exec_id, conn, c.sql}));
    Json cause = c.cause;
    cause["transactionState"] = "idle";  // the tab's session after the failure
    EXPECT_EQ(reply,
              (Json{{"error",
                     {{"message", c.cause["message"]}, {"kind", "RuntimeError"}, {"cause", cause}}}}));
  }
  // Events of one stream arrive in emission order: once a later run's end is in, every event
  // of the failed runs is too.
  Json sentinel =
      Call("QueryService", "ExecuteQueryOn", Json::array({"sentinel", conn, "SELECT 1"}));
  ASSERT_TRUE(sentinel.contains("result")) << sentinel.dump();
  ASSERT_TRUE(events_->WaitFor([](const std::vector<Event>& all) {
    return !all.empty() && all.back().name == "query:end" &&
           all.back().payload.value("execId", "") == "sentinel";
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].sql);
    std::vector<std::string> names;
    for (const Event& event : events_->OfRun("failing-" + std::to_string(i)))
      names.push_back(event.name);
    EXPECT_EQ(names, cases[i].events);
  }
  std::vector<Event> partial = events_->OfRun("failing-2");
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[1].payload["rows"].size(), 1000u);
}

// Ten slow queries sent in the async form all run at once, and a cancel of one of them gets
// through and ends just that one, while 200 idle connections are held open to the server.
// A streamed query's reply follows its rows on the event stream.
TEST_F(ServeTest, AsyncCallsLeaveRoomForACancelWhileIdleConnectionsAreHeld) {
  if (Env("QUORVEL_TEST_PG_PORT").empty()) GTEST_FAIL() << "run through ./scripts/test";
  ASSERT_NO_FATAL_FAILURE(Serve());
  const std::string conn = ConnectTestServer();
  const std::string port = app_->Stdout().substr(app_->Stdout().find("127.0.0.1:") + 10);
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(sock);
  }
  auto start = [&](const std::string& id, const std::string& sql) {
    auto res = client_->Post("/api/call",
                             Json{{"service", "QueryService"}, {"method", "ExecuteQueryOn"},
                                  {"args", Json::array({id, conn, sql})}, {"async", true}, {"id", id}}
                                 .dump(),
                             "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 202);
  };
  auto reply_of = [&](const std::string& id) {
    Json reply;
    events_->WaitFor([&](const std::vector<Event>& all) {
      for (const Event& event : all)
        if (event.name == "call:reply" && event.payload.value("id", "") == id) reply = event.payload;
      return !reply.is_null();
    });
    return reply;
  };
  for (int i = 0; i < 10; ++i) start("slow-" + std::to_string(i), "SELECT pg_sleep(60)");
  // The cancel may arrive before the statement started: repeat it until the run ends cancelled.
  Json cancelled;
  for (int i = 0; i < 100 && cancelled.is_null(); ++i) {
    EXPECT_TRUE(Call("QueryService", "CancelQuery", Json::array({"slow-3"})).contains("result"));
    events_->WaitFor([&](const std::vector<Event>& all) {
      for (const Event& event : all)
        if (event.name == "call:reply" && event.payload.value("id", "") == "slow-3") cancelled = event.payload;
      return !cancelled.is_null() || true;
    });
    if (cancelled.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(cancelled["error"]["code"], "cancelled");
  EXPECT_TRUE(events_->WaitFor([](const std::vector<Event>& all) {
    int replies = 0;
    for (const Event& event : all) replies += event.name == "call:reply";
    return replies == 1;  // the other nine still run
  }));
  for (int i = 0; i < 10; ++i) Call("QueryService", "CancelQuery", Json::array({"slow-" + std::to_string(i)}));

  start("rows", "SELECT g FROM generate_series(1, 5000) AS g");
  EXPECT_EQ(reply_of("rows")["result"]["rowCount"], 5000);
  // By the time the reply arrived, the run's last event had: the reply follows the rows.
  std::vector<Event> run = events_->OfRun("rows");
  ASSERT_FALSE(run.empty());
  EXPECT_EQ(run.back().name, "query:end");
  for (int sock : idle) ::close(sock);
}

}  // namespace
}  // namespace quorvel::testing
