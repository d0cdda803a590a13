// The executor against the throwaway server: chunking and truncation of streamed queries,
// commands and scripts, column types, safe mode, cancellation and statement time-outs.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/random.h"
#include "db/registry.h"
#include "models/query_result.h"
#include "pg/query.h"
#include "pg_server.h"

namespace quorvel::db {
namespace {

using pg::QueryContext;
using pg::StreamSink;
using quorvel::testing::PgServer;

using quorvel::testing::Server;

// A connection of a fresh role, so role settings (safe mode, time-outs) stay local to a test.
class QueryExecTest : public ::testing::Test {
 protected:
  // The test fails, rather than being skipped, when run outside scripts/test.
  void SetUp() override {
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    role_ = Server().CreateRole(password_);
  }
  void TearDown() override {
    // Connections close first; DropRole then removes the role together with any sessions left of
    // it.
    registry_.CloseAll();
    if (!role_.empty()) Server().DropRole(role_);
  }

  // Opens the fresh role's profile under the id "q". With read_only set, the connection runs in
  // safe mode. Returns null when the open failed.
  std::shared_ptr<ActiveConnection> Open(bool read_only = false) {
    config::ConnectionProfile profile = Server().RoleProfile("q", role_, password_);
    profile.read_only = read_only;
    auto id = registry_.Open(profile);
    EXPECT_TRUE(id) << id.error().message();
    return registry_.Get("q");
  }

  std::string password_ = RandomHex(12);
  std::string role_;
  ConnectionRegistry registry_;
};

// One streaming case. generate_series yields `rows` rows, at most max_rows of them are kept (0 in
// every no-limit case), and chunks, row_count and truncated are the outcomes expected with a chunk
// size of 1000.
struct StreamCase {
  const char* name;
  int rows;
  std::int64_t max_rows;
  std::vector<std::size_t> chunks;
  std::int64_t row_count;
  bool truncated;
};

class StreamTest : public QueryExecTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, DeliversChunksInRowOrderWithoutAnEmptyOne) {
  const StreamCase& c = GetParam();
  auto conn = Open();
  ASSERT_NE(conn, nullptr);
  int starts = 0;
  std::vector<std::size_t> chunks;
  std::int64_t next = 1;
  bool in_order = true;
  // start must run once, for result set 0, before any chunk. Each chunk must continue the
  // numbering from 1 with no gap, which `next` tracks across chunks.
  StreamSink sink{
      .start = [&](int index, const std::vector<models::QueryColumn>& columns) {
        EXPECT_EQ(index, 0);
        ++starts;
        EXPECT_TRUE(chunks.empty());
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_EQ(columns[0].name, "n");
        EXPECT_EQ(columns[0].data_type, "int4");
      },
      .chunk = [&](int index, std::string rows_json) {
        EXPECT_EQ(index, 0);
        Json rows = Json::parse(rows_json);
        chunks.push_back(rows.size());
        for (const auto& row : rows) in_order = in_order && row[0].get<std::int64_t>() == next++;
      },
  };
  auto result = conn->ExecuteQueryStream(
      {}, "SELECT n FROM generate_series(1, " + std::to_string(c.rows) + ") AS n",
      {.chunk_size = 1000, .max_rows = c.max_rows}, sink);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(chunks, c.chunks);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(result->row_count, c.row_count);
  EXPECT_EQ(result->truncated, c.truncated);
  // A streamed run hands its rows only to the sink, so the result holds no rows of its own.
  EXPECT_TRUE(result->streamed);
  EXPECT_TRUE(result->is_select);
  EXPECT_FALSE(result->rows.has_value());
  // The connection is clean afterwards: a truncated run left nothing behind on it.
  auto after = conn->ExecuteQuery({}, "SELECT 7");
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ((*after->rows)[0][0], 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamTest,
    ::testing::Values(
        StreamCase{"partial_last_chunk", 2500, 0, {1000, 1000, 500}, 2500, false},
        StreamCase{"exact_chunks_no_empty_third", 2000, 0, {1000, 1000}, 2000, false},
        StreamCase{"no_rows", 0, 0, {}, 0, false},
        StreamCase{"truncated_at_the_limit", 250000, 100000, std::vector<std::size_t>(100, 1000),
                   100000, true},
        StreamCase{"exactly_the_limit", 100000, 100000, std::vector<std::size_t>(100, 1000), 100000,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryExecTest, ScriptsReportEveryResultSetAndTheLastCompletionTag) {
  auto conn = Open();
  ASSERT_NE(conn, nullptr);
  auto script = conn->ExecuteQuery(
      {}, "CREATE TEMP TABLE t (id int); INSERT INTO t VALUES (1)");
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_FALSE(script->is_select);
  EXPECT_EQ(script->row_count, 1);
  EXPECT_EQ(script->statement_count, 2);
  EXPECT_EQ(script->command_tag, "INSERT 0 1");
  EXPECT_EQ(Json(*script).at("columns"), nullptr);
  EXPECT_FALSE(Json(*script).contains("results"));

  auto returning = conn->ExecuteQuery({}, "INSERT INTO t VALUES (2), (3) RETURNING id");
  ASSERT_TRUE(returning) << returning.error().message();
  EXPECT_TRUE(returning->is_select);
  EXPECT_EQ(returning->row_count, 2);
  EXPECT_EQ(Json(*returning->rows), Json::parse("[[2],[3]]"));
  EXPECT_EQ(returning->command_tag, "INSERT 0 2");

  // The leading comment and lowercase select still count as a statement returning rows. The
  // top-level rows and columns are the last set, and results lists both sets; only the first set
  // keeps its rows there.
  auto two = conn->ExecuteQuery({}, "-- all\nselect id from t order by id; SELECT 'x' AS y");
  ASSERT_TRUE(two) << two.error().message();
  Json json = *two;
  EXPECT_EQ(json.at("rows"), Json::parse(R"([["x"]])"));
  EXPECT_EQ(json.at("columns"), Json::parse(R"([{"name":"y","dataType":"text"}])"));
  EXPECT_EQ(json.at("results"), Json::parse(R"([
      {"columns":[{"name":"id","dataType":"int4"}],"rows":[[1],[2],[3]],"rowCount":3,
       "commandTag":"SELECT 3"},
      {"columns":[{"name":"y","dataType":"text"}],"rowCount":1,"commandTag":"SELECT 1"}])"));
  EXPECT_EQ(json.at("statementCount"), 2);
}

TEST_F(QueryExecTest, ServerErrorsCarryEveryFieldAndTheFailingStatement) {
  auto conn = Open();
  ASSERT_NE(conn, nullptr);
  auto missing = conn->ExecuteQuery({}, "SELECT nope FROM pg_class");
  ASSERT_FALSE(missing);
  auto error = models::QueryError::From(missing.error());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, "42703");
  EXPECT_EQ(missing.error().message(), "column \"nope\" does not exist");
  // Position is 1-based in characters: S, E, L, E, C, T and the space take 1 to 7, so "nope"
  // starts at 8.
  EXPECT_EQ(error->position, 8);
  EXPECT_EQ(error->severity, "ERROR");
  EXPECT_EQ(models::StatementErrorText(missing.error()),
            "42703: column \"nope\" does not exist");
  // A single-statement text carries no statementIndex.
  EXPECT_FALSE(missing.error().payload().contains("statementIndex"));

  auto hinted = conn->ExecuteQuery({}, "SELECT abs('x'::text)");
  ASSERT_FALSE(hinted);
  EXPECT_FALSE(hinted.error().payload().value("hint", "").empty());

  // The server's position counts characters of the whole text; so does the statement's.
  auto second = conn->ExecuteQuery({}, "SELECT 'é'; SELECT nope FROM pg_class; SELECT 3");
  ASSERT_FALSE(second);
  const Json& payload = second.error().payload();
  EXPECT_EQ(payload.at("statementIndex"), 2);
  EXPECT_EQ(payload.at("statementPosition"), 13);
  EXPECT_EQ(payload.at("position"), 20);

  // A syntax error stops the text before any statement runs; its position names the statement.
  auto syntax = conn->ExecuteQuery({}, "select 1;\nselec 2; select 3");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().payload().at("statementIndex"), 2);
  EXPECT_EQ(syntax.error().payload().at("statementPosition"), 11);
}

TEST_F(QueryExecTest, EnumColumnsAreNamedByTheirTypeId) {
  // A random suffix keeps the type name apart from those of other runs.
  std::string type = "mood_" + RandomHex(4);
  Server().Admin("CREATE TYPE " + type + " AS ENUM ('sad', 'happy')");
  std::string oid = Server().Admin("SELECT '" + type + "'::regtype::oid");
  auto conn = Open();
  ASSERT_NE(conn, nullptr);
  auto result = conn->ExecuteQuery({}, "SELECT 'happy'::" + type + " AS m");
  // The type is dropped before any assertion, so a failing check does not leave it behind.
  Server().Admin("DROP TYPE " + type);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ((*result->columns)[0].data_type, "oid:" + oid);
  EXPECT_EQ((*result->rows)[0][0], "happy");
}

TEST_F(QueryExecTest, SafeModeRefusesWritesBeforeTheServerSeesThem) {
  auto conn = Open(/*read_only=*/true);
  ASSERT_NE(conn, nullptr);
  std::string marker = "never_sent_" + RandomHex(6);
  // The leading spaces and lowercase keyword are still recognised as a DELETE. The random table
  // name is then searched for in the server's log, which records every statement, to show that the
  // text never reached the server.
  auto refused = conn->ExecuteQuery({}, "  delete from " + marker);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "connection is read-only (safe mode): DELETE statements are blocked");
  EXPECT_EQ(Server().Log().find(marker), std::string::npos);
  auto select = conn->ExecuteQuery({}, "SELECT 1");
  EXPECT_TRUE(select) << select.error().message();
}

struct CancelCase {
  const char* name;
  bool stream;
};

class CancelTest : public QueryExecTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, CancellingTheTokenStopsTheStatementAndKeepsThePoolUsable) {
  auto conn = Open();
  ASSERT_NE(conn, nullptr);
  CancelToken token;
  // The alias makes the statement text unique to the case, so the pg_stat_activity count below
  // matches only this run.
  std::string sql = "SELECT pg_sleep(60) AS " + std::string(GetParam().name);
  // The statement runs on another thread while this one waits for the server to show it and then
  // cancels the token.
  auto running = std::async(std::launch::async, [&] {
    QueryContext context{.cancel = &token};
    return GetParam().stream ? conn->ExecuteQueryStream(context, sql, {}, {})
                             : conn->ExecuteQuery(context, sql);
  });
  ASSERT_TRUE(Server().WaitForBackends(role_, 1));
  // Polls up to 200 times 25 ms, about 5 s, until the sleep is active on the server, so the cancel
  // reaches a running statement rather than one not yet sent.
  for (int i = 0; i < 200 && Server().Admin("SELECT count(*) FROM pg_stat_activity WHERE state = "
                                            "'active' AND query = '" + sql + "'") != "1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  token.Cancel();
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "query cancelled");
  EXPECT_TRUE(result.error().IsCancelled());
  // The same connection runs a statement after the cancellation.
  auto after = conn->ExecuteQuery({}, "SELECT 1");
  EXPECT_TRUE(after) << after.error().message();
}

INSTANTIATE_TEST_SUITE_P(Paths, CancelTest,
                         ::testing::Values(CancelCase{"collected", false}, CancelCase{"streamed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryExecTest, StatementTimeoutStaysAServerError) {
  // A role setting applies only to sessions opened afterwards, so it is set before Open.
  Server().Admin("ALTER ROLE " + role_ + " SET statement_timeout = '100ms'");
  auto conn = Open();
  ASSERT_NE(conn, nullptr);
  auto result = conn->ExecuteQueryStream({}, "SELECT pg_sleep(5)", {}, {});
  ASSERT_FALSE(result);
  auto error = models::QueryError::From(result.error());
  ASSERT_TRUE(error.has_value()) << result.error().message();
  EXPECT_EQ(error->code, "57014");
  EXPECT_EQ(error->message, "canceling statement due to statement timeout");
  // The time-out stays a server error with its SQLSTATE and is not reported as a token
  // cancellation.
  EXPECT_FALSE(result.error().IsCancelled());
}

TEST_F(QueryExecTest, NoPoolMeansNotConnected) {
  // A connection built with a null pool.
  ActiveConnection closed("x", {}, {}, nullptr);
  auto result = closed.ExecuteQuery({}, "SELECT 1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "not connected to database");
}

}  // namespace
}  // namespace quorvel::db
