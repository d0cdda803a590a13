// Query tabs on sessions of their own, through QueryService over the throwaway server: what a
// tab begins, sets or creates stays with it across runs and away from other tabs and the pool;
// rows come from every statement that returns them; scripts give one result per such statement.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/registry.h"
#include "core/random.h"
#include "db/registry.h"
#include "db/session.h"
#include "pg_server.h"
#include "process.h"
#include "services/query_service.h"

namespace quorvel::services {
namespace {

using quorvel::testing::Server;

// An event the service emitted, with its payload parsed back into JSON so tests can pick fields
// out of it.
struct Event {
  std::string name;
  Json payload;
};

// Each test gets a fresh login role, a registry with one connection "conn" opened as that role, a
// service wired to the bridge, and a one-row table the role may use. Events the service emits are
// collected under mu_ for Rows to filter.
class QuerySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the server the test fails instead of being skipped.
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    role_ = Server().CreateRole(password_);
    auto id = registry_.Open(Server().RoleProfile("conn", role_, password_));
    ASSERT_TRUE(id) << id.error().message();
    // The service reports events through this callback, possibly from another thread while a run
    // is in flight (see the async test), so each one is stored under mu_.
    service_ = std::make_unique<QueryService>(&registry_, [this](std::string_view name,
                                                                 std::string payload_json) {
      // Parsing without exceptions turns a malformed payload into a non-object value, which the
      // check below reports with the raw text instead of throwing out of the callback.
      Json payload = Json::parse(payload_json, nullptr, false);
      EXPECT_TRUE(payload.is_object()) << payload_json;
      std::lock_guard lock(mu_);
      events_.push_back({std::string(name), std::move(payload)});
    });
    service_->Register(bridge_);
    // A random suffix keeps the tables of separate runs apart.
    table_ = "sess_" + RandomHex(6);
    // The superuser creates the table holding row (1, 1) and grants it to the role; tests read v
    // back through Value to see what a tab committed.
    Server().Admin("CREATE TABLE " + table_ + " (id int PRIMARY KEY, v int); INSERT INTO " +
                   table_ + " VALUES (1, 1); GRANT ALL ON " + table_ + " TO " + role_);
  }
  void TearDown() override {
    // Sessions close first: a tab left inside a transaction that updated the table would hold
    // locks that DROP TABLE has to wait for.
    registry_.CloseAll();
    Server().Admin("DROP TABLE IF EXISTS " + table_);
    // role_ is still empty when SetUp failed before creating it, and then there is no role to
    // drop.
    if (!role_.empty()) Server().DropRole(role_);
  }

  bridge::Reply Run(const std::string& tab, const std::string& sql) {
    return bridge_.Call("QueryService", "ExecuteQueryOn", Json::array({tab, "conn", sql}));
  }
  // The rows a tab's run streamed for result set `index`.
  std::vector<Json> Rows(const std::string& tab, int index) {
    std::lock_guard lock(mu_);
    std::vector<Json> rows;
    // Chunks of every tab and every result set are mixed in events_; only those whose execId is
    // the tab and whose index matches are kept, in arrival order.
    for (const Event& e : events_) {
      if (e.name == "query:chunk" && e.payload.at("execId") == tab && e.payload.at("index") == index)
        for (const Json& row : e.payload.at("rows")) rows.push_back(row);
    }
    return rows;
  }
  // Clears the collected events so that a later Rows call sees only runs that follow, which
  // matters when the same tab runs again and its earlier chunks would also match.
  void ForgetEvents() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  // Read through the admin connection, so it shows only what a tab committed, never a pending
  // update.
  std::string Value() { return Server().Admin("SELECT v FROM " + table_ + " WHERE id = 1"); }

  std::string password_ = RandomHex(12);
  std::string role_;
  std::string table_;
  // Declared before service_, which holds its address, so on destruction the service goes first
  // and the registry outlives it.
  db::ConnectionRegistry registry_;
  std::unique_ptr<QueryService> service_;
  bridge::Registry bridge_;
  // Guards events_, which the callback fills and Rows and ForgetEvents read.
  std::mutex mu_;
  std::vector<Event> events_;
};

// One run of a tab: its text (TABLE replaced by the test's table) and what it must give.
struct Step {
  const char* sql;
  const char* state;          // the transaction state after it
  const char* error = "";     // the SQLSTATE of its failure; "" for success
  const char* notice = "";    // a notice message it must return; "" for none
};

// A named sequence of runs in one tab and the committed value of v they must leave behind.
struct TransactionCase {
  const char* name;
  std::vector<Step> steps;
  const char* value;  // v of the row afterwards, read by the superuser
};

class TransactionTest : public QuerySessionTest,
                        public ::testing::WithParamInterface<TransactionCase> {};

TEST_P(TransactionTest, RunsOfOneTabShareItsTransaction) {
  // Every step runs in the same tab "tab", so a BEGIN in one run is still open in the next; each
  // reply's state, error code and warning are checked, then the committed value.
  for (const Step& step : GetParam().steps) {
    std::string sql = step.sql;
    // Only the first "TABLE" is replaced, which is enough because each step names the table at
    // most once.
    if (auto at = sql.find("TABLE"); at != std::string::npos) sql.replace(at, 5, table_);
    bridge::Reply reply = Run("tab", sql);
    SCOPED_TRACE(sql + " -> " + reply.body.dump());
    // The facts sit at the top of the body on success and under "cause" on failure, so the same
    // checks below work for both.
    const Json& facts = reply.ok ? reply.body : reply.body.at("cause");
    if (*step.error == '\0') {
      EXPECT_TRUE(reply.ok);
    } else {
      ASSERT_FALSE(reply.ok);
      EXPECT_EQ(facts.value("code", ""), step.error);
    }
    // The state is checked on failures too: after 22012 in the error case it must read "failed",
    // not "idle".
    EXPECT_EQ(facts.value("transactionState", ""), step.state);
    // Only the first notice is compared, and it must carry severity WARNING.
    if (*step.notice != '\0') {
      ASSERT_TRUE(facts.contains("notices"));
      EXPECT_EQ(facts.at("notices").at(0).at("message"), step.notice);
      EXPECT_EQ(facts.at("notices").at(0).at("severity"), "WARNING");
    } else {
      EXPECT_FALSE(facts.contains("notices"));
    }
  }
  EXPECT_EQ(Value(), GetParam().value);
}

// In the error case the division by zero (22012) leaves the transaction failed, so even SELECT 1
// is rejected with 25P02 until ROLLBACK, and v stays 1. In the last case ROLLBACK outside a
// transaction only warns, and the following UPDATE commits on its own, leaving 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionTest,
    ::testing::Values(
        TransactionCase{"rollback_undoes_the_update",
                        {{"BEGIN", "inTransaction"},
                         {"UPDATE TABLE SET v = 2", "inTransaction"},
                         {"ROLLBACK", "idle"}},
                        "1"},
        TransactionCase{"commit_keeps_the_update",
                        {{"BEGIN", "inTransaction"},
                         {"UPDATE TABLE SET v = 2", "inTransaction"},
                         {"COMMIT", "idle"}},
                        "2"},
        TransactionCase{"an_error_fails_the_transaction_until_rollback",
                        {{"BEGIN", "inTransaction"},
                         {"UPDATE TABLE SET v = 2", "inTransaction"},
                         {"SELECT 1 / 0", "failed", "22012"},
                         {"SELECT 1", "failed", "25P02"},
                         {"ROLLBACK", "idle"}},
                        "1"},
        TransactionCase{"a_script_opens_it_and_a_later_run_ends_it",
                        {{"BEGIN; UPDATE TABLE SET v = 3", "inTransaction"},
                         {"COMMIT", "idle"}},
                        "3"},
        TransactionCase{"rollback_without_a_transaction_warns",
                        {{"ROLLBACK", "idle", "", "there is no transaction in progress"},
                         {"UPDATE TABLE SET v = 4", "idle"}},
                        "4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tab "a" changes search_path and creates a temporary table in one script; tab "b" must see the
// default search_path and no such table (42P01), and pooled connections must see the default too.
TEST_F(QuerySessionTest, SettingsAndTemporaryTablesStayInTheirTab) {
  ASSERT_TRUE(Run("a", "SET search_path = pg_catalog; CREATE TEMP TABLE scratch (i int)").ok);
  bridge::Reply a = Run("a", "SHOW search_path");
  ASSERT_TRUE(a.ok) << a.body.dump();
  // SHOW's single row comes back under result index 0 of the run.
  EXPECT_EQ(Rows("a", 0), std::vector<Json>{Json::array({"pg_catalog"})});
  EXPECT_TRUE(Run("a", "SELECT * FROM scratch").ok);

  ForgetEvents();
  ASSERT_TRUE(Run("b", "SHOW search_path").ok);
  EXPECT_EQ(Rows("b", 0), std::vector<Json>{Json::array({"\"$user\", public"})});
  bridge::Reply missing = Run("b", "SELECT * FROM scratch");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.body.at("cause").at("code"), "42P01");

  // The pool that catalogue reads, table data and exports borrow from never sees them.
  auto pool = registry_.PoolFor("conn");
  ASSERT_TRUE(pool);
  for (int i = 0; i < 6; ++i) {  // more than the pool holds, so every pooled connection answers
    // Runs straight on the pool with no deadline; PQgetvalue reads the first column of the first
    // row.
    auto shown = (*pool)->Exec("SHOW search_path", pg::kNoDeadline);
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_STREQ(PQgetvalue(shown->get(), 0, 0), "\"$user\", public");
  }
}

// A tab left idle in transaction after an update is closed: its backend must leave that state, the
// update must be undone and no session may remain.
TEST_F(QuerySessionTest, ClosingATabEndsItsSessionAndRollsBack) {
  ASSERT_TRUE(Run("tab", "BEGIN; UPDATE " + table_ + " SET v = 9").ok);
  // Filtering by the test's own role means only the tab's backend can be counted.
  std::string in_transaction = "SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role_ +
                               "' AND state = 'idle in transaction'";
  EXPECT_EQ(Server().Admin(in_transaction), "1");
  EXPECT_TRUE(bridge_.Call("QueryService", "CloseSession", Json::array({"tab", "conn"})).ok);
  // The count is polled for up to ten seconds rather than read once, as the backend may still be
  // listed right after CloseSession returns.
  EXPECT_TRUE(quorvel::testing::Eventually([&] { return Server().Admin(in_transaction) == "0"; },
                                           std::chrono::seconds(10)));
  EXPECT_EQ(Value(), "1");
  // The connection's session table must be empty once its only tab is closed.
  EXPECT_EQ(registry_.Get("conn")->Sessions().Size(), 0u);
  // Closing again, or a tab that never ran, does nothing.
  EXPECT_TRUE(bridge_.Call("QueryService", "CloseSession", Json::array({"tab", "conn"})).ok);
}

TEST_F(QuerySessionTest, ASessionTheServerEndedFailsOnceThenANewOneOpens) {
  ForgetEvents();
  // SET gives the session a setting that must vanish with it; since SET returns no rows, the
  // backend pid arrives as result 0.
  ASSERT_TRUE(Run("tab", "SET search_path = pg_catalog; SELECT pg_backend_pid()").ok);
  // Dumping the JSON number gives its decimal text, usable directly in the SQL below.
  std::string pid = Rows("tab", 0).at(0).at(0).dump();
  Server().Admin("SELECT pg_terminate_backend(" + pid + ", 10000)");  // waits until it is gone

  // The first run after the kill reports the loss, with state "idle", rather than quietly running
  // on a new session.
  bridge::Reply lost = Run("tab", "SELECT 1");
  ASSERT_FALSE(lost.ok);
  EXPECT_EQ(lost.body.at("message"),
            "session lost: terminating connection due to administrator command; its transaction "
            "and settings are gone, the next run opens a new session");
  EXPECT_EQ(lost.body.at("cause").at("transactionState"), "idle");

  ForgetEvents();
  // This run opens a new session; the default search_path shows the old setting went with the old
  // one.
  bridge::Reply fresh = Run("tab", "SHOW search_path");
  ASSERT_TRUE(fresh.ok) << fresh.body.dump();
  EXPECT_EQ(Rows("tab", 0), std::vector<Json>{Json::array({"\"$user\", public"})});
}

TEST_F(QuerySessionTest, ASessionEndedDuringARunSaysWhy) {
  ForgetEvents();
  ASSERT_TRUE(Run("tab", "SELECT pg_backend_pid()").ok);
  std::string pid = Rows("tab", 0).at(0).at(0).dump();
  // The 30-second sleep runs on another thread; the polling below waits until that backend is
  // active, so the kill lands during the run rather than before it starts.
  auto running = std::async(std::launch::async, [&] { return Run("tab", "SELECT pg_sleep(30)"); });
  ASSERT_TRUE(quorvel::testing::Eventually(
      [&] {
        return Server().Admin("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid +
                              " AND state = 'active'") == "1";
      },
      std::chrono::seconds(10)));
  Server().Admin("SELECT pg_terminate_backend(" + pid + ")");
  // get blocks until the interrupted run returns.
  bridge::Reply lost = running.get();
  ASSERT_FALSE(lost.ok);
  EXPECT_EQ(lost.body.at("message"),
            "session lost: terminating connection due to administrator command; its transaction "
            "and settings are gone, the next run opens a new session");
  // As with a loss between runs, the next run opens a new session and succeeds.
  EXPECT_TRUE(Run("tab", "SELECT 1").ok);
}

TEST_F(QuerySessionTest, IdleSessionsCloseUnlessATransactionIsOpen) {
  auto pool = registry_.PoolFor("conn");
  ASSERT_TRUE(pool) << pool.error().message();
  // A table of its own with a 1 ms idle limit, so the 20 ms sleep below puts both sessions past
  // it.
  db::SessionTable sessions(std::chrono::milliseconds(1));
  // "idle" finishes its statement with no transaction, while "open" leaves a BEGIN pending.
  ASSERT_TRUE(sessions.Run(*pool, "idle", {}, "SELECT 1", {}, nullptr));
  ASSERT_TRUE(sessions.Run(*pool, "open", {}, "BEGIN", {}, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both past the idle limit
  // The size is read right after this run of a third tab, so expired sessions must be closed by
  // the time it returns: "idle" goes, "open" stays for its transaction, "other" is added, giving
  // 2.
  ASSERT_TRUE(sessions.Run(*pool, "other", {}, "SELECT 1", {}, nullptr));
  EXPECT_EQ(sessions.Size(), 2u);  // "idle" was closed, "open" keeps its transaction
  // The kept session still holds the transaction, so ROLLBACK ends it and reports "idle".
  auto ended = sessions.Run(*pool, "open", {}, "ROLLBACK", {}, nullptr);
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_EQ(ended->transaction_state, "idle");
  auto reopened = sessions.Run(*pool, "idle", {}, "SELECT 1", {}, nullptr);  // a new session
  EXPECT_TRUE(reopened) << reopened.error().message();
}

// One statement form with its expected first column name and row count; TABLE_NAME in sql stands
// for the test's table.
struct RowsCase {
  const char* name;
  const char* sql;
  const char* column;  // the first column's name
  int rows;
};

class RowsTest : public QuerySessionTest, public ::testing::WithParamInterface<RowsCase> {};

// Each form must be reported as a select with its row count and first column, and must stream
// exactly that many rows.
TEST_P(RowsTest, EveryStatementThatReturnsRowsShowsThem) {
  std::string sql = GetParam().sql;
  // The placeholder is TABLE_NAME rather than TABLE so the "table" case keeps its TABLE keyword;
  // 10 is the placeholder's length.
  if (auto at = sql.find("TABLE_NAME"); at != std::string::npos) sql.replace(at, 10, table_);
  bridge::Reply reply = Run("tab", sql);
  ASSERT_TRUE(reply.ok) << reply.body.dump();
  EXPECT_EQ(reply.body.at("isSelect"), true);
  EXPECT_EQ(reply.body.at("rowCount"), GetParam().rows);
  EXPECT_EQ(reply.body.at("columns").at(0).at("name"), GetParam().column);
  // Rows are looked up under the last result index; in the fetch script BEGIN and DECLARE return
  // no rows, so FETCH's rows form the only result, at index 0.
  int last = static_cast<int>(reply.body.at("results").size()) - 1;
  EXPECT_EQ(static_cast<int>(Rows("tab", last).size()), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, RowsTest,
    ::testing::Values(RowsCase{"show", "SHOW work_mem", "work_mem", 1},
                      RowsCase{"table", "TABLE TABLE_NAME", "id", 1},
                      RowsCase{"explain", "EXPLAIN SELECT 1", "QUERY PLAN", 1},
                      RowsCase{"values", "VALUES (1), (2)", "column1", 2},
                      RowsCase{"returning",
                               "INSERT INTO TABLE_NAME VALUES (2, 2), (3, 3) RETURNING *", "id", 2},
                      RowsCase{"parenthesised_union", "(SELECT 1 AS x) UNION SELECT 2", "x", 2},
                      RowsCase{"fetch",
                               "BEGIN; DECLARE c CURSOR FOR SELECT generate_series(1, 5) AS g; "
                               "FETCH 3 FROM c",
                               "g", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Of three statements only the two SELECTs return rows, so the reply holds two results, streamed
// under indexes 0 and 1, while statementCount counts all three.
TEST_F(QuerySessionTest, AScriptGivesOneResultPerStatementThatReturnsRows) {
  bridge::Reply reply =
      Run("tab", "SELECT 1 AS a; UPDATE " + table_ + " SET v = v; SELECT 'x' AS b, 2 AS c");
  ASSERT_TRUE(reply.ok) << reply.body.dump();
  EXPECT_EQ(reply.body.at("statementCount"), 3);
  EXPECT_EQ(reply.body.at("commandTag"), "SELECT 1");
  ASSERT_EQ(reply.body.at("results").size(), 2u);
  EXPECT_EQ(reply.body.at("results").at(0).at("columns").at(0).at("name"), "a");
  EXPECT_EQ(reply.body.at("results").at(1).at("columns").size(), 2u);
  EXPECT_EQ(Rows("tab", 0), std::vector<Json>{Json::array({1})});
  EXPECT_EQ(Rows("tab", 1), std::vector<Json>{Json::parse(R"(["x", 2])")});
}

TEST_F(QuerySessionTest, AFailingScriptStopsAndNamesTheStatement) {
  // The second statement names a column that does not exist, so the run stops there and the third
  // never runs.
  bridge::Reply reply = Run("tab", "UPDATE " + table_ + " SET v = 5;\nSELECT nope;\nSELECT 3");
  ASSERT_FALSE(reply.ok);
  const Json& cause = reply.body.at("cause");
  EXPECT_EQ(cause.at("statementIndex"), 2);
  // The position counts from 1 across the whole text: with a 10-character table name, "UPDATE "
  // (7), the name (10) and " SET v = 5;\n" (12) make 29 characters, so the second statement starts
  // at 30, which is 10 + 20.
  EXPECT_EQ(cause.at("statementPosition"), static_cast<int>(table_.size()) + 20);
  EXPECT_EQ(cause.at("code"), "42703");
  // The text ran as one implicit transaction: the failure undid the update before it.
  EXPECT_EQ(Value(), "1");
}

// A result over the row limit inside an open transaction: 150000 rows are cut to 100000, the
// transaction stays open, and COMMIT then keeps v = 6.
TEST_F(QuerySessionTest, TheRowLimitNeverCancelsAnOpenTransaction) {
  ASSERT_TRUE(Run("tab", "BEGIN; UPDATE " + table_ + " SET v = 6").ok);
  bridge::Reply big = Run("tab", "SELECT generate_series(1, 150000) AS n");
  ASSERT_TRUE(big.ok) << big.body.dump();
  EXPECT_EQ(big.body.at("truncated"), true);
  EXPECT_EQ(big.body.at("rowCount"), 100000);
  EXPECT_EQ(big.body.at("transactionState"), "inTransaction");
  ASSERT_TRUE(Run("tab", "COMMIT").ok);
  EXPECT_EQ(Value(), "6");
}

}  // namespace
}  // namespace quorvel::services
