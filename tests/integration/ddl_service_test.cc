// DDLService against the throwaway server: batches commit or leave nothing behind, safe mode
// sends nothing, every batch is recorded, lock waits are bounded and name the session in the
// way, and a commit whose answer never came is reported as unknown. Also the catalogue pieces
// the designers need: function kinds and a view's grants.
#include "services/ddl_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/registry.h"
#include "core/clock.h"
#include "core/random.h"
#include "history/entry.h"
#include "pg/rows.h"
#include "pg_server.h"
#include "schema/reader.h"
#include "schema_db.h"
#include "sql/sql_quote.h"

namespace quorvel::services {
namespace {

using testing::DatabaseSuite;
using Statements = std::vector<std::string>;

// Made by the database's role, which runs the batches and so must own what they alter.
const char kFixture[] = R"sql(
CREATE SCHEMA d;
CREATE TABLE d.parent (id int PRIMARY KEY);
CREATE TABLE d.child (parent_id int REFERENCES d.parent DEFERRABLE INITIALLY DEFERRED);
CREATE TABLE d.slow (id int);
CREATE FUNCTION d.sleep_at_commit() RETURNS trigger LANGUAGE plpgsql
  AS $$BEGIN PERFORM pg_sleep(30); RETURN NULL; END$$;
CREATE CONSTRAINT TRIGGER sleep_at_commit AFTER INSERT ON d.slow DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION d.sleep_at_commit();
CREATE TABLE d.busy (id int);
INSERT INTO d.busy VALUES (1), (2);
)sql";

// Keeps what the service records; with `fail` set it also reports a failed write.
class Recorder : public history::HistoryRecorder {
 public:
  // Stores the entry before looking at `fail`, so a failed write still leaves it in `entries_`;
  // AFailingHistoryWriteDoesNotChangeTheOutcome counts on that to see exactly one entry. The lock
  // is needed because some tests call the service from a `std::async` thread while the test thread
  // reads `Entries()`.
  Status Record(history::Entry entry) override {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(entry));
    if (fail) return Fail("write history.json: no space left on device");
    return {};
  }
  // Atomic because the test thread sets it and `Record` may read it on another thread.
  std::atomic<bool> fail{false};
  // Returns a copy taken under the lock, so callers can iterate it without holding `mu_` while the
  // service records more.
  std::vector<history::Entry> Entries() {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::vector<history::Entry> entries_;
};

// The suite's own fixture only runs SELECT 1, so the objects the tests alter come from kFixture,
// run through `db_->pool()` in SetUpTestSuite.
const char kNoAdminFixture[] = "SELECT 1";

class DDLServiceTest : public DatabaseSuite<kNoAdminFixture> {
 protected:
  // The base setup runs first because it creates `db_`, which the fixture SQL then runs on with a
  // 30 s deadline. A failure is reported with ADD_FAILURE rather than an assertion, so each test
  // still runs and fails on its own.
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    auto made = db_->pool()->Exec(kFixture, pg::DeadlineIn(std::chrono::seconds(30)));
    if (!made) ADD_FAILURE() << "fixture: " << made.error().message();
  }

  // Each test gets a fresh fixture object, so the service is registered again on that test's own
  // `bridge_`.
  void SetUp() override { service_.Register(bridge_); }

  // `to_regclass` returns NULL for a name that does not exist instead of raising an error, so the
  // query answers "t" or "f". Callers pass plain names such as "d.f1".
  static bool Exists(const std::string& relation) {
    return db_->Admin("SELECT to_regclass('" + relation + "') IS NOT NULL") == "t";
  }

  // Execute through the bridge, as the page calls it.
  bridge::Reply Call(Json request) {
    // Execute takes one argument, so the request is wrapped as a one-element JSON array of
    // arguments.
    return bridge_.Call("DDLService", "Execute", Json::array({std::move(request)}));
  }

  Recorder recorder_;
  // `recorder_` is declared before this line, so it is built before `service_` keeps its address.
  DDLService service_{&db_->registry(), &recorder_};
  bridge::Registry bridge_;
};

TEST_F(DDLServiceTest, ABatchCommitsAsOneAndIsRecordedForTheDesigner) {
  // Lower bound for `started_at_ms`; the upper bound is taken after the run.
  const std::int64_t before = NowUnixMillis();
  // The padded statement and the empty one test the clean-up: the blank is skipped, so `executed`
  // is 2, not 3. The history text holds the two trimmed statements joined by a newline.
  auto run = service_.Execute({.conn_id = "schema-test",
                               .statements = {"  CREATE TABLE d.made (id int);  ", "",
                                              "ALTER TABLE d.made ADD label text;"}});
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(Json(*run), (Json{{"executed", 2}, {"committed", true}}));
  EXPECT_EQ(db_->Admin("SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute "
                       "WHERE attrelid = 'd.made'::regclass AND attnum > 0"),
            "id,label");

  auto entries = recorder_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  const history::Entry& e = entries[0];
  EXPECT_EQ(e.sql, "CREATE TABLE d.made (id int);\nALTER TABLE d.made ADD label text;");
  EXPECT_EQ(e.conn_id, "schema-test");
  EXPECT_EQ(e.source, "designer");
  EXPECT_TRUE(e.success);
  EXPECT_EQ(e.error_msg, "");
  // DDL reports no rows and is not a SELECT, even though the batch has two statements.
  EXPECT_EQ(e.row_count, 0);
  EXPECT_FALSE(e.is_select);
  EXPECT_GE(e.started_at_ms, before);
  EXPECT_LE(e.started_at_ms, NowUnixMillis());
  EXPECT_GE(e.duration_ms, 0);
}

TEST_F(DDLServiceTest, AFailingHistoryWriteDoesNotChangeTheOutcome) {
  recorder_.fail = true;
  // With no `conn_id` the registry's default connection is used, the same one `Exists` checks.
  auto run = service_.Execute({.statements = {"CREATE TABLE d.unrecorded (id int)"}});
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_TRUE(Exists("d.unrecorded"));
  EXPECT_EQ(recorder_.Entries().size(), 1u);
}

// One parameter set: the statements, the exact error text expected, and the relations that must be
// missing afterwards.
struct FailCase {
  const char* name;
  Statements statements;
  std::string message;
  std::vector<std::string> absent;  // relations the batch created before it failed, or later
};

class BatchFailureTest : public DDLServiceTest, public ::testing::WithParamInterface<FailCase> {};

// Each case checks four things: the exact message, the generic error code, that no relation is
// left over (including those created before the failing statement, so the whole batch was undone),
// and a single failed history entry with the same message.
TEST_P(BatchFailureTest, LeavesNothingBehindAndIsRecordedAsFailed) {
  const FailCase& c = GetParam();
  auto run = service_.Execute({.statements = c.statements});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), c.message);
  EXPECT_EQ(run.error().FirstCode(), Error::Code::kOther);
  for (const std::string& relation : c.absent) EXPECT_FALSE(Exists(relation)) << relation;
  auto entries = recorder_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].success);
  EXPECT_EQ(entries[0].error_msg, c.message);
  EXPECT_EQ(entries[0].source, "designer");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchFailureTest,
    ::testing::Values(
        FailCase{
            "second_of_three",
            {"CREATE TABLE d.f1 (x int)", "CREATE TABLE d.f1 (y int)", "CREATE TABLE d.f3 (z int)"},
            "statement 2 of 3 failed and the batch was rolled back: ERROR: relation \"f1\" already "
            "exists (SQLSTATE 42P07)",
            {"d.f1", "d.f3"}},
        FailCase{"refused_inside_a_transaction",
                 {"CREATE TABLE d.f4 (x int)", "CREATE INDEX CONCURRENTLY f4_x ON d.f4 (x)"},
                 "statement 2 of 2 failed and the batch was rolled back: ERROR: CREATE INDEX "
                 "CONCURRENTLY "
                 "cannot run inside a transaction block (SQLSTATE 25001)",
                 {"d.f4"}},
        FailCase{"deferred_constraint_at_commit",
                 {"CREATE TABLE d.f5 (x int)", "INSERT INTO d.child VALUES (42)"},
                 "commit failed: ERROR: insert or update on table \"child\" violates foreign key "
                 "constraint "
                 "\"child_parent_id_fkey\" (SQLSTATE 23503)",
                 {"d.f5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty registry with no `conn_id` gives one error, and an unknown id against the real registry
// gives another. Neither reaches a database, and neither is recorded.
TEST_F(DDLServiceTest, ARequestWithoutAConnectionOrAnOpenIdGetsTheRegistrysError) {
  db::ConnectionRegistry none;
  DDLService service(&none, &recorder_);
  EXPECT_EQ(service.Execute({.statements = {"SELECT 1"}}).error().message(),
            "not connected to database");
  EXPECT_EQ(service_.Execute({.conn_id = "nope", .statements = {"SELECT 1"}}).error().message(),
            "no connection with id \"nope\"");
  EXPECT_TRUE(recorder_.Entries().empty());
}

TEST_F(DDLServiceTest, SafeModeRefusesBeforeAnythingIsSent) {
  // The random suffix makes the name unique to this run, so the server-log search below cannot
  // match a name written by another test.
  const std::string table = "d.safe_" + RandomHex(6);
  db::ConnectionRegistry registry;
  config::ConnectionProfile profile = db_->Profile("safe");
  profile.read_only = true;
  ASSERT_TRUE(registry.Open(profile));
  DDLService service(&registry, &recorder_);
  // Checked both for the default connection ("") and by explicit id. Both must refuse with the
  // `read_only` code.
  for (const char* conn_id : {"", "safe"}) {
    auto run = service.Execute(
        {.conn_id = conn_id, .statements = {"CREATE TABLE " + table + " (id int)"}});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message(), "connection is read-only (safe mode) — DDL is disabled");
    EXPECT_EQ(CodeName(run.error().FirstCode()), "read_only");
  }
  EXPECT_EQ(testing::Server().Log().find(table), std::string::npos);  // before Exists names it
  EXPECT_FALSE(Exists(table));
  // A refusal made before anything is sent leaves no history entry.
  EXPECT_TRUE(recorder_.Entries().empty());
  // This registry is local to the test, so its connection is closed here and not left to `db_`.
  registry.CloseAll();
}

// Runs `sql` on `conn` and returns the first value of its last result.
std::string Value(pg::PooledConn& conn, const std::string& sql) {
  // Failures are reported with EXPECT so the test goes on. It returns "" on an error or when there
  // are no rows.
  auto result = conn.Exec(sql, pg::DeadlineIn(std::chrono::seconds(10)));
  EXPECT_TRUE(result) << sql << ": " << (result ? "" : result.error().message());
  if (!result) return "";
  pg::Rows rows(std::move(*result));
  return rows.size() > 0 ? std::string(rows.Text(0, 0)) : "";
}

// The holder's open transaction keeps the ACCESS SHARE lock from its SELECT until COMMIT. ALTER
// TABLE needs ACCESS EXCLUSIVE, so it has to wait.
TEST_F(DDLServiceTest, ALockWaitGivesUpNamesTheHolderAndLeavesNoTransactionBehind) {
  auto pool = db_->pool();
  auto holder = pool->Acquire(pg::DeadlineIn(std::chrono::seconds(10)));
  ASSERT_TRUE(holder) << holder.error().message();
  const std::string pid = Value(*holder, "SELECT pg_backend_pid()");
  Value(*holder, "BEGIN");
  // The spaces around the holder's query do not appear in the expected message, so the reported
  // query text is trimmed.
  Value(*holder, "  SELECT * FROM d.busy  ");

  const auto started = std::chrono::steady_clock::now();
  // An empty `connId` selects the default connection. `lockTimeoutMs` 1000 bounds the wait well
  // below the test's 30 s check.
  bridge::Reply reply = Call({{"connId", ""},
                              {"statements", {"ALTER TABLE d.busy ADD blocked int"}},
                              {"lockTimeoutMs", 1000}});
  ASSERT_FALSE(reply.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(30));  // not the 60 s deadline
  // The text is the statement prefix of a failed batch, followed by the holder's pid and its
  // query, as read from the server.
  const std::string message =
      "statement 1 of 1 failed and the batch was rolled back: table is in use by another "
      "session (pid " +
      pid + ": SELECT * FROM d.busy)";
  EXPECT_EQ(reply.body["message"], message);
  EXPECT_EQ(reply.body["code"], "lock_timeout");
  ASSERT_EQ(recorder_.Entries().size(), 1u);
  EXPECT_EQ(recorder_.Entries()[0].error_msg, message);

  // Nothing of ours waits or holds a transaction: a third session reads at once, the holder
  // commits, and the column never came.
  EXPECT_EQ(
      db_->Admin(
          "SELECT count(*) FROM pg_locks WHERE relation = 'd.busy'::regclass AND NOT granted"),
      "0");
  // No session other than the holder is left idle in a transaction, so the failed batch was rolled
  // back and not left open.
  EXPECT_EQ(db_->Admin("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND state LIKE 'idle in transaction%' AND pid <> " +
                       pid),
            "0");
  // In PostgreSQL, a queued ACCESS EXCLUSIVE request would make this read wait behind it. Reading
  // both rows within 5 s shows nothing of ours is still queued.
  auto third = pool->Acquire(pg::DeadlineIn(std::chrono::seconds(10)));
  ASSERT_TRUE(third);
  Value(*third, "SET lock_timeout = 5000");
  EXPECT_EQ(Value(*third, "SELECT count(*) FROM d.busy"), "2");
  // The pooled connection goes back to the pool, so the session setting is undone.
  Value(*third, "RESET lock_timeout");
  EXPECT_TRUE(holder->Exec("COMMIT", pg::DeadlineIn(std::chrono::seconds(10))));
  // After the holder commits, the column is still absent, so the ALTER did not run later.
  EXPECT_EQ(db_->Admin("SELECT count(*) FROM pg_attribute WHERE attrelid = 'd.busy'::regclass AND "
                       "attname = 'blocked'"),
            "0");
}

// Two sessions hold the table. The message names one of them and counts the rest as "and 1 more".
TEST_F(DDLServiceTest, SeveralHoldersNameOneAndCountTheOthers) {
  std::vector<pg::PooledConn> holders;
  std::vector<std::string> pids;
  for (int i = 0; i < 2; ++i) {
    auto holder = db_->pool()->Acquire(pg::DeadlineIn(std::chrono::seconds(10)));
    ASSERT_TRUE(holder) << holder.error().message();
    pids.push_back(Value(*holder, "SELECT pg_backend_pid()"));
    Value(*holder, "BEGIN");
    Value(*holder, "SELECT * FROM d.busy");
    // Moved into the vector so both connections stay checked out and their transactions stay open
    // until the COMMIT loop.
    holders.push_back(std::move(*holder));
  }
  bridge::Reply reply =
      Call({{"statements", {"ALTER TABLE d.busy ADD blocked int"}}, {"lockTimeoutMs", 1000}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body["code"], "lock_timeout");
  const std::string prefix =
      "statement 1 of 1 failed and the batch was rolled back: table is in use by another session "
      "(pid ";
  std::vector<std::string> accepted;
  for (const std::string& pid : pids)
    accepted.push_back(prefix + pid + ": SELECT * FROM d.busy) and 1 more");
  // Which holder is named is not fixed, so a message naming either pid is accepted.
  EXPECT_THAT(reply.body["message"].get<std::string>(), ::testing::AnyOfArray(accepted));
  // Commits both so their connections go back to the pool with no open transaction.
  for (pg::PooledConn& holder : holders) {
    EXPECT_TRUE(holder.Exec("COMMIT", pg::DeadlineIn(std::chrono::seconds(10))));
  }
}

// A lock timeout of 0 means the batch waits with no limit.
TEST_F(DDLServiceTest, ALockTimeoutOfZeroWaitsUntilTheHolderIsDone) {
  auto holder = db_->pool()->Acquire(pg::DeadlineIn(std::chrono::seconds(10)));
  ASSERT_TRUE(holder);
  Value(*holder, "BEGIN");
  Value(*holder, "LOCK TABLE d.busy IN ACCESS SHARE MODE");
  // Runs on another thread because the call blocks until the holder commits.
  auto run = std::async(std::launch::async, [&] {
    return Call(
        {{"statements", {"ALTER TABLE d.busy ADD waited int", "ALTER TABLE d.busy DROP waited"}},
         {"lockTimeoutMs", 0}});
  });
  // The batch waits past what the default limit would allow, then goes on once the lock is free.
  std::string waiting;
  // Polls up to 300 × 50 ms = 15 s until exactly one ungranted lock on d.busy appears, which means
  // the ALTER is queued.
  for (int i = 0; i < 300 && waiting != "1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting = db_->Admin(
        "SELECT count(*) FROM pg_locks WHERE relation = 'd.busy'::regclass AND NOT granted");
  }
  ASSERT_EQ(waiting, "1");
  // Waits 500 ms past the default limit, so a default timeout would already have failed the batch.
  // A successful reply shows that 0 turned the limit off.
  std::this_thread::sleep_for(std::chrono::milliseconds(kDefaultLockTimeoutMs + 500));
  EXPECT_TRUE(holder->Exec("COMMIT", pg::DeadlineIn(std::chrono::seconds(10))));
  // The batch adds and then drops `waited`, so d.busy ends unchanged for the other tests.
  bridge::Reply reply = run.get();
  EXPECT_TRUE(reply.ok) << reply.body.dump();
}

TEST_F(DDLServiceTest, ACommitWithoutAnAnswerIsReportedAsUnknown) {
  // A session ends while COMMIT runs the deferred trigger that sleeps.
  auto killer = std::async(std::launch::async, [] {
    // Polls up to 400 × 50 ms = 20 s. A result of "1" means exactly one active COMMIT in this
    // database was terminated.
    for (int i = 0; i < 400; ++i) {
      std::string ended = db_->Admin(
          "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
          "WHERE datname = current_database() AND query = 'COMMIT' AND state = 'active'");
      if (ended == "1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  });
  // The INSERT fires d.slow's deferred trigger, which sleeps 30 s inside COMMIT. That keeps the
  // COMMIT active long enough for the killer to find it.
  bridge::Reply reply =
      Call({{"statements", {"CREATE TABLE d.maybe (id int)", "INSERT INTO d.slow VALUES (1)"}}});
  // Checks that the session really was ended during COMMIT, so the reply below is about an
  // unanswered commit.
  ASSERT_TRUE(killer.get());
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body["message"], "commit outcome unknown — refresh before running again");
  EXPECT_EQ(reply.body["code"], "outcome_unknown");
  ASSERT_EQ(recorder_.Entries().size(), 1u);
  EXPECT_FALSE(recorder_.Entries()[0].success);
  EXPECT_EQ(recorder_.Entries()[0].error_msg,
            "commit outcome unknown — refresh before running again");
  // The pool still serves the next batch.
  EXPECT_TRUE(service_.Execute({.statements = {"CREATE TABLE d.after_unknown (id int)"}}));
}

// Creates one procedure and one function, then drops each by the kind the catalogue reports.
TEST_F(DDLServiceTest, ProceduresAreDroppedAsProceduresAndFunctionsAsFunctions) {
  ASSERT_TRUE(service_.Execute(
      {.statements = {"CREATE SCHEMA k", "CREATE PROCEDURE k.run(n int) LANGUAGE sql AS 'SELECT 1'",
                      "CREATE FUNCTION k.calc(n int) RETURNS int LANGUAGE sql AS 'SELECT n'"}}));
  schema::SchemaIntrospector reader(db_->pool());
  auto listed = reader.ListFunctions("k");
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  // A procedure cannot be dropped as a function.
  EXPECT_NE(service_.Execute({.statements = {"DROP FUNCTION k.run(n int)"}})
                .error()
                .message()
                .find("42809"),
            std::string::npos);
  // Builds each DROP from the listed kind, the quoted qualified name and `identity_args`. So "run"
  // is dropped with DROP PROCEDURE and "calc" with DROP FUNCTION.
  for (const schema::Function& f : *listed) {
    std::string kind = f.name == "run" ? "procedure" : "function";
    EXPECT_EQ(f.kind, kind) << f.name;
    std::string drop = std::string("DROP ") + (f.kind == "procedure" ? "PROCEDURE " : "FUNCTION ") +
                       sql::QuoteQualified(f.schema, f.name) + "(" + f.identity_args + ")";
    auto run = service_.Execute({.statements = {drop}});
    EXPECT_TRUE(run) << drop << ": " << run.error().message();
  }
  // Both are gone. Schema k itself stays.
  EXPECT_EQ(reader.ListFunctions("k")->size(), 0u);
}

TEST_F(DDLServiceTest, AViewsGrantsAreListedAsStatementsThatRunAgain) {
  // Roles belong to the whole cluster, so a random suffix keeps them apart from other runs. The
  // names contain a double quote, a semicolon and an apostrophe to test quoting.
  const std::string hex = RandomHex(4);
  const std::string odd = "qv_a\"b; x_" + hex;
  const std::string plain = "qv_z'reader_" + hex;
  db_->Admin("CREATE ROLE " + sql::QuoteIdent(odd) + "; CREATE ROLE " + sql::QuoteIdent(plain));
  // The view name is already quoted, with a space and embedded double quotes.
  const std::string view = R"("d"."Odd ""view""")";
  const std::string matview = R"("d"."mat")";
  const Statements grants = {
      "GRANT SELECT ON " + view + " TO PUBLIC",
      "GRANT SELECT, INSERT ON " + view + " TO " + sql::QuoteIdent(odd),
      "GRANT SELECT ON " + view + " TO " + sql::QuoteIdent(plain) + " WITH GRANT OPTION",
  };
  Statements batch = {"CREATE VIEW " + view + " AS SELECT id FROM d.busy",
                      "CREATE MATERIALIZED VIEW " + matview + " AS SELECT 1 AS one",
                      "GRANT SELECT ON " + matview + " TO " + sql::QuoteIdent(plain)};
  // The grants run in reverse order, yet the listing at 382 must equal `grants` in order, so the
  // order of the list does not follow the order of granting.
  batch.insert(batch.end(), grants.rbegin(), grants.rend());
  ASSERT_TRUE(service_.Execute({.statements = batch}));

  schema::SchemaIntrospector reader(db_->pool());
  auto def = reader.ViewDefinition("d", "Odd \"view\"");
  ASSERT_TRUE(def) << def.error().message();
  // The list holds the PUBLIC grant, the combined SELECT, INSERT grant and the WITH GRANT OPTION
  // form, but none of the owner's own rights.
  EXPECT_EQ(def->grants.items, grants);
  // The materialized view lists only its one grant, so grants of different relations are not
  // mixed.
  EXPECT_EQ(reader.ViewDefinition("d", "mat")->grants.items,
            Statements{"GRANT SELECT ON " + matview + " TO " + sql::QuoteIdent(plain)});

  // Run again after every right is taken away, the statements give the same rights back.
  ASSERT_TRUE(
      service_.Execute({.statements = {"REVOKE ALL ON " + view + " FROM PUBLIC, " +
                                       sql::QuoteIdent(odd) + ", " + sql::QuoteIdent(plain)}}));
  EXPECT_TRUE(reader.ViewDefinition("d", "Odd \"view\"")->grants.items.empty());
  // Running the listed statements again after the REVOKE gives back exactly the same listing.
  ASSERT_TRUE(service_.Execute({.statements = def->grants.items}));
  EXPECT_EQ(reader.ViewDefinition("d", "Odd \"view\"")->grants.items, grants);

  // The view and the materialized view are dropped before the roles, because a role that still
  // holds privileges on an object cannot be dropped.
  db_->Admin("DROP VIEW " + view + "; DROP MATERIALIZED VIEW " + matview + "; DROP ROLE " +
             sql::QuoteIdent(odd) + "; DROP ROLE " + sql::QuoteIdent(plain));
}

}  // namespace
}  // namespace quorvel::services
