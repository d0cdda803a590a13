/*
 * Tests the registry's argument decoding, result encoding and error envelopes one case at a time,
 * then dispatcher threading, event fan-out and the dialog functions. Sample offers one method per
 * result kind and error path. Each CallCase gives a method, its arguments as JSON text and the
 * exact reply body expected.
 */
#include "bridge/registry.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/dialogs.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"

namespace quorvel::bridge {
namespace {

// A record used as both argument and result. from_json uses at(), so a missing key throws, which
// the missing_record_key case sees as a TypeError.
struct Point {
  int x = 0;
  int y = 0;
};
void to_json(Json& j, const Point& p) { j = Json{{"x", p.x}, {"y", p.y}}; }
void from_json(const Json& j, Point& p) {
  j.at("x").get_to(p.x);
  j.at("y").get_to(p.y);
}

class Sample {
 public:
  int Add(int a, int b) { return a + b; }
  std::string Greet(std::string name) const { return "hello " + name; }
  // A negative step returns an error whose payload becomes the envelope's cause.
  Result<Point> Move(Point p, std::int64_t dx) {
    if (dx < 0) {
      Error e("move: negative step");
      e.set_payload({{"code", "22023"}, {"position", 3}});
      return std::unexpected(e);
    }
    return Point{p.x + static_cast<int>(dx), p.y};
  }
  Status Check(bool fine) {
    // Quote wraps x in double quotes, as the expected message shows.
    if (!fine) return Fail("load profile: connection {} not found", Quote("x"));
    return {};
  }
  Status Refuse() {
    // WrapFail prefixes "run: " and keeps the code, which reaches the envelope as
    // "code":"read_only".
    return WrapFail("run", Error("connection is read-only", Error::Code::kReadOnly));
  }
  void Touch() { ++touched; }
  std::vector<std::string> Empty() { return {}; }
  // The largest int64; int64_stays_exact expects it written digit for digit.
  std::int64_t Big() { return 9223372036854775807LL; }
  // An escaping exception, which Registry::Call turns into a RuntimeError with an internal error
  // message.
  std::string Throws() { throw std::runtime_error("boom"); }

  int touched = 0;
};

struct CallCase {
  const char* name;
  const char* method;
  const char* args;
  bool ok;
  const char* body;  // the exact result or envelope, as JSON
};

class RegistryCallTest : public testing::TestWithParam<CallCase> {
 protected:
  // Every case goes through this one table. The const Greet takes the second Bind overload.
  RegistryCallTest() {
    registry_.Bind("Sample", "Add", &sample_, &Sample::Add);
    registry_.Bind("Sample", "Greet", &sample_, &Sample::Greet);
    registry_.Bind("Sample", "Move", &sample_, &Sample::Move);
    registry_.Bind("Sample", "Check", &sample_, &Sample::Check);
    registry_.Bind("Sample", "Refuse", &sample_, &Sample::Refuse);
    registry_.Bind("Sample", "Touch", &sample_, &Sample::Touch);
    registry_.Bind("Sample", "Empty", &sample_, &Sample::Empty);
    registry_.Bind("Sample", "Big", &sample_, &Sample::Big);
    registry_.Bind("Sample", "Throws", &sample_, &Sample::Throws);
  }
  Sample sample_;
  Registry registry_;
};

// Trace of wrong_type: decoding fails at the second slot while index is 1, so Apply reports
// "argument 2". Call then adds the "Sample.Add: " prefix because the kind is TypeError.
TEST_P(RegistryCallTest, AnswersWithTheResultOrTheEnvelope) {
  const CallCase& c = GetParam();
  // Arguments are parsed from text, so the null_args_mean_none case passes a JSON null rather than
  // an empty array.
  Reply reply = registry_.Call("Sample", c.method, Json::parse(c.args));
  EXPECT_EQ(reply.ok, c.ok);
  // Only ok and body are checked; the dump shows the actual body when they differ.
  EXPECT_EQ(reply.body, Json::parse(c.body)) << reply.body.dump();
}

// The last lambda names each instance after CallCase::name, so a failure reads as e.g.
// .../good_call.
INSTANTIATE_TEST_SUITE_P(
    Calls, RegistryCallTest,
    testing::Values(
        CallCase{"good_call", "Add", "[2, 3]", true, "5"},
        CallCase{"const_method", "Greet", R"(["ann"])", true, R"("hello ann")"},
        CallCase{"record_argument_and_result", "Move", R"([{"x":1,"y":2}, 4])", true,
                 R"({"x":5,"y":2})"},
        CallCase{"method_error_with_structured_cause", "Move", R"([{"x":1,"y":2}, -1])", false,
                 R"({"message":"move: negative step","kind":"RuntimeError",
                     "cause":{"code":"22023","position":3}})"},
        CallCase{"plain_error_has_empty_cause", "Check", "[false]", false,
                 R"({"message":"load profile: connection \"x\" not found",
                     "kind":"RuntimeError","cause":{}})"},
        CallCase{"wrapped_code_travels_as_code", "Refuse", "[]", false,
                 R"({"message":"run: connection is read-only","kind":"RuntimeError",
                     "code":"read_only","cause":{}})"},
        CallCase{"status_success_is_null", "Check", "[true]", true, "null"},
        CallCase{"method_without_error_result", "Touch", "[]", true, "null"},
        CallCase{"null_args_mean_none", "Touch", "null", true, "null"},
        CallCase{"empty_list", "Empty", "[]", true, "[]"},
        CallCase{"int64_stays_exact", "Big", "[]", true, "9223372036854775807"},
        CallCase{"too_few_arguments", "Add", "[1]", false,
                 R"({"message":"Sample.Add: expected 2 arguments, got 1","kind":"TypeError"})"},
        CallCase{"too_many_arguments", "Touch", "[1]", false,
                 R"({"message":"Sample.Touch: expected 0 arguments, got 1","kind":"TypeError"})"},
        CallCase{"wrong_type", "Add", R"([1, "two"])", false,
                 R"({"message":"Sample.Add: argument 2: type must be number, but is string",
                     "kind":"TypeError"})"},
        CallCase{"missing_record_key", "Move", R"([{"x":1}, 1])", false,
                 R"({"message":"Sample.Move: argument 1: key 'y' not found","kind":"TypeError"})"},
        CallCase{"arguments_not_an_array", "Add", R"({"a":1})", false,
                 R"({"message":"Sample.Add: arguments must be a JSON array","kind":"TypeError"})"},
        CallCase{"unknown_method", "Nope", "[]", false,
                 R"({"message":"unknown method Sample.Nope","kind":"TypeError"})"},
        CallCase{"exception_becomes_runtime_error", "Throws", "[]", false,
                 R"({"message":"Sample.Throws: internal error: boom","kind":"RuntimeError",
                     "cause":{}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown service gets the same message form as an unknown method, with no prefix added.
TEST(Registry, UnknownServiceIsATypeError) {
  Registry registry;
  Reply reply = registry.Call("Nobody", "Add", Json::array());
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("kind"), "TypeError");
  EXPECT_EQ(reply.body.at("message"), "unknown method Nobody.Add");
}

// Wait blocks until released is set under mu; Quick returns at once.
class Blocker {
 public:
  std::string Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return released; });
    return "released";
  }
  std::string Quick() { return "quick"; }
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
};

TEST(Dispatcher, ACallNeverWaitsForAnother) {
  Blocker blocker;
  Registry registry;
  registry.Bind("B", "Wait", &blocker, &Blocker::Wait);
  registry.Bind("B", "Quick", &blocker, &Blocker::Quick);
  Dispatcher dispatcher(registry);

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> answers;
  auto collect = [&](Reply r) {
    std::lock_guard lock(mu);
    answers.push_back(r.body.get<std::string>());
    cv.notify_all();
  };
  // Twenty calls that block, then one that does not. If calls shared a thread, Quick would wait
  // behind them.
  for (int i = 0; i < 20; ++i) dispatcher.CallAsync("B", "Wait", Json::array(), collect);
  dispatcher.CallAsync("B", "Quick", Json::array(), collect);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !answers.empty(); }));
    // Quick's answer comes first even though it was submitted last.
    EXPECT_EQ(answers.front(), "quick");
  }
  // With the twenty still blocked, the dispatcher cannot be idle.
  EXPECT_FALSE(dispatcher.WaitIdle(std::chrono::milliseconds(10)));
  {
    std::lock_guard lock(blocker.mu);
    blocker.released = true;
  }
  blocker.cv.notify_all();
  // Releasing them lets all twenty finish, which brings the collected replies to 21.
  EXPECT_TRUE(dispatcher.WaitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(answers.size(), 21u);
}

// Services bound after the first call (the window starts while the stores open) still answer
// it: a closed dispatcher holds calls until Open().
TEST(Dispatcher, AClosedDispatcherHoldsCallsUntilOpened) {
  Blocker blocker;
  Registry registry;
  // Closed gate and empty registry: the call is accepted now and looked up only after Open.
  Dispatcher dispatcher(registry, Dispatcher::Gate::kClosed);
  std::promise<Reply> reply;
  dispatcher.CallAsync("B", "Quick", Json::array(), [&](Reply r) { reply.set_value(std::move(r)); });
  std::future<Reply> answer = reply.get_future();
  // 50 ms without an answer shows the call is being held.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  // Bound after the call was made but before Open, which is when the worker first reads the
  // registry.
  registry.Bind("B", "Quick", &blocker, &Blocker::Quick);
  dispatcher.Open();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  Reply r = answer.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "quick");
}

TEST(EventHub, DeliversToEverySinkUntilUnsubscribed) {
  EventHub hub;
  std::vector<std::string> seen;
  // Sink a subscribes first, so it sees each event before b does.
  int a = hub.Subscribe([&](const std::string& name, const std::string& p) { seen.push_back("a:" + name + p); });
  hub.Subscribe([&](const std::string& name, const std::string& p) { seen.push_back("b:" + name + p); });
  // A bool payload reaches sinks as the JSON text true.
  hub.Emit("window:fullscreen", true);
  hub.Unsubscribe(a);
  // As the expected text shows, name is written before rowCount, and the lone byte \xe9 comes out
  // as the replacement character U+FFFD.
  hub.Emit("query:end", Json{{"rowCount", 3}, {"name", "caf\xe9"}});
  // A payload given as text reaches the sinks as it is.
  hub.EmitText("query:chunk", R"({"rows":[[1.50,"a"]]})");
  // Sink a's events stop after Unsubscribe. The text payload keeps 1.50 exactly as given.
  EXPECT_EQ(seen, (std::vector<std::string>{"a:window:fullscreentrue", "b:window:fullscreentrue",
                                             "b:query:end{\"name\":\"caf\xef\xbf\xbd\",\"rowCount\":3}",
                                             R"(b:query:chunk{"rows":[[1.50,"a"]]})"}));
}

// Records the last request and always answers with one fixed path.
class FakeHost : public DialogHost {
 public:
  Result<std::string> Show(const DialogRequest& request) override {
    last = request;
    return std::string("/tmp/chosen.csv");
  }
  std::optional<DialogRequest> last;
};

TEST(Dialogs, FailUntilAHostIsInstalledThenShowTheRightDialog) {
  Dialogs dialogs;
  DialogFunc save = dialogs.SaveDialog("Export results");
  DialogFunc open = dialogs.OpenDialog();
  // Before SetHost every dialog fails with the same message.
  Result<std::string> early = save("rows.csv", {});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message(), "application not initialized");

  auto host = std::make_shared<FakeHost>();
  dialogs.SetHost(host);
  // The save function takes the default name from its argument and the title given to SaveDialog.
  ASSERT_EQ(save("rows.csv", {{"CSV (*.csv)", "*.csv"}}).value(), "/tmp/chosen.csv");
  EXPECT_EQ(host->last->kind, DialogRequest::Kind::kSave);
  EXPECT_EQ(host->last->title, "Export results");
  EXPECT_EQ(host->last->default_name, "rows.csv");
  // Save dialogs may create folders; open dialogs may not.
  EXPECT_TRUE(host->last->can_create_folders);
  ASSERT_TRUE(open("Choose a CSV file", {}));
  EXPECT_EQ(host->last->kind, DialogRequest::Kind::kOpen);
  EXPECT_EQ(host->last->title, "Choose a CSV file");
  EXPECT_FALSE(host->last->can_create_folders);
  // FileFilter's JSON keys are its field names as spelled, capitalised.
  EXPECT_EQ(Json(FileFilter{"CSV (*.csv)", "*.csv"}),
            Json::parse(R"j({"Display":"CSV (*.csv)","Pattern":"*.csv"})j"));
}

}  // namespace
}  // namespace quorvel::bridge
