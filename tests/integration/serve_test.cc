// The whole program in browser mode: start-up failures and fallbacks, and profiles and
// connections driven over HTTP exactly as the page drives them.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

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

class ServeTest : public ::testing::Test {
 protected:
  std::string ConfigDir() const { return home_.path() + "/config/quorvel"; }

  std::unique_ptr<Process> Start() {
    return std::make_unique<Process>(
        std::vector<std::string>{QUORVEL_BIN, "--serve", "--port", "0"},
        std::map<std::string, std::string>{{"HOME", home_.path()},
                                           {"XDG_CONFIG_HOME", home_.path() + "/config"},
                                           {"XDG_DATA_HOME", home_.path() + "/data"},
                                           {"QUORVEL_SERVE_TOKEN", kToken},
                                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
        home_.path());
  }

  // The port the started program serves on, once it printed its address; 0 if it did not.
  static int Port(const Process& app) {
    if (!app.WaitForStdout("Quorvel is serving at", seconds(30))) return 0;
    std::string out = app.Stdout();
    std::size_t colon = out.find("127.0.0.1:");
    return std::atoi(out.c_str() + colon + 10);
  }

  TempDir home_;
};

TEST_F(ServeTest, AKeyFileOfTheWrongLengthStopsStartUp) {
  fs::create_directories(ConfigDir());
  std::ofstream(ConfigDir() + "/quorvel.key", std::ios::binary) << std::string(31, 'k');
  auto app = Start();
  EXPECT_EQ(app->Wait(seconds(30)), 1);
  EXPECT_NE(app->Stderr().find("failed to load encryption key: "), std::string::npos) << app->Stderr();
}

TEST_F(ServeTest, ADamagedConnectionsFileIsKeptAsideAndStartUpGoesOn) {
  fs::create_directories(ConfigDir());
  std::ofstream(ConfigDir() + "/connections.json") << "{not json";
  auto app = Start();
  ASSERT_GT(Port(*app), 0) << app->Stderr();
  EXPECT_NE(app->Stderr().find("connections.json was unparseable"), std::string::npos) << app->Stderr();
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(ConfigDir())) {
    if (entry.path().filename().string().starts_with("connections.json.corrupt-")) {
      ++backups;
      EXPECT_EQ(ReadFile(entry.path().string()), "{not json");
    }
  }
  EXPECT_EQ(backups, 1);
}

TEST_F(ServeTest, ProfilesAndConnectionsRoundTripOverHttp) {
  if (Env("QUORVEL_TEST_PG_PORT").empty()) GTEST_FAIL() << "run through ./scripts/test";
  auto app = Start();
  const int port = Port(*app);
  ASSERT_GT(port, 0) << app->Stderr();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  client.set_default_headers({{"Authorization", std::string("Bearer ") + kToken}});
  auto call = [&](const std::string& service, const std::string& method, Json args) {
    auto res = client.Post("/api/call", Json{{"service", service}, {"method", method}, {"args", args}}.dump(),
                           "application/json");
    return res ? Json::parse(res->body) : Json();
  };

  // Connection states as the page sees them.
  std::mutex mu;
  std::vector<std::string> states;
  std::atomic<bool> stop{false};
  std::atomic<bool> live{false};
  httplib::Client events("127.0.0.1", port);
  events.set_default_headers({{"Authorization", std::string("Bearer ") + kToken}});
  std::thread reader([&] {
    std::string buffer;
    events.Get("/api/events", [&](const char* data, std::size_t size) {
      buffer.append(data, size);
      live = true;
      std::size_t end;
      while ((end = buffer.find("\n\n")) != std::string::npos) {
        std::string frame = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (frame.starts_with("event: connection:state\n")) {
          Json payload = Json::parse(frame.substr(frame.find("data: ") + 6));
          std::lock_guard lock(mu);
          states.push_back(payload.at("state").get<std::string>());
        }
      }
      return !stop;
    });
  });

  Json profile = {{"name", "Local"},
                  {"host", Env("QUORVEL_TEST_PG_HOST")},
                  {"port", std::atoi(Env("QUORVEL_TEST_PG_PORT").c_str())},
                  {"database", Env("QUORVEL_TEST_PG_DATABASE")},
                  {"username", Env("QUORVEL_TEST_PG_USER")},
                  {"password", Env("QUORVEL_TEST_PG_PASSWORD")},
                  {"ssl_mode", "require"}};
  Json saved = call("ConnectionService", "SaveConnection", Json::array({profile}));
  ASSERT_TRUE(saved.contains("result")) << saved.dump();
  const std::string id = saved["result"]["id"];
  ASSERT_FALSE(id.empty());
  Json listed = call("ConnectionService", "ListConnections", Json::array());
  ASSERT_EQ(listed["result"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["result"][0]["password"], Env("QUORVEL_TEST_PG_PASSWORD"));
  EXPECT_EQ(ReadFile(ConfigDir() + "/connections.json").find(Env("QUORVEL_TEST_PG_PASSWORD")), std::string::npos);

  Json nameless = profile;
  nameless["name"] = "";
  Json refused = call("ConnectionService", "SaveConnection", Json::array({nameless}));
  EXPECT_EQ(refused["error"]["message"], "validate profile: connection name is required");
  EXPECT_EQ(refused["error"]["kind"], "RuntimeError");

  ASSERT_TRUE(Eventually([&] { return live.load(); }, seconds(10)));
  Json connected = call("DBService", "Connect", Json::array({id}));
  EXPECT_TRUE(connected.contains("result")) << connected.dump();
  Json open = call("DBService", "ListOpenConnections", Json::array());
  ASSERT_EQ(open["result"].size(), 1u) << open.dump();
  EXPECT_EQ(open["result"][0]["state"], "connected");
  call("DBService", "CloseOne", Json::array({id}));
  EXPECT_TRUE(Eventually(
      [&] {
        std::lock_guard lock(mu);
        return states == std::vector<std::string>{"connecting", "connected", "disconnected"};
      },
      seconds(10)))
      << ::testing::PrintToString(states);
  stop = true;
  events.stop();
  reader.join();
}

}  // namespace
}  // namespace quorvel::testing
