// QueryService through the bridge over the throwaway server: the three events of a streamed
// run, the row limit, commands, cancellation, error envelopes and the history entries, also
// when the history file cannot be read.
#include "services/query_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/registry.h"
#include "core/random.h"
#include "db/registry.h"
#include "history/store.h"
#include "pg_server.h"
#include "process.h"
#include "services/history_service.h"
#include "testing/file_rights.h"

namespace quorvel::services {
namespace {

using quorvel::testing::PgServer;

using quorvel::testing::Server;

// One event the service emitted: its name and the parsed JSON payload.
struct Event {
  std::string name;
  Json payload;
};

// A history recorder whose every Record fails, for checking that a run survives a failed history
// write.
class FailingRecorder : public history::HistoryRecorder {
 public:
  Status Record(history::Entry) override { return Fail("disk full"); }
};

class QueryServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    role_ = Server().CreateRole(password_);
    auto id = registry_.Open(Server().RoleProfile("tab-conn", role_, password_));
    ASSERT_TRUE(id) << id.error().message();
    auto store = history::Store::New(dir_.path());
    ASSERT_TRUE(store) << store.error().message();
    history_ = std::move(*store);
    // Each emitted payload must parse as a JSON object. Events are appended under mu_ because runs
    // may emit from other threads, such as the std::async run in the cancel test.
    service_ = std::make_unique<QueryService>(
        &registry_, [this](std::string_view name, std::string payload_json) {
          Json payload = Json::parse(payload_json, nullptr, false);
          EXPECT_TRUE(payload.is_object()) << payload_json;
          std::lock_guard lock(mu_);
          events_.push_back({std::string(name), std::move(payload)});
        },
        history_.get());
    service_->Register(bridge_);
  }
  void TearDown() override {
    registry_.CloseAll();
    if (!role_.empty()) Server().DropRole(role_);
  }

  // Calls ExecuteQueryOn with the argument order execution id, connection id, SQL.
  bridge::Reply Run(const std::string& exec_id, const std::string& sql,
                    const std::string& conn_id = "tab-conn") {
    return bridge_.Call("QueryService", "ExecuteQueryOn", Json::array({exec_id, conn_id, sql}));
  }
  // Returns a copy taken under the lock, so later events do not change what a test inspects.
  std::vector<Event> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  quorvel::testing::TempDir dir_;
  std::string password_ = RandomHex(12);
  std::string role_;
  db::ConnectionRegistry registry_;
  std::unique_ptr<history::Store> history_;
  std::unique_ptr<QueryService> service_;
  bridge::Registry bridge_;
  std::mutex mu_;
  std::vector<Event> events_;
};

TEST_F(QueryServiceTest, StreamedRunEmitsStartChunksAndEndBeforeReturning) {
  // 2500 rows at 1000 per chunk give one start, three chunks and one end: the five events checked
  // below.
  bridge::Reply reply = Run("tab1", "SELECT n, n::text AS t FROM generate_series(1, 2500) n");
  ASSERT_TRUE(reply.ok) << reply.body.dump();
  // The reply carries no rows because they went out as chunk events, and it leaves out "truncated"
  // when the run was not truncated.
  EXPECT_EQ(reply.body.at("rows"), nullptr);
  EXPECT_EQ(reply.body.at("streamed"), true);
  EXPECT_EQ(reply.body.at("rowCount"), 2500);
  EXPECT_EQ(reply.body.at("isSelect"), true);
  EXPECT_FALSE(reply.body.contains("truncated"));

  std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].name, "query:start");
  EXPECT_EQ(events[0].payload, Json::parse(R"({"execId":"tab1","index":0,"columns":[
      {"name":"n","dataType":"int4"},{"name":"t","dataType":"text"}]})"));
  std::vector<std::size_t> sizes;
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(events[i].name, "query:chunk");
    EXPECT_EQ(events[i].payload.at("execId"), "tab1");
    EXPECT_EQ(events[i].payload.at("index"), 0);
    sizes.push_back(events[i].payload.at("rows").size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
  // events[3] is the last chunk, so its last row is the series' last value and its text form.
  EXPECT_EQ(events[3].payload.at("rows").back(), Json::parse(R"([2500,"2500"])"));
  EXPECT_EQ(events[4].name, "query:end");
  EXPECT_EQ(events[4].payload.at("rowCount"), 2500);
  EXPECT_EQ(events[4].payload.at("truncated"), false);
  EXPECT_TRUE(events[4].payload.at("executionTimeMs").is_number_integer());
  EXPECT_EQ(events[4].payload.at("statementCount"), 1);
  EXPECT_EQ(events[4].payload.at("commandTag"), "SELECT 2500");
  EXPECT_EQ(events[4].payload.at("transactionState"), "idle");
  EXPECT_EQ(events[4].payload.at("results"), Json::parse(R"([{"columns":[
      {"name":"n","dataType":"int4"},{"name":"t","dataType":"text"}],"rowCount":2500,
      "commandTag":"SELECT 2500"}])"));
  EXPECT_EQ(reply.body.at("transactionState"), "idle");

  std::vector<history::Entry> entries = history_->List().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].conn_id, "tab-conn");
  EXPECT_TRUE(entries[0].success);
  EXPECT_EQ(entries[0].row_count, 2500);
  EXPECT_TRUE(entries[0].is_select);
  // A run on a connection is recorded with its connection id and an empty source.
  EXPECT_TRUE(entries[0].source.empty());
}

TEST_F(QueryServiceTest, StreamedRunStopsAtTheRowLimit) {
  // The reply stops at 100000 rows. That makes 102 events: one start, 100 chunks of 1000 and one
  // end, so events[100] is the last chunk and ends with row 100000.
  bridge::Reply reply = Run("tab1", "SELECT n FROM generate_series(1, 150000) n");
  ASSERT_TRUE(reply.ok) << reply.body.dump();
  EXPECT_EQ(reply.body.at("rowCount"), 100000);
  EXPECT_EQ(reply.body.at("truncated"), true);
  std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 102u);
  EXPECT_EQ(events.back().payload.at("truncated"), true);
  EXPECT_EQ(events[100].payload.at("rows").back(), Json::array({100000}));
}

TEST_F(QueryServiceTest, CommandsOnlyEndAndAnonymousRunsAreNotStreamed) {
  // This setup run is the first of the two "query:end" events counted below.
  ASSERT_TRUE(Run("tab1", "CREATE TABLE IF NOT EXISTS qs_t (id int); INSERT INTO qs_t "
                          "SELECT generate_series(1, 3)").ok);
  bridge::Reply update = Run("tab1", "UPDATE qs_t SET id = id + 1 WHERE id > 1");
  ASSERT_TRUE(update.ok) << update.body.dump();
  EXPECT_EQ(update.body.at("rowCount"), 2);
  EXPECT_EQ(update.body.at("isSelect"), false);
  EXPECT_EQ(update.body.at("commandTag"), "UPDATE 2");
  EXPECT_FALSE(update.body.contains("streamed"));  // no rows went out
  std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 2u);  // one "query:end" per run, nothing described
  EXPECT_EQ(events[1].name, "query:end");
  EXPECT_EQ(events[1].payload.at("rowCount"), 2);
  // A command describes no result set, so results is an empty array.
  EXPECT_EQ(events[1].payload.at("results"), Json::array());

  ASSERT_TRUE(registry_.SetActive("tab-conn"));  // ExecuteQuery runs on the active connection
  // ExecuteQuery takes only the SQL and emits no events; its reply carries the rows themselves.
  bridge::Reply select = bridge_.Call("QueryService", "ExecuteQuery",
                                      Json::array({"SELECT id FROM qs_t ORDER BY id"}));
  ASSERT_TRUE(select.ok) << select.body.dump();
  EXPECT_EQ(select.body.at("rows"), Json::parse("[[1],[3],[4]]"));
  EXPECT_FALSE(select.body.contains("streamed"));
  EXPECT_FALSE(select.body.contains("transactionState"));  // no session of its own
  EXPECT_EQ(Events().size(), 2u);
  // The test table is dropped at the end, since it is not a temporary table.
  Run("tab1", "DROP TABLE qs_t");
}

TEST_F(QueryServiceTest, ServerErrorsTravelAsTheEnvelopeCauseAndAreRecorded) {
  bridge::Reply reply = Run("tab1", "SELECT nope FROM pg_class");
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("message"), "column \"nope\" does not exist");
  EXPECT_EQ(reply.body.at("kind"), "RuntimeError");
  // The server's fields travel in cause, together with the transaction state after the error.
  EXPECT_EQ(reply.body.at("cause"), Json::parse(R"({"code":"42703",
      "message":"column \"nope\" does not exist","position":8,"severity":"ERROR",
      "transactionState":"idle"})"));
  EXPECT_FALSE(reply.body.contains("code"));  // a server error's code is its SQLSTATE in cause
  EXPECT_TRUE(Events().empty());  // no "query:end" for a failed run, and nothing was described
  std::vector<history::Entry> entries = history_->List().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].success);
  EXPECT_EQ(entries[0].error_msg, "42703: column \"nope\" does not exist");
}

TEST_F(QueryServiceTest, CancelQueryStopsTheRunningTabOnly) {
  // Cancelling an execution id with no run in progress must be harmless.
  service_->CancelQuery("not-running");
  std::string sql = "SELECT pg_sleep(60) AS cancel_me";
  auto running = std::async(std::launch::async, [&] { return Run("tab1", sql); });
  // Waits up to 400 polls of 25 ms, about 10 s, for the sleep to be active on the server.
  for (int i = 0; i < 400 && Server().Admin("SELECT count(*) FROM pg_stat_activity WHERE state = "
                                            "'active' AND query = '" + sql + "'") != "1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Cancelling another tab first must leave tab1 running; only the tab1 cancellation ends the run.
  service_->CancelQuery("tab2");
  service_->CancelQuery("tab1");
  bridge::Reply reply = running.get();
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("message"), "query cancelled");
  // A cancellation carries code "cancelled" in the envelope, unlike a server error, whose code
  // sits in cause.
  EXPECT_EQ(reply.body.at("code"), "cancelled");
  std::vector<history::Entry> entries = history_->List().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].success);
  EXPECT_EQ(entries[0].error_msg, "query cancelled");

  // The connection still runs statements after the cancellation.
  bridge::Reply again = Run("tab1", "SELECT 1");
  EXPECT_TRUE(again.ok) << again.body.dump();
}

TEST_F(QueryServiceTest, UnknownConnectionFailsWithoutAHistoryEntry) {
  bridge::Reply reply = Run("tab1", "SELECT 1", "no-such-conn");
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("message"), "no live connection with id \"no-such-conn\"");
  // An unknown connection is rejected before the run is recorded in history.
  EXPECT_TRUE(history_->List().value().empty());
}

TEST_F(QueryServiceTest, AHistoryFileThatCannotBeReadIsLeftByteForByteAsItWas) {
  const std::string path = dir_.path() + "/unreadable/history.json";
  std::filesystem::create_directories(dir_.path() + "/unreadable");
  const std::string kept =
      "[\n  {\n    \"id\": 41,\n    \"sql\": \"select 'years of work'\",\n    \"success\": true\n  }\n]";
  std::ofstream(path, std::ios::binary) << kept;
  // Mode 000 makes the history file unreadable.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  std::unique_ptr<history::Store> store;
  {
    // The store is opened inside this scope, where mode 000 binds even root. Opening must succeed
    // even though the file cannot be read.
    quorvel::testing::WithoutFileOverride rights;  // mode 000 binds even root now
    ASSERT_TRUE(rights.ok());
    auto opened = history::Store::New(dir_.path() + "/unreadable");
    ASSERT_TRUE(opened) << opened.error().message();
    store = std::move(*opened);
  }
  // The running service and a new HistoryService both use the store with the unreadable file.
  service_->WithHistory(store.get());
  HistoryService history(store.get());
  history.Register(bridge_);

  // The run itself succeeds although the history file cannot be read.
  bridge::Reply reply = Run("tab1", "SELECT 1");
  ASSERT_TRUE(reply.ok) << reply.body.dump();
  EXPECT_EQ(reply.body.at("rowCount"), 1);
  bridge::Reply cleared = bridge_.Call("HistoryService", "Clear", Json::array());
  EXPECT_FALSE(cleared.ok);

  // List and Clear both refuse with the same message, which names the file and the open error.
  const std::string refusal = path + " could not be read, so it is left untouched: open " + path +
                              ": Permission denied";
  bridge::Reply listed = bridge_.Call("HistoryService", "List", Json::array());
  ASSERT_FALSE(listed.ok);
  EXPECT_EQ(listed.body.at("message"), refusal);
  EXPECT_EQ(cleared.body.at("message"), refusal);
  // Contents, mode 000 and a folder holding only that file show that nothing was written, moved or
  // created.
  EXPECT_EQ(quorvel::testing::ReadFile(path), kept);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() + "/unreadable"),
                          std::filesystem::directory_iterator()),
            1);  // nothing moved aside, no temporary file left
}

TEST_F(QueryServiceTest, AFailingHistoryWriteNeverFailsTheRun) {
  FailingRecorder failing;
  service_->WithHistory(&failing);
  // Even with every history write failing, the run returns its rows; with an empty execution id
  // the reply carries them directly.
  bridge::Reply reply = Run("", "SELECT 1");
  ASSERT_TRUE(reply.ok) << reply.body.dump();
  EXPECT_EQ(reply.body.at("rows"), Json::parse("[[1]]"));
}

TEST(QueryServiceNoProvider, FailsWithoutAProvider) {
  // A service with no provider fails the run with a message instead of executing.
  QueryService service(nullptr);
  auto result = service.ExecuteQuery("SELECT 1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "query executor not initialized");
}

}  // namespace
}  // namespace quorvel::services
