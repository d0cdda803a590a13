/*
 * Exercises BrowserServer end to end: a real server on a system-chosen loopback port, driven by
 * httplib clients. The fixture binds the Probe methods into the registry, starts the server in
 * SetUp, and routes the Dialogs' host through the server, so Probe::Pick shows its dialog via the
 * event stream. The tests cover sync and async calls, the token and cookie checks, the request
 * policy, the assets and their security policy, events, dialog round trips, and what happens when
 * the page's stream goes away. Each test waits on background events by polling with Eventually,
 * bounded at 10 s.
 */
#include "shell/browser_server.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <httplib.h>

#include "core/random.h"

namespace quorvel::shell {
namespace {

class Probe {
 public:
  explicit Probe(bridge::DialogFunc save) : save_(std::move(save)) {}
  // Returns the count after this call, so the first call in a test answers 1.
  int Count() { return ++calls; }
  Status Broken() { return Fail("load profile: connection {} not found", Quote("nope")); }
  // Goes through the save dialog, which the fixture wires to the server's dialog host, so it
  // blocks until the page answers or the dialog fails.
  Result<std::string> Pick() { return save_("rows.csv", {{"CSV files", "*.csv"}}); }
  // Returns once `release` is set (at most 10 s).
  std::string Slow() {
    // 1000 polls of 10 ms each give the 10 s bound.
    for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return "slept";
  }
  // The counter is atomic because sync calls run on connection threads and async calls on threads
  // of their own.
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};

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
    registry_.Bind("Probe", "Slow", &probe_, &Probe::Slow);
  }
  void SetUp() override {
    Result<int> port = server_.Start(0);
    ASSERT_TRUE(port) << port.error().message();
    port_ = *port;
    // The host is set after Start because the dialog host is the running server's.
    dialogs_.SetHost(server_.dialog_host());
  }
  void TearDown() override {
    // The host is unset before stopping, so no dialog reaches a stopped server.
    dialogs_.SetHost(nullptr);
    server_.Stop();
  }

  httplib::Client Client(bool with_token = true) {
    httplib::Client client("127.0.0.1", port_);
    // The 10 s read timeout keeps a hung request from stalling the test for good.
    client.set_read_timeout(10, 0);
    if (with_token) client.set_default_headers({{"Authorization", "Bearer " + token_}});
    return client;
  }

  httplib::Result Call(httplib::Client& client, const std::string& method) {
    // Every sync call in these tests sends an empty argument array.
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
  // The first Count of the test, so the result is 1.
  EXPECT_EQ(Json::parse(ok->body), Json::parse(R"({"result":1})"));
  auto failed = Call(client, "Broken");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 200);
  // A failed Status still answers 200, with the error envelope: message, kind and an empty cause.
  EXPECT_EQ(Json::parse(failed->body),
            Json::parse(R"({"error":{"message":"load profile: connection \"nope\" not found",
                                     "kind":"RuntimeError","cause":{}}})"));
  auto unknown = Call(client, "Missing");
  // An unbound method is reported as a TypeError in the envelope, not as an HTTP error.
  EXPECT_EQ(Json::parse(unknown->body)["error"]["kind"], "TypeError");
  auto garbage = client.Post("/api/call", "{not json", "application/json");
  // Invalid JSON is refused with 400 before any service lookup.
  EXPECT_EQ(garbage->status, 400);
}

TEST_F(BrowserServerTest, WrongOrMissingTokenIsRefusedBeforeAnyServiceRuns) {
  httplib::Client anonymous = Client(false);
  EXPECT_EQ(Call(anonymous, "Count")->status, 401);
  httplib::Client wrong = Client(false);
  wrong.set_default_headers({{"Authorization", "Bearer " + RandomHex(32)}});
  EXPECT_EQ(Call(wrong, "Count")->status, 401);
  httplib::Client short_token = Client(false);
  // A prefix of the real token must fail; SameToken's length check ensures it.
  short_token.set_default_headers({{"Authorization", "Bearer " + token_.substr(0, 10)}});
  EXPECT_EQ(Call(short_token, "Count")->status, 401);
  // Events and dialogs are guarded like calls: every /api path needs a token or a cookie.
  EXPECT_EQ(anonymous.Get("/api/events")->status, 401);
  EXPECT_EQ(anonymous.Post("/api/dialog", "{}", "application/json")->status, 401);
  // No refused request reached the service.
  EXPECT_EQ(probe_.calls, 0);
}

TEST_F(BrowserServerTest, OnlyLoopbackSameOriginJsonRequestsAreAdmitted) {
  const std::string port = std::to_string(port_);
  struct Case {
    httplib::Headers headers;
    std::string content_type;
    int status;
  } cases[] = {
      {{{"Host", "evil.example:" + port}}, "application/json", 403},
      {{{"Host", "127.0.0.1.evil.example:" + port}}, "application/json", 403},
      {{{"Host", "127.0.0.1:9000"}}, "application/json", 200},  // through `ssh -L 9000:…`
      {{{"Host", "localhost:9000"}, {"Origin", "http://localhost:9000"}}, "application/json", 200},
      {{{"Host", "[::1]:9000"}}, "application/json", 200},
      {{{"Host", "localhost:9000"}, {"Origin", "http://localhost:" + port}}, "application/json", 403},
      {{{"Origin", "http://evil.example"}}, "application/json", 403},
      {{{"Origin", "http://localhost:" + port}}, "application/json", 403},  // Host says 127.0.0.1
      {{{"Origin", "http://127.0.0.1:" + port}}, "application/json", 200},
      {{{"Sec-Fetch-Site", "same-origin"}}, "application/json", 200},
      {{{"Sec-Fetch-Site", "cross-site"}}, "application/json", 403},
      {{{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
      {{{"Sec-Fetch-Site", "none"}}, "application/json", 403},
      {{}, "application/json; charset=utf-8", 200},
      {{}, "text/plain", 415},
      {{}, "application/x-www-form-urlencoded", 415},
  };
  int admitted = 0;
  for (const Case& c : cases) {
    httplib::Client client = Client();
    auto res = client.Post("/api/call", c.headers, R"({"service":"Probe","method":"Count","args":[]})",
                           c.content_type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << (c.headers.empty() ? "" : c.headers.begin()->second) << " "
                                     << c.content_type;
    // Each admitted case calls Count once, so the counter proves refused cases never ran a
    // service.
    admitted += c.status == 200;
  }
  EXPECT_EQ(probe_.calls, admitted);
  // Opening the printed address from the address bar is a navigation with "none".
  httplib::Client browser = Client(false);
  // A GET of the page accepts "none", but a cross-site fetch is still refused.
  EXPECT_EQ(browser.Get("/", {{"Sec-Fetch-Site", "none"}})->status, 200);
  EXPECT_EQ(browser.Get("/", {{"Sec-Fetch-Site", "cross-site"}})->status, 403);
  httplib::Client client = Client();
  // The content-type rule also holds on /api/dialog, and the 415 comes before the token is even
  // looked at.
  EXPECT_EQ(client.Post("/api/dialog", R"({"id":1,"path":""})", "text/plain")->status, 415);
}

TEST_F(BrowserServerTest, TheSessionCookieIsPerPortHoldsASecretAndDiesWithTheServer) {
  httplib::Client client = Client(false);
  auto page = client.Get("/?token=" + token_);
  ASSERT_TRUE(page);
  const std::string set_cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  const std::string name = cookie.substr(0, cookie.find('='));
  const std::string secret = cookie.substr(cookie.find('=') + 1);
  EXPECT_EQ(name, "quorvel_session_" + std::to_string(port_));
  // A secret from RandomHex(32) is 64 hex characters, and it differs from the token.
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_NE(secret, token_);
  EXPECT_TRUE(client.Get("/?token=wrong")->get_header_value("Set-Cookie").empty());

  auto call_with_cookie = [&](const std::string& value) {
    httplib::Client c("127.0.0.1", port_);
    // An unrelated cookie is put first, so the server must pick its own out of the header.
    c.set_default_headers({{"Cookie", "other=1; " + value}});
    return c.Post("/api/call", R"({"service":"Probe","method":"Count","args":[]})", "application/json")->status;
  };
  EXPECT_EQ(call_with_cookie(cookie), 200);
  // Neither the token as the value nor a name without the right port opens the API.
  EXPECT_EQ(call_with_cookie("quorvel_session=" + token_), 401);
  EXPECT_EQ(call_with_cookie(name + "=" + token_), 401);
  // The correct secret under another port's name is refused, because the name must match exactly.
  EXPECT_EQ(call_with_cookie("quorvel_session_1=" + secret), 401);

  // A restarted server refuses the cookie of the one before.
  server_.Stop();
  BrowserServer restarted(registry_, hub_, token_);
  // Rebinding the same port gives a new Impl with a new session secret. The fixture's TearDown
  // calls Stop again, which returns at once.
  Result<int> port = restarted.Start(port_);
  ASSERT_TRUE(port) << port.error().message();
  // The old cookie carries the right name for this port but the old secret.
  EXPECT_EQ(call_with_cookie(cookie), 401);
}

TEST_F(BrowserServerTest, TwoServersSideBySideKeepTheirOwnSessions) {
  // The second server shares the registry, hub and token, so only the cookie names and secrets
  // tell the two apart.
  BrowserServer second(registry_, hub_, token_);
  Result<int> second_port = second.Start(0);
  ASSERT_TRUE(second_port) << second_port.error().message();
  // The session cookie of the page of `port`, as its first load sets it.
  auto session_cookie = [&](int port) {
    httplib::Client c("127.0.0.1", port);
    auto page = c.Get("/?token=" + token_);
    // Yields "" on a failed request, which the assertions below then catch.
    const std::string set_cookie = page ? page->get_header_value("Set-Cookie") : "";
    return set_cookie.substr(0, set_cookie.find(';'));
  };
  const std::string first_cookie = session_cookie(port_);
  const std::string second_cookie = session_cookie(*second_port);
  ASSERT_FALSE(first_cookie.empty());
  ASSERT_FALSE(second_cookie.empty());
  // A browser sends both cookies to both ports (cookies are scoped to the host): each server
  // finds its own, and neither's cookie opens the other.
  auto status = [&](int port, const std::string& cookies) {
    httplib::Client c("127.0.0.1", port);
    c.set_default_headers({{"Cookie", cookies}});
    return c.Post("/api/call", R"({"service":"Probe","method":"Count","args":[]})", "application/json")->status;
  };
  const std::string both = first_cookie + "; " + second_cookie;
  // Each server picks its own cookie out of the combined header by its port-specific name.
  EXPECT_EQ(status(port_, both), 200);
  EXPECT_EQ(status(*second_port, both), 200);
  EXPECT_EQ(status(port_, second_cookie), 401);
  EXPECT_EQ(status(*second_port, first_cookie), 401);
  second.Stop();
}

TEST_F(BrowserServerTest, AssetsOutsideThePageAreNotFound) {
  httplib::Client client = Client(false);
  // Only paths of the embedded page exist, so a path climbing out of the root is simply not found.
  EXPECT_EQ(client.Get("/../CMakeLists.txt")->status, 404);
  EXPECT_EQ(client.Get("/no-such-file.js")->status, 404);
}

TEST_F(BrowserServerTest, ThePageIsServedWithItsSecurityPolicy) {
  httplib::Client client = Client(false);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  const std::string csp = page->get_header_value("Content-Security-Policy");
  for (const char* part : {"default-src 'self'", "frame-ancestors 'none'", "object-src 'none'"}) {
    EXPECT_NE(csp.find(part), std::string::npos) << part << " in " << csp;
  }
  // The policy allows inline styles only by nonce and hash, never wholesale.
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
  // The nonce of the page's own <meta> is the one the policy allows, fresh for every answer.
  const std::string marker = "<meta name=\"quorvel-style-nonce\" content=\"";
  std::size_t at = page->body.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The nonce is taken as the 32 characters following the marker.
  const std::string nonce = page->body.substr(at + marker.size(), 32);
  EXPECT_NE(csp.find("'nonce-" + nonce + "'"), std::string::npos);
  // A second load must not reuse the nonce.
  EXPECT_EQ(client.Get("/")->body.find(nonce), std::string::npos);
  // The boot splash's inline style is allowed by its hash.
  std::size_t style = page->body.find("<style>");
  ASSERT_NE(style, std::string::npos);
  // 7 is the length of "<style>", so `style` now points at the splash's first character.
  style += 7;
  const std::string splash = page->body.substr(style, page->body.find("</style>", style) - style);
  unsigned char digest[32];
  SHA256(reinterpret_cast<const unsigned char*>(splash.data()), splash.size(), digest);
  // The base64 of a 32-byte digest is 44 characters. The zeroed 64-byte buffer leaves room for the
  // terminating NUL.
  unsigned char hash[64] = {};
  EVP_EncodeBlock(hash, digest, 32);
  EXPECT_NE(csp.find("'sha256-" + std::string(reinterpret_cast<char*>(hash)) + "'"), std::string::npos);
  // API answers carry the same frame headers as the page.
  EXPECT_EQ(Call(client, "Count")->get_header_value("X-Frame-Options"), "DENY");
}

// Reads the event stream on a thread and hands each "event:/data:" frame to `on_frame`.
class EventReader {
 public:
  EventReader(int port, const std::string& token, std::function<void(std::string, Json)> on_frame)
      : client_("127.0.0.1", port) {
    client_.set_default_headers({{"Authorization", "Bearer " + token}});
    thread_ = std::thread([this, on_frame = std::move(on_frame)] {
      // Blocks in this GET until the stream ends, the receiver returns false, or client_.stop()
      // aborts it.
      client_.Get("/api/events", [&](const char* data, std::size_t size) {
        buffer_.append(data, size);
        std::size_t end;
        // Frames end at a blank line. A frame split across chunks waits in buffer_ for the rest.
        while ((end = buffer_.find("\n\n")) != std::string::npos) {
          std::string frame = buffer_.substr(0, end);
          buffer_.erase(0, end + 2);
          // Comment frames such as ": open" and ": keep-alive" do not start with "event: " and are
          // skipped.
          if (frame.starts_with("event: ")) {
            std::size_t nl = frame.find('\n');
            // Assumes one data line: the name runs from after "event: " to the newline, and the
            // JSON starts 7 characters past the newline, after "\ndata: ".
            on_frame(frame.substr(7, nl - 7), Json::parse(frame.substr(nl + 7)));
          }
        }
        return !stop_;
      });
    });
  }
  ~EventReader() {
    // stop_ makes the next chunk end the read. client_.stop() unblocks a read that is still
    // waiting, so join returns.
    stop_ = true;
    client_.stop();
    thread_.join();
  }

 private:
  httplib::Client client_;
  std::string buffer_;
  std::atomic<bool> stop_{false};
  // Declared last and assigned in the constructor body, so the reader thread starts only after
  // client_ and buffer_ exist.
  std::thread thread_;
};

// Waits until `condition` holds, polling; false after 10 s.
bool Eventually(const std::function<bool()>& condition) {
  // 1000 polls 10 ms apart give the 10 s bound.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(BrowserServerTest, EventsAndDialogsMakeTheRoundTrip) {
  // With no page listening, a dialog cannot be shown.
  httplib::Client client = Client();
  // With no event stream open, Show fails at once and the sync call answers with that error.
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
    // The ping is emitted on every poll because an event emitted before the stream subscribes to
    // the hub is lost.
    hub_.Emit("ping", Json{{"n", 1}, {"text", "two\nlines"}});
    std::lock_guard lock(mu);
    return !seen.empty();
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen.front().first, "ping");
    // A newline in a payload stays escaped inside the JSON, so the frame keeps a single data line.
    EXPECT_EQ(seen.front().second["text"], "two\nlines");
  }

  // The sync Pick call blocks until the dialog is answered, so it runs on its own thread.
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
  // The filters reach the page as objects with Display and Pattern.
  EXPECT_EQ(request["filters"], Json::parse(R"([{"Display":"CSV files","Pattern":"*.csv"}])"));
  // An unknown dialog id is refused with 404, and the pending dialog stays open.
  EXPECT_EQ(client.Post("/api/dialog", CompactJson(Json{{"id", 999}, {"path", "/x"}}), "application/json")->status, 404);
  auto answered = client.Post("/api/dialog", CompactJson(Json{{"id", request["id"]}, {"path", "/tmp/out.csv"}}),
                              "application/json");
  EXPECT_EQ(answered->status, 200);
  // The answer unblocks Pick, whose thread checks the chosen path.
  picker.join();
}

// Opens an event stream and waits until it is live (it received an event emitted after it).
std::unique_ptr<EventReader> OpenEvents(int port, const std::string& token, bridge::EventHub& hub,
                                        std::mutex& mu, std::vector<std::pair<std::string, Json>>& seen) {
  // `mu` and `seen` are captured by reference, so callers must keep them alive longer than the
  // returned reader.
  auto reader = std::make_unique<EventReader>(port, token, [&](std::string name, Json payload) {
    std::lock_guard lock(mu);
    seen.emplace_back(std::move(name), std::move(payload));
  });
  bool live = Eventually([&] {
    hub.Emit("ping", Json::object());
    std::lock_guard lock(mu);
    return !seen.empty();
  });
  EXPECT_TRUE(live);
  return reader;
}

// The payload of the first "call:reply" event for `id` in `seen`, waiting for it.
Json ReplyFor(std::mutex& mu, std::vector<std::pair<std::string, Json>>& seen, const Json& id) {
  Json reply;
  // Gives up after 10 s and returns a null Json, which the callers' comparisons then reject.
  Eventually([&] {
    std::lock_guard lock(mu);
    for (auto& [name, payload] : seen) {
      if (name == "call:reply" && payload["id"] == id) reply = payload;
    }
    return !reply.is_null();
  });
  return reply;
}

TEST_F(BrowserServerTest, AnAsyncCallAnswersAtOnceAndRepliesOnTheEventStream) {
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> seen;
  // The reader is declared after `mu` and `seen`, so it is destroyed first.
  auto reader = OpenEvents(port_, token_, hub_, mu, seen);
  httplib::Client client = Client();
  auto post = [&](const Json& body) { return client.Post("/api/call", CompactJson(body), "application/json"); };

  // A call that blocks until released does not hold up the answer or another call.
  auto started = post(Json{{"service", "Probe"}, {"method", "Slow"}, {"args", Json::array()}, {"async", true}});
  ASSERT_TRUE(started);
  // 202 arrives while Slow is still blocked on its own thread.
  EXPECT_EQ(started->status, 202);
  const Json id = Json::parse(started->body)["id"];
  ASSERT_TRUE(id.is_string());
  // A sync call answers while the async one is still running. It is the first Count of the test,
  // so the result is 1.
  EXPECT_EQ(Json::parse(Call(client, "Count")->body)["result"], 1);
  probe_.release = true;
  // The reply carries the generated string id with the result.
  EXPECT_EQ(ReplyFor(mu, seen, id), (Json{{"id", id}, {"result", "slept"}}));

  // The caller may name its call; an error comes as {id, error}.
  auto named = post(Json{{"service", "Probe"}, {"method", "Broken"}, {"async", true}, {"id", "page-7"}});
  // The call has no "args", which defaults to an empty array.
  EXPECT_EQ(named->status, 202);
  EXPECT_EQ(Json::parse(named->body), Json::parse(R"({"id":"page-7"})"));
  EXPECT_EQ(ReplyFor(mu, seen, "page-7")["error"]["message"], "load profile: connection \"nope\" not found");
  // A number, an empty string and 129 characters, one over the limit, are all refused with 400.
  for (const Json& bad : {Json(5), Json(""), Json(std::string(129, 'x'))}) {
    EXPECT_EQ(post(Json{{"service", "Probe"}, {"method", "Count"}, {"async", true}, {"id", bad}})->status, 400);
  }

  // A reply that finds no open stream waits for the next one.
  reader.reset();
  ASSERT_TRUE(Eventually([&] {  // the server noticed: no page is left to show a dialog
    return Json::parse(Call(client, "Pick")->body)["error"]["message"] == "no page is connected to show the dialog";
  }));
  // Reached only after the reader is reset and the server has erased its stream, so the next reply
  // finds no stream and is held.
  const int before = probe_.calls;
  EXPECT_EQ(post(Json{{"service", "Probe"}, {"method", "Count"}, {"async", true}, {"id", "late"}})->status, 202);
  // Waits until the late call has run before reopening the stream.
  ASSERT_TRUE(Eventually([&] { return probe_.calls > before; }));
  // Nothing writes to `seen` here, because the old reader is gone and the new one is not yet open.
  seen.clear();
  reader = OpenEvents(port_, token_, hub_, mu, seen);
  // The held reply is pushed to the new stream first, carrying the count after this call.
  EXPECT_EQ(ReplyFor(mu, seen, "late")["result"], before + 1);
}

TEST_F(BrowserServerTest, ADialogFailsWhenThePageThatShouldAnswerItGoesAway) {
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> seen;
  auto reader = OpenEvents(port_, token_, hub_, mu, seen);
  std::thread picker([&] {
    httplib::Client c = Client();
    // The longer timeout covers the time the dialog waits before the stream's close fails it.
    c.set_read_timeout(30, 0);
    auto res = Call(c, "Pick");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["error"]["message"], "the page that should answer the dialog was closed");
  });
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return std::ranges::any_of(seen, [](auto& event) { return event.first == "dialog:open"; });
  }));
  // Closing the only stream fails the pending dialog, which unblocks the picker thread.
  reader.reset();
  picker.join();
}

TEST(SameToken, ComparesWholeTokens) {
  EXPECT_TRUE(SameToken("abc", "abc"));
  EXPECT_FALSE(SameToken("abc", "abd"));
  // Strings of different lengths differ even when one is a prefix of the other.
  EXPECT_FALSE(SameToken("abc", "ab"));
  EXPECT_FALSE(SameToken("", "a"));
}

}  // namespace
}  // namespace quorvel::shell
