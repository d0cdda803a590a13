// Safe mode against the throwaway server: a text that would write or turn off read-only is
// refused on the collected, the streamed and a tab's session path before anything is sent, reads still run, and
// the server refuses the writes the text check cannot see.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/random.h"
#include "db/registry.h"
#include "models/query_result.h"
#include "pg/query.h"
#include "pg_server.h"

namespace quorvel::db {
namespace {

using pg::StreamSink;
using quorvel::testing::Server;

// The refusal expected for every text in kLifts, whichever read-only setting it changes.
constexpr char kLift[] =
    "connection is read-only (safe mode): statements that turn off read-only are blocked";

// The refusal for a text whose writing statement starts with `keyword`, e.g. Blocked("INSERT") for
// the writing CTE, where the text starts with SELECT.
std::string Blocked(const std::string& keyword) {
  return "connection is read-only (safe mode): " + keyword + " statements are blocked";
}

// `text` with every "{m}" replaced by `marker` and every "{p}" by `procedure`.
std::string Fill(std::string text, const std::string& marker, const std::string& procedure) {
  // Both keys are three characters, hence the replace length 3; each search resumes past the
  // inserted value, so a value that contained a key would not be expanded again.
  for (auto [key, value] : {std::pair{"{m}", &marker}, std::pair{"{p}", &procedure}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, 3, *value);
      at += value->size();
    }
  }
  return text;
}

// A fresh role (dropped with what it created), and a procedure that turns off read-only.
class SafeModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    role_ = Server().CreateRole(password_);
    // Created by the superuser for the call case: it turns default_transaction_read_only off from
    // inside plpgsql; its name has a random suffix.
    Server().Admin("CREATE PROCEDURE " + procedure_ +
                   "() LANGUAGE plpgsql AS $$BEGIN "
                   "PERFORM set_config('default_transaction_read_only', 'off', false); END$$");
  }
  void TearDown() override {
    // Sessions end before the role and the procedure are dropped; when no role was created,
    // neither is dropped.
    registry_.CloseAll();
    if (role_.empty()) return;
    Server().DropRole(role_);
    Server().Admin("DROP PROCEDURE IF EXISTS " + procedure_);
  }

  std::shared_ptr<ActiveConnection> OpenSafe() {
    // The profile marks the connection read-only. A failed Open is only recorded, and callers
    // check the returned pointer against nullptr.
    config::ConnectionProfile profile = Server().RoleProfile("safe", role_, password_);
    profile.read_only = true;
    auto id = registry_.Open(profile);
    EXPECT_TRUE(id) << id.error().message();
    return registry_.Get("safe");
  }

  static bool TableExists(const std::string& name) {
    // Counts relations by name in pg_class through the admin connection, so a table of any schema
    // counts.
    return Server().Admin("SELECT count(*) FROM pg_class WHERE relname = '" + name + "'") == "1";
  }

  std::string password_ = RandomHex(12);
  std::string role_;
  std::string procedure_ = "qv_lift_read_only_" + RandomHex(4);
  ConnectionRegistry registry_;
};

struct BypassCase {
  const char* name;
  std::string text;  // {m}: the marker, also the name of the table it would create
  std::string refusal;
};

class BypassTest : public SafeModeTest, public ::testing::WithParamInterface<BypassCase> {};

// The same text must be refused on the collected, the streamed and the tab's session path, each
// with the exact refusal and kReadOnly; the sink must never be called, the server log must never
// show the marker and no table may appear.
TEST_P(BypassTest, IsRefusedOnEveryPathBeforeTheServerSeesIt) {
  auto conn = OpenSafe();
  ASSERT_NE(conn, nullptr);
  const std::string marker = "qv_safe_" + RandomHex(6);
  // The marker sits in each text's leading comment and is the table name, so any text the server
  // received would show up in its log.
  const std::string sql = Fill(GetParam().text, marker, procedure_);

  auto collected = conn->ExecuteQuery({}, sql);
  ASSERT_FALSE(collected) << sql;
  EXPECT_EQ(collected.error().message(), GetParam().refusal);
  EXPECT_TRUE(collected.error().Is(Error::Code::kReadOnly));

  // Counts both sink callbacks over the streamed and the tab paths; a refusal before anything is
  // sent leaves it at 0.
  int calls = 0;
  StreamSink sink{.start = [&](int, const auto&) { ++calls; }, .chunk = [&](int, auto) { ++calls; }};
  auto streamed = conn->ExecuteQueryStream({}, sql, {}, sink);
  ASSERT_FALSE(streamed) << sql;
  EXPECT_EQ(streamed.error().message(), GetParam().refusal);
  EXPECT_TRUE(streamed.error().Is(Error::Code::kReadOnly));

  auto in_tab = conn->RunInSession("tab", {}, sql, {}, &sink);
  ASSERT_FALSE(in_tab) << sql;
  EXPECT_EQ(in_tab.error().message(), GetParam().refusal);
  EXPECT_TRUE(in_tab.error().Is(Error::Code::kReadOnly));
  EXPECT_EQ(calls, 0);

  EXPECT_EQ(Server().Log().find(marker), std::string::npos) << "the server saw " << sql;
  EXPECT_FALSE(TableExists(marker));
}

// Without the text check, on the same read-only sessions, each of these texts creates its
// table: the server's read-only default alone does not stop them.
class LiftTest : public BypassTest {};

TEST_P(LiftTest, WithoutTheTextCheckWouldWrite) {
  auto conn = OpenSafe();
  ASSERT_NE(conn, nullptr);
  const std::string marker = "qv_lift_" + RandomHex(6);
  // Conn() runs the text without the text check, so this case shows what the refusal in BypassTest
  // prevents.
  auto unchecked = conn->Conn().ExecuteQuery({}, Fill(GetParam().text, marker, procedure_));
  ASSERT_TRUE(unchecked) << unchecked.error().message();
  EXPECT_TRUE(TableExists(marker));
}

// Where a text changes the session default, a COMMIT follows so the write starts a new transaction
// under the changed default; the lower-case, quoted case checks that the matching ignores case and
// quotes.
const auto kLifts = ::testing::Values(
    BypassCase{
        "begin_read_write",
        "/* {m} */ SHOW transaction_read_only; BEGIN READ WRITE; CREATE TABLE {m} (i int); COMMIT;",
        kLift},
    BypassCase{"start_transaction",
               "/* {m} */ SHOW transaction_read_only; START TRANSACTION READ WRITE; SELECT 1 AS i "
               "INTO {m}; COMMIT",
               kLift},
    BypassCase{"set_transaction",
               "/* {m} */ SHOW transaction_read_only; BEGIN; SET TRANSACTION READ WRITE; "
               "SELECT 1 AS i INTO {m}; COMMIT",
               kLift},
    BypassCase{"session_characteristics",
               "/* {m} */ SHOW transaction_read_only; SET SESSION CHARACTERISTICS AS TRANSACTION "
               "READ WRITE; "
               "COMMIT; SELECT 1 AS i INTO {m}",
               kLift},
    BypassCase{
        "set_default",
        "/* {m} */ SHOW transaction_read_only; SET default_transaction_read_only = off; COMMIT; "
        "SELECT 1 AS i INTO {m}",
        kLift},
    BypassCase{"set_session_quoted_lower_case",
               "/* {m} */ show transaction_read_only; set session "
               "\"default_transaction_read_only\" to off; "
               "commit; select 1 as i into {m}",
               kLift},
    BypassCase{
        "set_local",
        "/* {m} */ SHOW transaction_read_only; BEGIN; SET LOCAL transaction_read_only = off; "
        "SELECT 1 AS i INTO {m}; COMMIT",
        kLift},
    BypassCase{"reset",
               "/* {m} */ SHOW transaction_read_only; RESET default_transaction_read_only; COMMIT; "
               "SELECT 1 AS i INTO {m}",
               kLift},
    BypassCase{"reset_all",
               "/* {m} */ SHOW transaction_read_only; RESET ALL; COMMIT; SELECT 1 AS i INTO {m}",
               kLift},
    BypassCase{"set_config",
               "/* {m} */ SHOW transaction_read_only; SELECT "
               "set_config('default_transaction_read_only', 'off', "
               "false); COMMIT; SELECT 1 AS i INTO {m}",
               kLift},
    BypassCase{"do_block",
               "/* {m} */ SHOW transaction_read_only; DO $x$BEGIN EXECUTE 'SET "
               "default_transaction_read_only "
               "= off'; END$x$; COMMIT; SELECT 1 AS i INTO {m}",
               kLift},
    BypassCase{"call",
               "/* {m} */ SHOW transaction_read_only; CALL {p}(); COMMIT; SELECT 1 AS i INTO {m}",
               kLift});

const auto kName = [](const auto& info) { return std::string(info.param.name); };

// The same texts are instantiated for both suites: refused with the check, and writing their table
// without it.
INSTANTIATE_TEST_SUITE_P(Lifts, BypassTest, kLifts, kName);
INSTANTIATE_TEST_SUITE_P(Lifts, LiftTest, kLifts, kName);

// Writes hidden inside EXPLAIN ANALYZE, a data-modifying CTE and PREPARE; the refusal names the
// inner statement's keyword.
INSTANTIATE_TEST_SUITE_P(
    Writes, BypassTest,
    ::testing::Values(
        BypassCase{"explain_analyze",
                   "/* {m} */ SHOW search_path; EXPLAIN ANALYZE CREATE TABLE {m} AS SELECT 1",
                   Blocked("CREATE")},
        BypassCase{"writing_cte",
                   "/* {m} */ SELECT 1; WITH w AS (INSERT INTO {m} VALUES (1) RETURNING 1) SELECT "
                   "* FROM w",
                   Blocked("INSERT")},
        BypassCase{"prepare", "/* {m} */ PREPARE {m} AS DELETE FROM {m}", Blocked("DELETE")}),
    kName);

TEST_F(SafeModeTest, ReadsRunOnBothPathsInAReadOnlySession) {
  auto conn = OpenSafe();
  ASSERT_NE(conn, nullptr);
  auto collected = conn->ExecuteQuery({}, "SELECT current_setting('transaction_read_only') AS ro");
  ASSERT_TRUE(collected) << collected.error().message();
  // current_setting reports "on", so the server itself treats the session as read-only.
  EXPECT_EQ((*collected->rows)[0][0], "on");

  std::vector<models::Row> rows;
  // Each chunk is a JSON array of rows, parsed and appended in order.
  StreamSink sink{.start = nullptr, .chunk = [&](int, std::string chunk) {
                    for (auto& row : Json::parse(chunk)) rows.push_back(std::move(row));
                  }};
  auto streamed =
      conn->ExecuteQueryStream({}, "SELECT n FROM generate_series(1, 3) AS n", {}, sink);
  ASSERT_TRUE(streamed) << streamed.error().message();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][0], 3);
}

TEST_F(SafeModeTest, TheServerRefusesWritesTheTextCheckCannotSee) {
  auto conn = OpenSafe();
  ASSERT_NE(conn, nullptr);
  const std::string marker = "qv_into_" + RandomHex(6);
  // SELECT INTO passes the text check and reaches the server, which refuses it because the session
  // is read-only.
  auto result = conn->ExecuteQuery({}, "SHOW search_path; SELECT 1 AS i INTO " + marker);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().payload().value("code", ""), "25006");  // read_only_sql_transaction
  EXPECT_FALSE(TableExists(marker));
}

}  // namespace
}  // namespace quorvel::db
