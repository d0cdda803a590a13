// ExportService through the bridge over the throwaway server: files written through the save
// dialog, progress events, cancellation and failures that leave an existing file untouched,
// writing statements refused, and a table of every common type that loads back unchanged from
// the exported CSV with psql's \copy and from the exported INSERT statements.
#include "services/export_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dialogs.h"
#include "bridge/registry.h"
#include "core/random.h"
#include "db/registry.h"
#include "pg_server.h"
#include "process.h"
#include "testing/temp_dir.h"

namespace quorvel::services {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::Server;

// Binary mode keeps "\r\n" line endings and any other bytes exactly as written, so the CSV checks
// can compare the file byte for byte.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers every save dialog with the path it is given, recording what was asked.
class AnsweringHost : public bridge::DialogHost {
 public:
  // Each call is recorded before it is answered, so tests can check the title, default name and
  // filters the service asked with. The answer is whatever Answer last set, or an empty string
  // before any Answer. DialogAndRequestChecksComeBeforeAnyFile shows the service treats an empty
  // answer as a cancelled dialog.
  Result<std::string> Show(const bridge::DialogRequest& request) override {
    std::lock_guard lock(mu_);
    asked_.push_back(request);
    return answer_;
  }
  void Answer(std::string path) {
    std::lock_guard lock(mu_);
    answer_ = std::move(path);
  }
  // Returns a copy taken under the lock, so the caller can index it after the mutex is released.
  std::vector<bridge::DialogRequest> Asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  std::mutex mu_;
  std::string answer_;
  std::vector<bridge::DialogRequest> asked_;
};

class ExportServiceTest : public ::testing::Test {
 protected:
  // Each test gets a fresh role with a random password and a schema of the same name owned by that
  // role, so tables never clash between tests. Connection "x-conn" is opened as that role, and
  // every request below names it as connId.
  void SetUp() override {
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    role_ = Server().CreateRole(password_);
    schema_ = role_;
    Server().Admin("CREATE SCHEMA " + schema_ + " AUTHORIZATION " + role_);
    auto id = registry_.Open(Server().RoleProfile("x-conn", role_, password_));
    ASSERT_TRUE(id) << id.error().message();
    dialogs_.SetHost(host_);
    // The progress callback parses each payload as JSON, adds the event name and stores the result
    // under mu_.
    service_ = std::make_unique<ExportService>(
        &registry_, dialogs_.SaveDialog(kExportDialogTitle), [this](std::string_view name, std::string payload) {
          std::lock_guard lock(mu_);
          Json event = Json::parse(payload);
          event["name"] = name;
          events_.push_back(event);
          // Cancelling from inside the callback stops the run at its first progress event. The
          // execId comes from the event itself, so it matches the running export.
          if (cancel_at_first_progress_) service_->CancelExport(event.at("execId").get<std::string>());
        });
    // Registration comes after service_ is built, because the callback captures this and reads
    // service_ when an event fires.
    service_->Register(bridge_);
  }
  void TearDown() override {
    // Connections close before the role is dropped, so no session of the role remains. role_ stays
    // empty if SetUp failed before CreateRole, and then nothing is dropped.
    registry_.CloseAll();
    if (!role_.empty()) Server().DropRole(role_);
  }

  // Runs `sql` as the test's role.
  void AsRole(const std::string& sql) const {
    // The statement runs on the admin connection with the role and search_path switched. Objects
    // are owned by the test role, and unqualified names land in its schema. RESET ROLE returns the
    // shared admin session to itself for later Admin calls.
    Server().Admin("SET ROLE " + role_ + "; SET search_path TO " + schema_ + "; " + sql + "; RESET ROLE");
  }
  // psql as the administrator with the schema on the search path; true when it succeeded.
  bool Psql(const std::string& args) const {
    // PGOPTIONS puts the test schema on psql's search_path, so "\copy t2" and the unqualified
    // INSERT targets resolve to the test's tables. ON_ERROR_STOP turns any failing statement into
    // a nonzero exit status, which becomes false here.
    return quorvel::testing::Run("PGOPTIONS='-c search_path=" + schema_ + "' psql -X -q -v ON_ERROR_STOP=1 \"host=" +
                                 Server().Get("SOCKET_DIR") + " port=" + Server().Get("PORT") + " user=" +
                                 Server().Get("ADMIN_USER") + " dbname=" + Server().Get("DATABASE") + "\" " + args +
                                 " >/dev/null") == 0;
  }
  // `sql` is appended after FROM, so it may carry a WHERE clause, as in "schema.t2 WHERE tx IS
  // NULL".
  std::string Count(const std::string& sql) const { return Server().Admin("SELECT count(*) FROM " + sql); }

  bridge::Reply Table(const std::string& table, const std::string& format, const std::string& target, Json extra = {}) {
    // The dialog answer is set first, so the save dialog the service opens returns `target`.
    host_->Answer(target);
    // The fixed execId "exp-1" is what the progress checks expect and what the cancel tests pass
    // to CancelExport.
    Json request{{"execId", "exp-1"}, {"connId", "x-conn"}, {"schema", schema_}, {"table", table},
                 {"format", format}, {"options", {{"header", true}}}};
    // Keys in `extra` override the base request. The default `{}` is not an object, so with no
    // extra the request is sent as built.
    if (extra.is_object()) request.update(extra);
    return bridge_.Call("ExportService", "ExportTable", Json::array({request}));
  }
  // Query sends no execId. Its options fix a comma delimiter, a header row and "exported_table" as
  // the INSERT target name.
  bridge::Reply Query(const std::string& sql, const std::string& format, const std::string& target) {
    host_->Answer(target);
    Json request{{"connId", "x-conn"}, {"sql", sql}, {"format", format},
                 {"options", {{"delimiter", ","}, {"header", true}, {"quoteAll", false}, {"tableName", "exported_table"}}}};
    return bridge_.Call("ExportService", "ExportQuery", Json::array({request}));
  }
  std::vector<Json> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The target holds only "old" and the folder nothing else.
  void ExpectUntouched(const fs::path& target) {
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  }
  fs::path Target(const std::string& name, bool existing = false) {
    fs::path path = fs::path(dir_.path()) / name;
    // With `existing`, the file is created holding "old", so a test can prove that a failed or
    // cancelled export left it as it was. Without `existing`, only the path is built.
    if (existing) std::ofstream(path) << "old";
    return path;
  }

  quorvel::testing::TempDir dir_;
  std::string password_ = RandomHex(12);
  std::string role_;
  std::string schema_;
  db::ConnectionRegistry registry_;
  bridge::Dialogs dialogs_;
  // Answers every dialog in this fixture. Table and Query set its answer before each call.
  std::shared_ptr<AnsweringHost> host_ = std::make_shared<AnsweringHost>();
  std::unique_ptr<ExportService> service_;
  bridge::Registry bridge_;
  // mu_ guards events_. The progress callback appends to it, and tests read it through Events,
  // including the canceller thread in ACancelFromAnotherThreadEndsTheTableExportOnTheServer.
  std::mutex mu_;
  std::vector<Json> events_;
  // Read in the progress callback. Only CancellingALargeExportLeavesTheExistingFileAsItWas sets
  // it, before its export starts.
  bool cancel_at_first_progress_ = false;
};

// There are four rows. Row 1 holds extremes such as the largest int8, NaN, an empty text,
// delimiter characters in varchar and nested quotes in jsonb and text[]. Row 2 is NULL in every
// column except id. Row 3 holds negatives, infinities, multi-line text with quotes and a
// backslash, a BC date and the text 'NULL'. Row 4 holds the text "\.", a lone quote and an
// infinite timestamptz.
constexpr char kEveryTypeTable[] = R"(
CREATE TABLE t (id int, b bool, i2 int2, i8 int8, f4 float4, f8 float8, n numeric, tx text, vc varchar(20),
  d date, ts timestamp, tz timestamptz, iv interval, u uuid, by bytea, j jsonb, ta text[], ia int[][], ip inet,
  tm time, ch char(3));
INSERT INTO t VALUES
  (1, true, 1, 9223372036854775807, 1.5, 'NaN', 12.3400, '', 'a,b;c', '2024-02-29',
   '2024-01-02 03:04:05.123456', '2024-01-02 03:04:05.5+02', '1 day 02:03:04.5', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11',
   '\x00ff0a', '{"a": [1, "x\"y"], "b": null}', ARRAY['a b', '', NULL, 'q"\', 'NULL', '{}'], '{{1,2},{3,NULL}}',
   '10.0.0.1/8', '13:14:15.25', 'ab'),
  (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL),
  (3, false, -1, -9223372036854775808, '-Infinity', 'Infinity', 'NaN', E'multi\nline "quoted" \\ back\r\n',
   'NULL', '0044-03-15 BC', '2024-01-02 03:04:05', '1999-12-31 23:59:59.999999+00', '-3 mons', '00000000-0000-0000-0000-000000000000',
   '', 'null', '{}', '{}', '::1', '00:00:00', ''),
  (4, true, 0, 0, 'Infinity', '-0.1e-300', '-0.000001', '\.', '"', '2000-01-01', '1970-01-01 00:00:00.000001',
   'infinity', '0', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12', '\x5c', '[1, 2.50, "<&>"]', '{"x,y"}', '{7}',
   '192.168.0.0/16', '23:59:59.999999', '|')
)";

// The rows of `a` and `b` are the same (as multisets).
void ExpectSameRows(const std::string& a, const std::string& b) {
  // EXCEPT ALL in both directions counts rows present in one table and not the other, duplicates
  // included. A result of 0 means the two tables hold the same multiset of rows.
  EXPECT_EQ(Server().Admin("SELECT count(*) FROM ((TABLE " + a + " EXCEPT ALL TABLE " + b + ") UNION ALL (TABLE " + b +
                           " EXCEPT ALL TABLE " + a + ")) d"),
            "0");
  // The counts are compared separately, so that an empty result from either query also shows up as
  // a mismatch.
  EXPECT_EQ(Server().Admin("SELECT count(*) FROM " + b), Server().Admin("SELECT count(*) FROM " + a));
}

TEST_F(ExportServiceTest, EveryTypeLoadsBackFromCsvAndInsertUnchanged) {
  AsRole(kEveryTypeTable);
  AsRole("CREATE TABLE t2 (LIKE t); CREATE TABLE t3 (LIKE t)");
  fs::path csv = Target("t.csv", true);
  bridge::Reply reply = Table("t", "csv", csv.string());
  ASSERT_TRUE(reply.ok) << reply.Text();
  // The reply echoes the path the dialog returned, counts all 4 rows and marks the run as not
  // cancelled.
  EXPECT_EQ(reply.body, (Json{{"path", csv.string()}, {"rowCount", 4}, {"cancelled", false}}));
  // psql's own \copy in csv mode must load the file. Quoting, NULLs and special characters
  // therefore have to follow Postgres' CSV rules, and on failure the file is printed.
  ASSERT_TRUE(Psql("-c \"\\copy t2 from '" + csv.string() + "' csv header\"")) << ReadFile(csv);
  ExpectSameRows(schema_ + ".t", schema_ + ".t2");
  // In CSV, only quoting tells NULL from an empty string. Exactly one row must hold each: row 2's
  // NULL and row 1's ''.
  EXPECT_EQ(Count(schema_ + ".t2 WHERE tx IS NULL"), "1");
  EXPECT_EQ(Count(schema_ + ".t2 WHERE tx = ''"), "1");

  fs::path sql = Target("t.sql");
  // The options given here name t3 as the table the INSERT statements write to, so running the
  // file fills t3 and not t.
  reply = Table("t", "insert", sql.string(), {{"options", {{"tableName", "t3"}}}});
  ASSERT_TRUE(reply.ok) << reply.Text();
  ASSERT_TRUE(Psql("-f '" + sql.string() + "'")) << ReadFile(sql);
  ExpectSameRows(schema_ + ".t", schema_ + ".t3");

  fs::path json = Target("t.json");
  reply = Table("t", "json", json.string());
  ASSERT_TRUE(reply.ok) << reply.Text();
  // In the JSON export, jsonb values appear as nested JSON and arrays as JSON arrays with null.
  // Float NaN and infinities are strings, because JSON has no such numbers.
  Json doc = Json::parse(ReadFile(json));
  ASSERT_EQ(doc.size(), 4u);
  EXPECT_EQ(doc[0].at("j"), Json::parse(R"({"a": [1, "x\"y"], "b": null})"));
  EXPECT_EQ(doc[0].at("ta"), Json::parse(R"(["a b", "", null, "q\"\\", "NULL", "{}"])"));
  EXPECT_EQ(doc[0].at("f8"), "NaN");
  EXPECT_EQ(doc[2].at("f4"), "-Infinity");
  EXPECT_EQ(doc[1].at("b"), nullptr);
}

TEST_F(ExportServiceTest, AQueryAndItsTableExportWriteTheSameFiles) {
  AsRole(kEveryTypeTable);
  // Exporting the table and exporting "SELECT * FROM" it must give byte-identical files in each
  // format. SCOPED_TRACE names the format in any failure.
  for (const char* format : {"csv", "json", "markdown", "insert"}) {
    SCOPED_TRACE(format);
    fs::path table = Target(std::string("table.") + format);
    fs::path query = Target(std::string("query.") + format);
    bridge::Reply reply = Table("t", format, table.string());
    ASSERT_TRUE(reply.ok) << reply.Text();
    reply = Query("SELECT * FROM " + schema_ + ".t", format, query.string());
    ASSERT_TRUE(reply.ok) << reply.Text();
    EXPECT_EQ(reply.body.at("rowCount"), 4);
    EXPECT_EQ(ReadFile(query), ReadFile(table));
  }
}

TEST_F(ExportServiceTest, TableExportReportsProgressAndKeepsTheLimitAfterACommentedWhere) {
  // The table name holds a space and an embedded double quote, which the export has to quote
  // correctly as an identifier.
  AsRole("CREATE TABLE \"Big \"\"one\" AS SELECT n FROM generate_series(1, 5000) n");
  fs::path target = Target("all.csv");
  // A negative limit and an all-blank condition act as no limit and no condition, so all 5000 rows
  // are exported.
  bridge::Reply reply = Table("Big \"one", "csv", target.string(), {{"limit", -5}, {"where", "   "}});
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body.at("rowCount"), 5000);
  std::vector<std::int64_t> totals;
  for (const Json& event : Events()) {
    EXPECT_EQ(event.at("name"), "export:progress");
    EXPECT_EQ(event.at("execId"), "exp-1");
    totals.push_back(event.at("rows").get<std::int64_t>());
  }
  // Progress comes every 2000 rows plus a final event at the total: 2000, 4000, then 5000.
  EXPECT_EQ(totals, (std::vector<std::int64_t>{2000, 4000, 5000}));
  ASSERT_EQ(host_->Asked().size(), 1u);
  bridge::DialogRequest asked = host_->Asked()[0];
  EXPECT_EQ(asked.title, "Export results");
  // The suggested file name is the raw table name, quote included, plus the ".csv" extension.
  EXPECT_EQ(asked.default_name, "Big \"one.csv");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].Display, "CSV");
  EXPECT_EQ(asked.filters[0].Pattern, "*.csv");
  EXPECT_TRUE(asked.can_create_folders);

  // The condition ends in a "--" line comment, yet the limit of 30 must still apply.
  reply = Table("Big \"one", "csv", target.string(), {{"limit", 30}, {"where", " n > 10 -- only the tail "}});
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body.at("rowCount"), 30);
  std::string text = ReadFile(target);
  // The result starts at n = 11, as the condition requires.
  EXPECT_TRUE(text.starts_with("n\r\n11\r\n")) << text;
  // The file has 31 line ends: the header plus 30 rows, each ending in "\r\n".
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 31);
}

TEST_F(ExportServiceTest, CancellingALargeExportLeavesTheExistingFileAsItWas) {
  // The view yields 100 million rows, so the export is still running when the first progress event
  // cancels it.
  AsRole("CREATE VIEW big AS SELECT generate_series(1, 100000000) AS n, repeat('x', 40) AS pad");
  fs::path target = Target("big.csv", true);
  cancel_at_first_progress_ = true;
  bridge::Reply reply = Table("big", "csv", target.string());
  ASSERT_TRUE(reply.ok) << reply.Text();
  // A cancelled run is a successful reply with an empty path and a row count of 0.
  EXPECT_EQ(reply.body, (Json{{"path", ""}, {"rowCount", 0}, {"cancelled", true}}));
  ExpectUntouched(target);
  // A cancel after the run is over does nothing.
  service_->CancelExport("exp-1");
}

TEST_F(ExportServiceTest, FailuresAndRefusalsLeaveTheExistingFileAsItWas) {
  AsRole("CREATE TABLE w (id int)");
  fs::path target = Target("out.csv", true);
  struct Case {
    std::string sql;
    std::string message;
  };
  // The cases are a syntax error, a data-modifying CTE stopped by the read-only transaction, a
  // runtime error and a text with two statements. They also include a statement with no rows and a
  // control that must succeed. The division fails at n = 3000, partway through the 5000 generated
  // rows.
  const std::vector<Case> cases = {
      {"SELEC 1", "syntax error at or near \"SELEC\""},
      {"WITH i AS (INSERT INTO " + schema_ + ".w VALUES (1) RETURNING *) SELECT * FROM i",
       "cannot execute SELECT in a read-only transaction"},
      {"SELECT 1/(n - 3000) FROM generate_series(1, 5000) n", "division by zero"},
      {"SELECT 1; SELECT 2", "export runs one statement, the text holds 2"},
      {"COMMIT", "the statement returns no rows to export"},
      {"SELECT 1", ""},  // the control: the same path is written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    bridge::Reply reply = Query(c.sql, "csv", target.string());
    if (c.message.empty()) {
      ASSERT_TRUE(reply.ok) << reply.Text();
      // The control overwrites the same target. "?column?" is the name Postgres gives an unnamed
      // expression.
      EXPECT_EQ(ReadFile(target), "?column?\r\n1\r\n");
      continue;
    }
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.body.at("message"), c.message);
    ExpectUntouched(target);
  }
  // The CTE's INSERT never took effect, so w stays empty.
  EXPECT_EQ(Count(schema_ + ".w"), "0");
  // None of these query exports sent a progress event.
  EXPECT_TRUE(Events().empty());
}

TEST_F(ExportServiceTest, TheConditionOfATableExportCannotTurnItIntoAnotherStatement) {
  AsRole("CREATE TABLE w (id int); INSERT INTO w VALUES (1), (2); CREATE SEQUENCE s");
  fs::path target = Target("w.csv", true);
  fs::path ran = fs::path(dir_.path()) / "ran";
  std::string program = "true) TO PROGRAM 'touch " + ran.string() + "' --";
  auto position = [&](const std::string& where, const std::string& at) {
    // Returns the 1-based character offset of `at` inside the SELECT that TableExportSql builds
    // for `where`, which is how the server reports error positions. If ")" sits at index 40 of
    // that text, the expected position is 41.
    return static_cast<int>(TableExportSql({.schema = schema_, .table = "w", .where = where}).find(at)) + 1;
  };
  struct Case {
    std::string where;
    std::string message;
    int position;  // of the server's error in the SELECT; 0: none
  };
  const std::vector<Case> cases = {
      {program, "syntax error at or near \")\"", position(program, ")")},
      {"true) TO STDOUT WITH (FORMAT binary)", "syntax error at or near \")\"", position("true)", ")")},
      {"true; DELETE FROM w", "export runs one statement, the text holds 2", 0},
      {"id = 1 AND", "syntax error at or near \"LIMIT\"", position("id = 1 AND", "LIMIT")},
      {"nextval('s') > 0", "cannot execute nextval() in a read-only transaction", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    bridge::Reply reply = Table("w", "csv", target.string(), {{"where", c.where}, {"limit", 10}});
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.body.at("message"), c.message);
    if (c.position > 0) {
      EXPECT_EQ(reply.body.at("cause").at("position"), c.position) << reply.Text();
    }
    ExpectUntouched(target);
  }
  // After every attempt, w still has both rows and the sequence was never advanced (is_called is
  // false).
  EXPECT_EQ(Count(schema_ + ".w"), "2");
  EXPECT_EQ(Server().Admin("SELECT is_called FROM " + schema_ + ".s"), "f");

  // A comment in the condition stays a comment.
  bridge::Reply reply = Table("w", "csv", target.string(), {{"where", "id > 1 /* ) TO PROGRAM 'x' -- */"}});
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(ReadFile(target), "id\r\n2\r\n");
}

TEST_F(ExportServiceTest, EveryCharacterOfATextCellSurvivesTheTableExport) {
  struct Case {
    const char* literal;
    std::optional<std::string> value;
  };
  // Each literal is SQL inserted as written, and `value` is what the cell must then hold, with
  // nullopt for NULL. The C++ text "E'\\\\N'" is the SQL E'\\N', which stores the two characters
  // \N. The case with 'back\t...' is a standard string, so its backslashes stay literal.
  const std::vector<Case> cases = {
      {"NULL", std::nullopt},
      {"''", ""},
      {"E'\\\\N'", "\\N"},
      {"'N'", "N"},
      {"E'\\\\'", "\\"},
      {"E'a\\tb\\t'", "a\tb\t"},
      {"E'line\\nbreak\\r\\n'", "line\nbreak\r\n"},
      {"E'\\b\\f' || chr(11) || E'\\x01\\x7f'", "\b\f\v\x01\x7f"},
      {"'back\\t\\n\\101 as typed'", "back\\t\\n\\101 as typed"},
      {"E'\\\\.'", "\\."},
      {"'ünï©ødé ✓ 𝄞'", "ünï©ødé ✓ 𝄞"},
      {"'\"quoted\", comma;'", "\"quoted\", comma;"},
  };
  std::string values;
  for (std::size_t i = 0; i < cases.size(); ++i)
    values += (i > 0 ? ", (" : "(") + std::to_string(i) + ", " + cases[i].literal + ", 'end')";
  AsRole("CREATE TABLE c (id int, v text, tail text); INSERT INTO c VALUES " + values + "; CREATE TABLE c2 (LIKE c)");

  fs::path json = Target("c.json");
  bridge::Reply reply = Table("c", "json", json.string());
  ASSERT_TRUE(reply.ok) << reply.Text();
  Json doc = Json::parse(ReadFile(json));
  ASSERT_EQ(doc.size(), cases.size());
  for (const Json& row : doc) {
    const Case& c = cases.at(row.at("id").get<std::size_t>());
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(row.at("v"), c.value ? Json(*c.value) : Json());
    EXPECT_EQ(row.at("tail"), "end");
  }

  fs::path csv = Target("c.csv");
  reply = Table("c", "csv", csv.string());
  ASSERT_TRUE(reply.ok) << reply.Text();
  // Loading the CSV back through psql's \copy and comparing with the original shows every
  // character survived CSV quoting.
  ASSERT_TRUE(Psql("-c \"\\copy c2 from '" + csv.string() + "' csv header\"")) << ReadFile(csv);
  ExpectSameRows(schema_ + ".c", schema_ + ".c2");
  // Exactly one NULL, from case 0, comes back. The text "\N" and the empty string stay values.
  EXPECT_EQ(Count(schema_ + ".c2 WHERE v IS NULL"), "1");
}

TEST_F(ExportServiceTest, ACancelFromAnotherThreadEndsTheTableExportOnTheServer) {
  AsRole("CREATE VIEW big AS SELECT generate_series(1, 100000000) AS n, repeat('x', 40) AS pad; "
         "CREATE TABLE small AS SELECT 7 AS n");
  fs::path target = Target("big.csv", true);
  // The canceller waits for the first progress event and then cancels from its own thread. The
  // stop token ends the wait if the export returns without any event. jthread joins on
  // destruction.
  std::jthread canceller([this](std::stop_token stop) {
    while (!stop.stop_requested() && Events().empty()) std::this_thread::yield();
    service_->CancelExport("exp-1");
  });
  bridge::Reply reply = Table("big", "csv", target.string());
  // Stopping after the export returns keeps the canceller from spinning forever when no event ever
  // arrived.
  canceller.request_stop();
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body, (Json{{"path", ""}, {"rowCount", 0}, {"cancelled", true}}));
  ExpectUntouched(target);
  // No non-idle session of the role remains, so the query was ended on the server and not merely
  // abandoned by the client.
  EXPECT_EQ(Server().Admin("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role_ +
                           "' AND state <> 'idle'"),
            "0");

  // A fresh export on the same connection then works, so the cancel left the connection usable.
  fs::path next = Target("small.csv");
  reply = Table("small", "csv", next.string());
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(ReadFile(next), "n\r\n7\r\n");
}

TEST_F(ExportServiceTest, DialogAndRequestChecksComeBeforeAnyFile) {
  fs::path target = Target("x.csv");
  // An unknown format is refused before any dialog is shown.
  bridge::Reply reply = Query("SELECT 1", "xml", target.string());
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("message"), "unknown export format \"xml\"");
  EXPECT_TRUE(host_->Asked().empty());

  // An empty dialog answer counts as the user cancelling. The reply is ok with cancelled set, the
  // suggested name for a query export is "export.md", and no file appears.
  reply = Query("SELECT 1", "markdown", "");
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body.at("cancelled"), true);
  EXPECT_EQ(host_->Asked().at(0).default_name, "export.md");
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  reply = Table("", "csv", target.string());
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("message"), "schema and table are required");

  // A non-integer limit is refused with a message naming the method, the argument position and the
  // field, and no file is written.
  reply = Table("t", "csv", target.string(), {{"limit", "1,000"}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("message"), "ExportService.ExportTable: argument 1: limit: must be an integer, but is string");
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  // With no dialog host set, export fails with "application not initialized".
  dialogs_.SetHost(nullptr);
  reply = Query("SELECT 1", "csv", target.string());
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body.at("message"), "application not initialized");
}

// FormatRows formats rows supplied in the request, so no database query is involved.
TEST_F(ExportServiceTest, FormatRowsFormatsTheGridsValues) {
  Json request = Json::parse(R"({"format": "markdown",
    "columns": [{"name": "id", "dataType": "int4"}, {"name": "tags", "dataType": "text[]"}],
    "rows": [[1, ["a|b", null]], [2, null]],
    "options": {"delimiter": ",", "header": true, "quoteAll": false, "tableName": "exported_table"}})");
  bridge::Reply reply = bridge_.Call("ExportService", "FormatRows", Json::array({request}));
  ASSERT_TRUE(reply.ok) << reply.Text();
  // A pipe inside a markdown cell is escaped as "\|". The text[] cell is written in Postgres array
  // syntax with NULL, and a null cell is left empty.
  EXPECT_EQ(reply.body, "| id | tags |\n| --- | --- |\n| 1 | {a\\|b,NULL} |\n| 2 |  |\n");
}

}  // namespace
}  // namespace quorvel::services
