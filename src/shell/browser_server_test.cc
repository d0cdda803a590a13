#include "shell/browser_server.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/random.h"

namespace quorvel::shell {
namespace {

class Probe {
 public:
  explicit Probe(bridge::DialogFunc save) : save_(std::move(save)) {}
  int Count() { return ++calls; }
  Status Broken() { return Fail("load profile: connection {} not found", Quote("nope")); }
  Result<std::string> Pick() { return save_("rows.csv", {{"CSV files", "*.csv"}}); }
  std::atomic<int> calls{0};

 private:
  bridge::DialogFunc save_;
};

class BrowserServerTest : public testing::Test {
 protected:
  BrowserServerTest()
      : probe_(dialogs_.SaveDialog("Export results")), server_(registry_, hub_, token_) {
    registry_.Bind("Probe", "Count", &probe_, &Probe::Count);
    registry_.Bind("Probe", "Broken", &probe_, &Probe::Broken);
    registry_.Bind("Probe", "Pick", &probe_, &Probe::Pick);
  }
  void SetUp() override {
    Result<int> port = server_.Start(0);
    ASSERT_TRUE(port) << port.error().message();
    port_ = *port;
    dialogs_.SetHost(server_.dialog_host());
  }
  void TearDown() override {
    dialogs_.SetHost(nullptr);
    server_.Stop();
  }

  httplib::Client Client(bool with_token = true) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    if (with_token) client.set_default_headers({{"Authorization", "Bearer " + token_}});
    return client;
  }

  httplib::Result Call(httplib::Client& client, const std::string& method) {
    return client.Post("/api/call", CompactJson(Json{{"service", "Probe"}, {"method", method}, {"args", Json::array()}}),
                       "application/json");
  }

  const std::string token_ = RandomHex(32);
  bridge::Registry registry_;
  bridge::EventHub hub_;
  bridge::Dialogs dialogs_;
  Probe probe_;
  BrowserServer server_;
  int port_ = 0;
};

TEST_F(BrowserServerTest, CallsAnswerWithResultOrEnvelope) {
  httplib::Client client = Client();
  auto ok = Call(client, "Count");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(Json::parse(ok->body), Json::parse(R"({"result":1})"));
  auto failed = Call(client, "Broken");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 200);
  EXPECT_EQ(Json::parse(failed->body),
            Json::parse(R"({"error":{"message":"load profile: connection \"nope\" not found",
                                     "kind":"RuntimeError","cause":{}}})"));
  auto unknown = Call(client, "Missing");
  EXPECT_EQ(Json::parse(unknown->body)["error"]["kind"], "TypeError");
  auto garbage = client.Post("/api/call", "{not json", "application/json");
  EXPECT_EQ(garbage->status, 400);
}

TEST_F(BrowserServerTest, WrongOrMissingTokenIsRefusedBeforeAnyServiceRuns) {
  httplib::Client anonymous = Client(false);
  EXPECT_EQ(Call(anonymous, "Count")->status, 401);
  httplib::Client wrong = Client(false);
  wrong.set_default_headers({{"Authorization", "Bearer " + RandomHex(32)}});
  EXPECT_EQ(Call(wrong, "Count")->status, 401);
  httplib::Client short_token = Client(false);
  short_token.set_default_headers({{"Authorization", "Bearer " + token_.substr(0, 10)}});
  EXPECT_EQ(Call(short_token, "Count")->status, 401);
  EXPECT_EQ(anonymous.Get("/api/events")->status, 401);
  EXPECT_EQ(anonymous.Post("/api/dialog", "{}", "application/json")->status, 401);
  EXPECT_EQ(probe_.calls, 0);
}

TEST_F(BrowserServerTest, HostAndOriginMustNameThisServer) {
  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{{"Host", "evil.example:" + std::to_string(port_)}}, 403},
      {{{"Host", "127.0.0.1:1"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "http://localhost:" + std::to_string(port_)}}, 403},  // Host says 127.0.0.1
      {{{"Origin", "http://127.0.0.1:" + std::to_string(port_)}}, 200},
      {{{"Host", "localhost:" + std::to_string(port_)},
        {"Origin", "http://localhost:" + std::to_string(port_)}},
       200},
  };
  for (const Case& c : cases) {
    httplib::Client client = Client();
    httplib::Headers headers = c.headers;
    auto res = client.Post("/api/call", headers,
                           R"({"service":"Probe","method":"Count","args":[]})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << headers.begin()->second;
  }
  EXPECT_EQ(probe_.calls, 2);
}

TEST_F(BrowserServerTest, TheTokenInTheAddressSetsAStrictHttpOnlyCookie) {
  httplib::Client client = Client(false);
  auto page = client.Get("/?token=" + token_);
  ASSERT_TRUE(page);
  std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_TRUE(client.Get("/?token=wrong")->get_header_value("Set-Cookie").empty());
  httplib::Client with_cookie = Client(false);
  with_cookie.set_default_headers({{"Cookie", "other=1; " + cookie.substr(0, cookie.find(';'))}});
  EXPECT_EQ(Json::parse(Call(with_cookie, "Count")->body)["result"], 1);
  EXPECT_EQ(client.Get("/../CMakeLists.txt")->status, 404);
  EXPECT_EQ(client.Get("/no-such-file.js")->status, 404);
}

// Reads the event stream on a thread and hands each "event:/data:" frame to `on_frame`.
class EventReader {
 public:
  EventReader(int port, const std::string& token, std::function<void(std::string, Json)> on_frame)
      : client_("127.0.0.1", port) {
    client_.set_default_headers({{"Authorization", "Bearer " + token}});
    thread_ = std::thread([this, on_frame = std::move(on_frame)] {
      client_.Get("/api/events", [&](const char* data, std::size_t size) {
        buffer_.append(data, size);
        std::size_t end;
        while ((end = buffer_.find("\n\n")) != std::string::npos) {
          std::string frame = buffer_.substr(0, end);
          buffer_.erase(0, end + 2);
          if (frame.starts_with("event: ")) {
            std::size_t nl = frame.find('\n');
            on_frame(frame.substr(7, nl - 7), Json::parse(frame.substr(nl + 7)));
          }
        }
        return !stop_;
      });
    });
  }
  ~EventReader() {
    stop_ = true;
    client_.stop();
    thread_.join();
  }

 private:
  httplib::Client client_;
  std::string buffer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits until `condition` holds, polling; false after 10 s.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(BrowserServerTest, EventsAndDialogsMakeTheRoundTrip) {
  // With no page listening, a dialog cannot be shown.
  httplib::Client client = Client();
  EXPECT_EQ(Json::parse(Call(client, "Pick")->body)["error"]["message"],
            "no page is connected to show the dialog");

  std::mutex mu;
  std::vector<std::pair<std::string, Json>> seen;
  EventReader reader(port_, token_, [&](std::string name, Json payload) {
    std::lock_guard lock(mu);
    seen.emplace_back(std::move(name), std::move(payload));
  });
  // The stream is open once the hub has a listener.
  ASSERT_TRUE(Eventually([&] {
    hub_.Emit("ping", Json{{"n", 1}, {"text", "two\nlines"}});
    std::lock_guard lock(mu);
    return !seen.empty();
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.front().first, "ping");
    EXPECT_EQ(seen.front().second["text"], "two\nlines");
  }

  std::thread picker([&] {
    httplib::Client c = Client();
    auto res = Call(c, "Pick");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body), Json::parse(R"({"result":"/tmp/out.csv"})"));
  });
  Json request;
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    for (auto& [name, payload] : seen) {
      if (name == "dialog:open") request = payload;
    }
    return !request.is_null();
  }));
  EXPECT_EQ(request["kind"], "save");
  EXPECT_EQ(request["title"], "Export results");
  EXPECT_EQ(request["defaultName"], "rows.csv");
  EXPECT_EQ(request["filters"], Json::parse(R"([{"Display":"CSV files","Pattern":"*.csv"}])"));
  EXPECT_EQ(client.Post("/api/dialog", CompactJson(Json{{"id", 999}, {"path", "/x"}}), "application/json")->status, 404);
  auto answered = client.Post("/api/dialog", CompactJson(Json{{"id", request["id"]}, {"path", "/tmp/out.csv"}}),
                              "application/json");
  EXPECT_EQ(answered->status, 200);
  picker.join();
}

TEST(SameToken, ComparesWholeTokens) {
  EXPECT_TRUE(SameToken("abc", "abc"));
  EXPECT_FALSE(SameToken("abc", "abd"));
  EXPECT_FALSE(SameToken("abc", "ab"));
  EXPECT_FALSE(SameToken("", "a"));
}

}  // namespace
}  // namespace quorvel::shell
