// EditService against the throwaway server: edits written exactly (numbers digit for digit,
// bytea, jsonb, hostile names), the all-or-nothing batch and its one-row rule, concurrent
// changes from a second session, inheritance, safe mode, stale requests, and a connection that
// dies in the middle of an apply or of its commit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "table_env.h"

namespace quorvel::testing {
namespace {

// Each test gets its own TableEnv, whose `schema()`, `Q()`, `Sql()` and `Admin()` the tests use.
class EditServiceTest : public ::testing::Test {
 protected:
  // The request of both operations for table `table`, given the JSON text of its changes
  // (`"edits": [...], ...`).
  std::string Request(const std::string& table, const std::string& changes) const {
    // The braces are doubled for fmt. Schema and table are sent as dumped JSON strings so quotes
    // in them are escaped, while `changes` is spliced in raw. The whole is a one-element argument
    // array for the bridge.
    return fmt::format(R"([{{"connId":"t-conn","schema":{},"table":{},{}}}])", Json(env_.schema()).dump(),
                       Json(table).dump(), changes);
  }
  bridge::Reply Apply(const std::string& table, const std::string& changes) const {
    return env_.Call("EditService", "ApplyChanges", Request(table, changes));
  }
  bridge::Reply Preview(const std::string& table, const std::string& changes) const {
    return env_.Call("EditService", "PreviewChanges", Request(table, changes));
  }
  // The rows of `sql` run as the superuser, as one text.
  std::string Rows(const std::string& sql) const { return env_.Admin("select string_agg(r::text, ' ' order by r::text) from (" + sql + ") r"); }

  TableEnv env_;
};

TEST_F(EditServiceTest, EditsInsertsAndDeletesAreWrittenExactly) {
  // The table name holds an apostrophe, double quotes and a non-ASCII letter, and a column name
  // holds a doubled quote, so every identifier must be quoted.
  const std::string q = env_.Q("It's \"Ü\"");
  env_.Sql("create table " + q + " (id int8 primary key, \"Na\"\"me\" text, note text, n numeric, big int8, "
           "b bytea, doc jsonb, flag bool)");
  env_.Sql("insert into " + q + R"( values (1, 'a', 'x', 1, 1, '\x00ff01', '{"k": 1}', false), (2, 'b', 'y', 2, 2, null, null, null))");
  // Numbers as the page writes them: 12.50 and an int8 above 2^53 keep every digit.
  auto applied = Apply("It's \"Ü\"", R"("edits":[{"identity":["1"],"identityColumns":["id"],"changes":[
      {"column":"Na\"me","original":"a","value":"O'Brien"},{"column":"note","original":"x","value":null},
      {"column":"n","original":"1","value":12.50},{"column":"big","original":1,"value":9007199254740993},
      {"column":"b","original":"\\x00ff01","value":"\\x00ff02"},{"column":"doc","original":"{\"k\": 1}","value":{"k":[1,2.50]}},
      {"column":"flag","original":false,"value":true}]}],
      "inserts":[{"columns":[{"column":"id","value":3},{"column":"n","value":3.14159265358979323846}]}],
      "deletes":[{"identity":["2"],"identityColumns":["id"]}])");
  // The reply text is printed if the apply fails.
  ASSERT_TRUE(applied.ok) << applied.Text();
  // One update, one insert and one delete, so `applied` is 3.
  EXPECT_EQ(applied.body, Json::parse(R"({"applied":3,"counts":{"inserts":1,"updates":1,"deletes":1}})"));
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, and it comes back intact. 12.50
  // keeps its trailing zero, the inserted numeric keeps all 21 decimals, and the jsonb array keeps
  // 2.50. The null note shows as an empty field.
  EXPECT_EQ(Rows("select id, \"Na\"\"me\", note, n::text, big, encode(b, 'hex'), doc::text, flag from " + q),
            R"((1,O'Brien,,12.50,9007199254740993,00ff02,"{""k"": [1, 2.50]}",t) (3,,,3.14159265358979323846,,,,))");
  // Read back through the page: bytea as its text.
  Json page = env_.Page("It's \"Ü\"");
  // Column 5 is `b`, which the page shows as its \x hex text.
  EXPECT_EQ(page["rows"][0][5], "\\x00ff02");
}

TEST_F(EditServiceTest, PreviewShowsTheStatementsAndWarnsAboutConcurrentChanges) {
  const std::string q = env_.Q("w");
  // `doc` is json, not jsonb, so its stored text is compared as written, spacing included.
  env_.Sql("create table " + q + " (id int primary key, name text, n numeric, big int8, doc json)");
  env_.Sql("insert into " + q + R"( values (1, 'a', 12.50, 9007199254740993, '{"a": 1}'), (2, 'b', 1, 1, null), (3, 'c', 1, 1, null))");
  const std::string changes = R"("edits":[
      {"identity":["1"],"identityColumns":["id"],"changes":[{"column":"name","original":"a","value":"z"},
        {"column":"n","original":12.5,"value":13},{"column":"big","original":9007199254740993,"value":1},
        {"column":"doc","original":"{\"a\": 1}","value":"{}"}]},
      {"identity":["2"],"identityColumns":["id"],"changes":[{"column":"name","original":"b","value":"y"}]}],
      "deletes":[{"identity":["3"],"identityColumns":["id"]}])";
  auto quiet = Preview("w", changes);
  ASSERT_TRUE(quiet.ok) << quiet.Text();
  // With nothing changed on the server, `warnings` is absent (null), not an empty list.
  EXPECT_TRUE(quiet.body["warnings"].is_null()) << quiet.Text();
  // The delete comes first in `statements` even though the edits are listed first in the request.
  // The key value is written as the text literal '3'.
  EXPECT_EQ(quiet.body["statements"][0],
            Json({{"kind", "delete"}, {"preview", "DELETE FROM " + env_.Q("w") + " WHERE \"id\" = '3'"}}));
  EXPECT_EQ(quiet.body["counts"], Json::parse(R"({"inserts":0,"updates":2,"deletes":1})"));

  // A second session changes row 1's name and json text, and removes rows 2 and 3.
  env_.Admin("update " + q + R"( set name = 'other', doc = '{"a":1}' where id = 1; delete from )" + q + " where id in (2, 3)");
  // Row 1's `doc` differs only in spacing, yet it is warned about because json keeps text. `n`
  // (12.5 against 12.50) and `big` raise no warning. The two vanished rows are told apart by
  // whether they were staged for deletion.
  auto warned = Preview("w", changes);
  ASSERT_TRUE(warned.ok) << warned.Text();
  EXPECT_EQ(warned.body["warnings"], Json::parse(R"([
      "Column \"name\" of row (id=1) changed since it was loaded.",
      "Column \"doc\" of row (id=1) changed since it was loaded.",
      "Row (id=2) no longer exists.",
      "Row (id=3) (staged for deletion) no longer exists."])"));

  // Applying the same request is refused on the vanished row, and nothing is written.
  auto refused = Apply("w", changes);
  // The delete matches 0 rows and is refused. Row 1 still reads "other", not "z", so the edit made
  // earlier in the same batch was undone.
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.body["message"],
            "refused: [DELETE FROM " + env_.Q("w") + " WHERE \"id\" = '3'] would affect 0 row(s), expected 1 — the row "
            "may have been changed or removed by someone else");
  EXPECT_EQ(Rows("select id, name from " + q), "(1,other)");
}

// With no key, the page identifies rows by ctid and xmin. The second session's update gives row 2
// new values for both, so its edit matches no row, and row 1's edit is rolled back with it.
TEST_F(EditServiceTest, CtidRowChangedByAnotherSessionIsRefused) {
  const std::string q = env_.Q("plain");
  env_.Sql("create table " + q + " (v int, w text); insert into " + q + " values (1, 'a'), (2, 'b')");
  Json page = env_.Page("plain");
  ASSERT_EQ(page["identity"]["strategy"], "ctid");
  const std::string id1 = page["rowIdentities"][0].dump(), id2 = page["rowIdentities"][1].dump();
  env_.Admin("update " + q + " set w = 'b2' where v = 2");
  auto refused = Apply("plain", R"("edits":[{"identity":)" + id1 + R"(,"identityColumns":["ctid","xmin"],"changes":[{"column":"w","value":"new"}]},
      {"identity":)" + id2 + R"(,"identityColumns":["ctid","xmin"],"changes":[{"column":"w","value":"new"}]}])");
  ASSERT_FALSE(refused.ok);
  EXPECT_TRUE(refused.body["message"].get<std::string>().find("would affect 0 row(s), expected 1") != std::string::npos)
      << refused.Text();
  EXPECT_EQ(Rows("select v, w from " + q), "(1,a) (2,b2)");
}

TEST_F(EditServiceTest, RefusalsBeforeAnythingIsWritten) {
  const std::string q = env_.Q("r");
  env_.Sql("create table " + q + " (id int primary key, a text, b text, tag text); insert into " + q +
           " values (1, 'a', 'b', 't'), (2, 'a', 'b', 't')");
  // A table with no key and a repeated `tag`, for the hand-made identity case.
  env_.Sql("create table " + env_.Q("dup") + " (tag text, v int); insert into " + env_.Q("dup") + " values ('x', 1), ('x', 2)");
  struct Case {
    const char* name;
    std::string table, changes, message;
  };
  const std::string t = env_.Q("r");
  // In the first case the delete's identity is the number 1 and the edit's is the string "1", yet
  // both are taken as the same row. In the fourth case the server chooses ctid and xmin, because
  // `tag` has duplicates.
  const Case cases[] = {
      {"same row edited and deleted", "r",
       R"("edits":[{"identity":["1"],"identityColumns":["id"],"changes":[{"column":"a","value":"z"}]}],"deletes":[{"identity":[1],"identityColumns":["id"]}])",
       "row (id=1) is staged both for an edit and for deletion — keep one of them"},
      {"column that is not in the table", "r",
       R"("edits":[{"identity":["1"],"identityColumns":["id"],"changes":[{"column":"a","value":"z"},{"column":"gone","value":"z"}]}])",
       "column \"gone\" no longer exists in " + t + " — reload the table"},
      {"other identity columns", "r",
       R"("deletes":[{"identity":["1"],"identityColumns":["tag"]}])",
       "the row identity of " + t + " is now (id), the staged rows use (tag) — reload the table"},
      {"a hand-made identity over a column with duplicates", "dup",
       R"j("edits":[{"identity":["x"],"identityColumns":["tag"],"changes":[{"column":"v","value":3}]}])j",
       "the row identity of " + env_.Q("dup") + " is now (ctid, xmin), the staged rows use (tag) — reload the table"},
      {"empty request", "r", R"("edits":[])", "no staged changes"},
  };
  for (const auto& c : cases) {
    auto reply = Apply(c.table, c.changes);
    ASSERT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.body["message"], c.message) << c.name;
  }
  // None of the refused requests changed either table.
  EXPECT_EQ(Rows("select * from " + q), "(1,a,b,t) (2,a,b,t)");
  EXPECT_EQ(Rows("select * from " + env_.Q("dup")), "(x,1) (x,2)");

  // A column dropped after the page was loaded: the edit of "a" must not land on "b".
  env_.Sql("alter table " + q + " drop column a");
  auto stale = Apply("r", R"("edits":[{"identity":["1"],"identityColumns":["id"],"changes":[{"column":"a","value":"z"}]}])");
  ASSERT_FALSE(stale.ok);
  EXPECT_EQ(stale.body["message"], "column \"a\" no longer exists in " + t + " — reload the table");
  // After the drop, the rows still hold b and t unchanged.
  EXPECT_EQ(Rows("select * from " + q), "(1,b,t) (2,b,t)");
}

// The update of row 2 runs, then the insert of id 1 breaks the primary key. The cause carries
// SQLSTATE 23505, and row 2 keeps v = 1.
TEST_F(EditServiceTest, AFailingStatementRollsBackTheBatch) {
  const std::string q = env_.Q("twice");
  env_.Sql("create table " + q + " (id int primary key, v int); insert into " + q + " values (1, 1), (2, 1)");
  auto refused = Apply("twice", R"("edits":[{"identity":["2"],"identityColumns":["id"],"changes":[{"column":"v","value":5}]}],
      "inserts":[{"columns":[{"column":"id","value":1}]}])");
  ASSERT_FALSE(refused.ok);
  EXPECT_TRUE(refused.body["message"].get<std::string>().starts_with("apply failed on [INSERT INTO ")) << refused.Text();
  EXPECT_EQ(refused.body["cause"]["code"], "23505") << refused.Text();
  EXPECT_EQ(Rows("select * from " + q), "(1,1) (2,1)");
}

TEST_F(EditServiceTest, InheritanceKeepsParentAndChildRowsApart) {
  const std::string parent = env_.Q("parent"), child = env_.Q("child");
  env_.Sql("create table " + parent + " (id int primary key, v text); create table " + child + " () inherits (" + parent + ")");
  env_.Sql("insert into " + parent + " values (1, 'parent'); insert into " + child + " values (1, 'child')");
  // Parent and child both have a row with id 1, so the page adds `tableoid` to the identity.
  Json page = env_.Page("parent");
  ASSERT_EQ(page["identity"]["columns"], Json::parse(R"(["tableoid","id"])"));
  const std::string parent_oid = env_.Admin("select '" + parent + "'::regclass::oid");
  Json ids;
  // Picks the identity whose first value is the parent's oid, that is, the parent's own row.
  for (const auto& id : page["rowIdentities"]) {
    if (id[0] == parent_oid) ids = id;
  }
  ASSERT_FALSE(ids.is_null()) << page.dump();
  auto applied = Apply("parent", R"("edits":[{"identity":)" + ids.dump() +
                                     R"(,"identityColumns":["tableoid","id"],"changes":[{"column":"v","value":"edited"}]}])");
  ASSERT_TRUE(applied.ok) << applied.Text();
  // Only the parent's row changed. The child's row with the same id still reads "child".
  EXPECT_EQ(Rows("select tableoid::regclass = '" + parent + "'::regclass, v from " + parent), "(f,child) (t,edited)");
}

TEST(EditServiceSafeModeTest, ApplyIsRefusedAndPreviewAllowed) {
  // A read-only TableEnv: preview still builds its statement, but apply is refused with the
  // `read_only` code and the value stays "a".
  TableEnv env(/*read_only=*/true);
  env.Sql("create table " + env.Q("s") + " (id int primary key, v text); insert into " + env.Q("s") + " values (1, 'a')");
  const std::string request = fmt::format(
      R"([{{"connId":"t-conn","schema":{},"table":"s","edits":[{{"identity":["1"],"identityColumns":["id"],"changes":[{{"column":"v","original":"a","value":"b"}}]}}]}}])",
      Json(env.schema()).dump());
  auto preview = env.Call("EditService", "PreviewChanges", request);
  ASSERT_TRUE(preview.ok) << preview.Text();
  EXPECT_EQ(preview.body["statements"].size(), 1u);
  auto refused = env.Call("EditService", "ApplyChanges", request);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.body["message"], "connection is read-only (safe mode) — writes are disabled");
  EXPECT_EQ(refused.body["code"], "read_only");
  EXPECT_EQ(env.Admin("select v from " + env.Q("s")), "a");
}

// Terminates the session of `role` as soon as it waits in pg_sleep; returns when it did.
void TerminateWhenSleeping(const TableEnv& env) {
  // Polls up to 400 × 50 ms = 20 s for a session of `env.role()` waiting in pg_sleep, and stops
  // once one is terminated.
  for (int i = 0; i < 400; ++i) {
    const std::string killed = env.Admin("select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = '" +
                                         env.role() + "' and wait_event = 'PgSleep'");
    if (killed == "1") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reports a failure rather than aborting, so the thread ends normally and `join` returns.
  ADD_FAILURE() << "the apply never reached pg_sleep";
}

TEST_F(EditServiceTest, ConnectionLostDuringAnApplyWritesNothing) {
  const std::string q = env_.Q("slow");
  env_.Sql("create table " + q + " (id int primary key, v text); insert into " + q + " values (1, 'a'), (2, 'b')");
  // The trigger sleeps only when the new value is 'sleep'. So row 1's update passes, and the
  // connection is killed during row 2's update.
  env_.Sql("create function " + env_.Q("nap") + "() returns trigger language plpgsql as $$ begin "
           "if new.v = 'sleep' then perform pg_sleep(30); end if; return new; end $$; "
           "create trigger nap before update on " + q + " for each row execute function " + env_.Q("nap") + "()");
  std::thread killer([&] { TerminateWhenSleeping(env_); });
  auto failed = Apply("slow", R"("edits":[{"identity":["1"],"identityColumns":["id"],"changes":[{"column":"v","value":"x"}]},
      {"identity":["2"],"identityColumns":["id"],"changes":[{"column":"v","value":"sleep"}]}])");
  killer.join();
  ASSERT_FALSE(failed.ok);
  EXPECT_TRUE(failed.body["message"].get<std::string>().starts_with("apply failed on [UPDATE " + q + " SET \"v\" = 'sleep'"))
      << failed.Text();
  // Row 1's update, already run in the same transaction, is gone too.
  EXPECT_EQ(Rows("select * from " + q), "(1,a) (2,b)");
  // The service goes on with a fresh server connection.
  auto next = Apply("slow", R"("edits":[{"identity":["1"],"identityColumns":["id"],"changes":[{"column":"v","value":"x"}]}])");
  // A later apply succeeds, so the dead connection was not reused.
  EXPECT_TRUE(next.ok) << next.Text();
}

TEST_F(EditServiceTest, ConnectionLostDuringTheCommitLeavesTheOutcomeUnknown) {
  const std::string q = env_.Q("late");
  // The deferred constraint trigger sleeps only inside COMMIT. The session is ended after every
  // statement has run, so the reply cannot know whether the commit happened.
  env_.Sql("create table " + q + " (id int primary key, v text); insert into " + q + " values (1, 'a')");
  // A deferred constraint trigger runs inside COMMIT.
  env_.Sql("create function " + env_.Q("nap") + "() returns trigger language plpgsql as $$ begin "
           "perform pg_sleep(30); return null; end $$; "
           "create constraint trigger nap after update on " + q + " deferrable initially deferred "
           "for each row execute function " + env_.Q("nap") + "()");
  std::thread killer([&] { TerminateWhenSleeping(env_); });
  auto unknown = Apply("late", R"("edits":[{"identity":["1"],"identityColumns":["id"],"changes":[{"column":"v","value":"x"}]}])");
  killer.join();
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.body["message"], "commit outcome unknown — reload before saving again");
  EXPECT_EQ(unknown.body["code"], "outcome_unknown");
}

}  // namespace
}  // namespace quorvel::testing
