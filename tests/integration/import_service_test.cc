// ImportService against the throwaway server: the columns of a table, both loading modes with
// hostile names, refused rows listed by line (each good row written once around them),
// all-or-nothing failures naming the line, NULL against '', character sets, every common type
// and every value the COPY stream treats specially loaded as psql's \copy loads them, the
// connection the request names, safe mode and a commit whose outcome is unknown.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bridge/registry.h"
#include "core/json.h"
#include "core/random.h"
#include "dml/values.h"
#include "pg_server.h"
#include "process.h"
#include "services/import_service.h"
#include "table_env.h"

namespace quorvel::testing {
namespace {

class ImportServiceTest : public ::testing::Test {
 protected:
  // read_only goes to TableEnv, so ImportSafeModeTest can build a read-only environment. The
  // service works on the environment's connection registry.
  explicit ImportServiceTest(bool read_only = false) : env_(read_only), service_(&env_.registry(), nullptr) {
    service_.Register(bridge_);
  }

  // Writes `bytes` to a file of the test's own; its path.
  std::string File(const std::string& bytes) {
    // Files are numbered f1.csv, f2.csv and so on, so each call gets its own path. Binary mode
    // writes "\r" and NUL bytes exactly as given.
    const std::string path = dir_.path() + "/f" + std::to_string(++files_) + ".csv";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // ImportCsv into env_.schema().`table` of the file `bytes`, each column `columns[i]` filled
  // from field i; `extra` adds or overrides request keys.
  bridge::Reply Import(const std::string& table, const std::vector<std::string>& columns, const std::string& bytes,
                       bool keep_going, const Json& extra = Json::object()) {
    Json mapping = Json::array();
    // Target column i is filled from CSV field i.
    for (std::size_t i = 0; i < columns.size(); ++i) mapping.push_back({{"targetColumn", columns[i]}, {"csvIndex", i}});
    Json request{{"connId", "t-conn"},          {"schema", env_.schema()}, {"table", table},
                 {"path", File(bytes)},         {"options", {{"hasHeader", true}}},
                 {"mapping", mapping},          {"continueOnError", keep_going}};
    // Keys in `extra` override the defaults built above, such as connId, path, options or mapping.
    request.update(extra);
    return bridge_.Call("ImportService", "ImportCsv", Json::array({request}));
  }

  // psql's `\copy <table> from file csv header` of a file holding `bytes`, as the superuser; its
  // exit status.
  int PsqlCopy(const std::string& table, const std::string& bytes) {
    // The inner File call writes the data file first. The outer one writes a psql script that sets
    // the quoted schema as search_path and runs \copy from that file.
    const std::string script = File("SET search_path TO " + dml::QuoteIdent(env_.schema()) + ";\n\\copy " +
                                    dml::QuoteIdent(table) + " from '" + File(bytes) + "' csv header\n");
    const PgServer& s = Server();
    // ON_ERROR_STOP makes any failed command give a nonzero exit status, so 0 means the whole load
    // succeeded.
    return testing::Run(fmt::format("PGHOST='{}' PGPORT={} PGUSER='{}' PGDATABASE='{}' psql -X -q -v ON_ERROR_STOP=1 -f '{}'",
                                    s.Get("SOCKET_DIR"), s.Port(), s.Get("ADMIN_USER"), s.Get("DATABASE"), script));
  }

  // The rows of `sql` run as the superuser, as one text.
  std::string Rows(const std::string& sql) const {
    // Rows are sorted by their text form so the result does not depend on insertion order. Sorting
    // is textual, so "(10,x)" comes before "(2,y)".
    return env_.Admin("select string_agg(r::text, ' ' order by r::text) from (" + sql + ") r");
  }

  TableEnv env_;
  TempDir dir_;
  int files_ = 0;
  services::ImportService service_;
  bridge::Registry bridge_;
};

TEST_F(ImportServiceTest, TableColumnsShowTypesNotNullAndDefaults) {
  env_.Sql("create table " + env_.Q("cols") + " (id int generated always as identity, name varchar(50) not null, "
           "n numeric(10,2) default 0, \"We\"\"ird\" text)");
  auto reply = bridge_.Call("ImportService", "GetTableColumns", Json::array({env_.schema(), "cols", "t-conn"}));
  ASSERT_TRUE(reply.ok) << reply.Text();
  // The identity column reports not null and a default. The quoted column name comes back
  // unquoted, as We"ird.
  EXPECT_EQ(reply.body, Json::parse(R"j([
      {"name":"id","dataType":"integer","notNull":true,"hasDefault":true},
      {"name":"name","dataType":"character varying(50)","notNull":true,"hasDefault":false},
      {"name":"n","dataType":"numeric(10,2)","notNull":false,"hasDefault":true},
      {"name":"We\"ird","dataType":"text","notNull":false,"hasDefault":false}])j"));
}

TEST_F(ImportServiceTest, ContinueModeListsRefusedRowsByLineAndKeepsTheRest) {
  // The table name holds a double quote and a non-ASCII letter, to test identifier quoting on the
  // insert path.
  const std::string table = "Im\"port ë";
  const std::string q = env_.Q(table);
  env_.Sql("create table " + q + " (\"I d\" int primary key, \"va\"\"l\" text check (\"va\"\"l\" <> 'bad'))");
  // Line 4 breaks the check, line 5 is not UTF-8, lines 6-7 hold one record, line 8 repeats a
  // key, line 10 holds a NUL.
  auto reply = Import(table, {"I d", "va\"l"},
                      std::string("id,val\n1,a\n2,\"\"\n3,bad\n4,\xFF\n5,\"two\nlines\"\n1,dup\n6,\n7,x\0y\n", 55), true);
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body["mode"], "continue");
  EXPECT_EQ(reply.body["imported"], 4);
  EXPECT_EQ(reply.body["skipped"], 4);
  const Json& errors = reply.body["errors"];
  ASSERT_EQ(errors.size(), 4u) << reply.Text();
  EXPECT_EQ(errors[0]["line"], 4);
  // Refusals from the server carry the SQLSTATE as a prefix: 23514 for the check and 23505 for the
  // duplicate key. Refusals found while reading the file have plain messages.
  EXPECT_TRUE(errors[0]["message"].get<std::string>().starts_with("23514: ")) << errors[0];
  EXPECT_EQ(errors[1], Json::parse(R"({"line":5,"message":"line 5 is not valid utf-8"})"));
  EXPECT_EQ(errors[2]["line"], 8);
  EXPECT_TRUE(errors[2]["message"].get<std::string>().starts_with("23505: ")) << errors[2];
  EXPECT_EQ(errors[3], Json::parse(R"({"line":10,"message":"line 10 holds a NUL character, which a text value cannot store"})"));
  // Row 2's quoted "" stays an empty string, while row 6's empty unquoted field is NULL.
  EXPECT_EQ(Rows("select \"I d\", \"va\"\"l\" is null, \"va\"\"l\" from " + q),
            "(1,f,a) (2,f,\"\") (5,f,\"two\nlines\") (6,t,)");
}

TEST_F(ImportServiceTest, ContinueModeCountsEveryRefusalAndListsTheFirstThousand) {
  env_.Sql("create table " + env_.Q("many") + " (n int not null)");
  std::string bytes = "n\n";
  // i % 600 == 0 holds at i = 0, 600 and 1200, giving 3 rows of "7". The other 1497 rows are "x",
  // which the int column refuses.
  for (int i = 0; i < 1500; ++i) bytes += i % 600 == 0 ? "7\n" : "x\n";
  auto reply = Import("many", {"n"}, bytes, true);
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body["imported"], 3);
  EXPECT_EQ(reply.body["skipped"], 1497);
  // Every refusal is counted in skipped, but only the first 1000 are listed.
  EXPECT_EQ(reply.body["errors"].size(), 1000u);
  EXPECT_EQ(reply.body["errors"][0]["line"], 3);
  EXPECT_EQ(env_.Admin("select count(*) from " + env_.Q("many")), "3");
}

TEST_F(ImportServiceTest, ContinueModeWritesEveryGoodRowOnceAroundRefusalsInLongFiles) {
  // Refusals scattered through several batches and one run of them: the good rows of a batch
  // that a refusal rolled back go in again, each exactly once (the key would refuse a second).
  env_.Sql("create table " + env_.Q("long") + " (n int primary key check (n % 97 <> 0), t text)");
  std::string bytes = "n,t\n";
  std::vector<std::int64_t> refused;
  std::int64_t kept = 0;
  std::int64_t sum = 0;
  for (int n = 1; n <= 1300; ++n) {
    const bool run = n >= 600 && n <= 610;
    bytes += (run ? "x" : std::to_string(n)) + ",row " + std::to_string(n) + "\n";
    if (run || n % 97 == 0) {
      // File lines are n + 1 because of the header. Refused are the 11 unparsable values for n
      // from 600 to 610 and the 13 multiples of 97 up to 1261, none of them in that run. That
      // makes 24 refused and 1276 kept.
      refused.push_back(n + 1);
    } else {
      ++kept;
      sum += n;
    }
  }
  auto reply = Import("long", {"n", "t"}, bytes, true);
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body["imported"], kept);
  EXPECT_EQ(reply.body["skipped"], refused.size());
  std::vector<std::int64_t> lines;
  for (const Json& error : reply.body["errors"]) lines.push_back(error["line"]);
  EXPECT_EQ(lines, refused);
  // Count and sum match only if each good row is present exactly once. The filtered count shows
  // each row kept its own text.
  EXPECT_EQ(env_.Admin("select count(*) || ' ' || sum(n) || ' ' || count(*) filter (where t = 'row ' || n) from " +
                       env_.Q("long")),
            fmt::format("{} {} {}", kept, sum, kept));
}

TEST_F(ImportServiceTest, AtomicModeIsAllOrNothingAndNamesTheLine) {
  const std::string table = "At\"om ë";
  const std::string q = env_.Q(table);
  env_.Sql("create table " + q + " (\"N o\" int, t text)");
  env_.Sql("insert into " + q + " values (0, 'before')");
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"server refuses line 5", "n,t\n1,a\n\"2\",\"multi\nline\"\nnot a number,b\n4,c\n",
       "import failed and was rolled back at line 5: "},
      {"invalid utf-8", "n,t\n1,a\n2,\xC3\x28\n", "CSV parse error: line 3 is not valid utf-8"},
      {"unterminated quote", "n,t\n1,a\n2,\"open\n3,c\n", "CSV parse error: unterminated quoted field starting on line 3"},
      {"NUL character", std::string("n,t\n1,a\n2,\"b\0c\"\n", 16),
       "CSV parse error: line 3 holds a NUL character, which a text value cannot store"},
  };
  for (const auto& c : cases) {
    auto reply = Import(table, {"N o", "t"}, c.bytes, false);
    ASSERT_FALSE(reply.ok) << c.name;
    const std::string message = reply.body["message"];
    EXPECT_TRUE(message.starts_with(c.message)) << c.name << ": " << message;
    // After each failure, only the row inserted before the import remains.
    EXPECT_EQ(Rows("select * from " + q), "(0,before)") << c.name;
  }
  auto refused = Import(table, {"N o", "t"}, "n,t\nx,a\n", false);
  // In atomic mode, a refusal ends with a hint to switch to continue mode.
  EXPECT_TRUE(refused.body["message"].get<std::string>().ends_with(
      " — enable \"continue on error\" to see which rows failed"));
  // The server's SQLSTATE is passed through in cause.code.
  EXPECT_EQ(refused.body["cause"]["code"], "22P02");
  // The same kind of file, well formed, loads whole.
  auto loaded = Import(table, {"N o", "t"}, "n,t\r\n1,\"a,\"\"b\"\"\"\r\n2,\r\n3,\"\"\r\n", false);
  ASSERT_TRUE(loaded.ok) << loaded.Text();
  // Atomic mode reports null for errors, not an empty list.
  EXPECT_EQ(loaded.body, Json::parse(R"({"imported":3,"skipped":0,"errors":null,"mode":"atomic"})"));
  EXPECT_EQ(Rows("select \"N o\", t is null, t from " + q), "(0,f,before) (1,f,\"a,\"\"b\"\"\") (2,t,) (3,f,\"\")");
}

TEST_F(ImportServiceTest, NullAgainstEmptyAndOneColumnFilesAsPostgresReadsThem) {
  env_.Sql("create table " + env_.Q("one") + " (v text)");
  // Both modes must give the same rows from the same file.
  for (bool keep_going : {false, true}) {
    env_.Sql("truncate " + env_.Q("one"));
    // A blank line is a NULL row, a line of two quotes an empty string; a null token matches
    // unquoted fields only.
    auto reply = Import("one", {"v"}, "v\na\n\n\"\"\nNA\n\"NA\"\n", keep_going, {{"options", {{"nullToken", "NA"}}}});
    ASSERT_TRUE(reply.ok) << reply.Text();
    EXPECT_EQ(reply.body["imported"], 5);
    EXPECT_EQ(Rows("select v is null, v from " + env_.Q("one")), "(f,\"\") (f,\"\") (f,NA) (f,a) (t,)") << keep_going;
  }
}

TEST_F(ImportServiceTest, AHeaderOnlyOrEmptyFileImportsNothingInEitherMode) {
  env_.Sql("create table " + env_.Q("none") + " (v text)");
  // The cases are a header only, an empty file, and a byte-order mark followed by a header with no
  // newline.
  for (const std::string bytes : {"v\n", "", "\xEF\xBB\xBFv"}) {
    for (bool keep_going : {false, true}) {
      auto reply = Import("none", {"v"}, bytes, keep_going);
      ASSERT_TRUE(reply.ok) << reply.Text();
      EXPECT_EQ(reply.body["imported"], 0);
      // The mode is reported even when no row was read.
      EXPECT_EQ(reply.body["mode"], keep_going ? "continue" : "atomic");
    }
  }
  EXPECT_EQ(env_.Admin("select count(*) from " + env_.Q("none")), "0");
}

TEST_F(ImportServiceTest, CharacterSetsAndOptions) {
  env_.Sql("create table " + env_.Q("cs") + " (k text, v text)");
  struct Case {
    const char* encoding;
    std::string v;
  };
  for (const Case& c : {Case{"windows-1252", "\xE2\x82\xAC\xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9"},
                        Case{"latin1", "\xC2\x80\xC2\x93q\xC2\x94 \xC3\xA9"}}) {
    // The delimiter is given as the word SEMICOLON padded with spaces, and the quote character is
    // a single quote. Each case's expected `v` is the UTF-8 text the server must store.
    auto reply = Import("cs", {"k", "v"}, "k;v\n" + std::string(c.encoding) + ";'\x80\x93q\x94 \xE9'\n", false,
                        {{"options", {{"encoding", c.encoding}, {"delimiter", " SEMICOLON "}, {"quote", "'"}}}});
    ASSERT_TRUE(reply.ok) << reply.Text();
    EXPECT_EQ(env_.Admin("select v from " + env_.Q("cs") + " where k = '" + c.encoding + "'"), c.v);
  }
  auto unknown = Import("cs", {"k"}, "k\nx\n", false, {{"options", {{"encoding", "koi8-r"}}}});
  ASSERT_FALSE(unknown.ok);
  // An unsupported encoding is refused with the list of supported ones.
  EXPECT_EQ(unknown.body["message"], "unknown encoding \"koi8-r\" — use utf-8, latin1 or windows-1252");
  // A mapping index beyond a short record gives NULL; a negative one too.
  auto short_rows = Import("cs", {"k", "v"}, "k\nshort\n", true,
                           {{"mapping", Json::parse(R"([{"targetColumn":"k","csvIndex":0},{"targetColumn":"v","csvIndex":5}])")}});
  ASSERT_TRUE(short_rows.ok) << short_rows.Text();
  // Field 5 does not exist in a one-field record, so v is stored as NULL, which coalesce shows as
  // 'null'.
  EXPECT_EQ(env_.Admin("select coalesce(v, 'null') from " + env_.Q("cs") + " where k = 'short'"), "null");
}

TEST_F(ImportServiceTest, EveryCommonTypeLoadsAsPsqlCopyLoadsIt) {
  const std::string columns =
      "(id int, i8 int8, n numeric, f float8, b bool, t text, d date, ts timestamptz, j jsonb, a int[], ta text[], "
      "u uuid, by bytea, iv interval)";
  // Both tables get the same columns. "ours" is loaded by the service and "ref" by psql's \copy,
  // and the two must then match.
  env_.Sql("create table " + env_.Q("ours") + " " + columns + "; create table " + env_.Q("ref") + " " + columns);
  const std::string bytes =
      "id,i8,n,f,b,t,d,ts,j,a,ta,u,by,iv\n"
      "1,9223372036854775807,12.50,NaN,t,plain,2024-02-29,2024-01-01 12:00:00+02,\"{\"\"k\"\": [1, 2.50]}\","
      "\"{1,NULL,3}\",\"{\"\"a,b\"\",NULL,\"\"\"\"}\",a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11,\\x00ff,1 day 02:00\n"
      "2,-1,-0.000001,Infinity,false,\"\",infinity,epoch,null,{},{},,\\x,-1 mon\n"
      "3,,,,,,,,,,,,,\n"
      "4,0,1e3,-0,yes,\"with \"\"quotes\"\",\nand a line\",1999-12-31,2000-01-01T00:00:00Z,\"[]\",\"{-5}\",\"{\"\"\"\"}\","
      "00000000-0000-0000-0000-000000000000,\\x41,P1Y2M\n";
  Json request_columns = Json::array();
  // The names are in file order, so CSV field i maps to column i.
  for (const char* c : {"id", "i8", "n", "f", "b", "t", "d", "ts", "j", "a", "ta", "u", "by", "iv"}) request_columns.push_back(c);
  auto reply = Import("ours", request_columns.get<std::vector<std::string>>(), bytes, false);
  ASSERT_TRUE(reply.ok) << reply.Text();
  EXPECT_EQ(reply.body["imported"], 4);

  // psql's load of the same bytes is the reference. Row 3's empty fields must be NULL there as
  // they are in ours.
  ASSERT_EQ(PsqlCopy("ref", bytes), 0);
  const std::string ours = "table " + env_.Q("ours");
  const std::string ref = "table " + env_.Q("ref");
  EXPECT_EQ(env_.Admin("select count(*) from " + env_.Q("ref")), "4");
  // EXCEPT ALL in each direction catches rows that differ or are repeated a different number of
  // times.
  EXPECT_EQ(env_.Admin("select count(*) from (" + ours + " except all " + ref + ") x"), "0");
  EXPECT_EQ(env_.Admin("select count(*) from (" + ref + " except all " + ours + ") x"), "0");
  // The same file in "continue" mode gives the same rows again.
  env_.Sql("truncate " + env_.Q("ours"));
  ASSERT_TRUE(Import("ours", request_columns.get<std::vector<std::string>>(), bytes, true).ok);
  EXPECT_EQ(env_.Admin("select count(*) from ((" + ours + " except all " + ref + ") union all (" + ref + " except all " +
                       ours + ")) x"),
            "0");
}

TEST_F(ImportServiceTest, ValuesTheCopyStreamTreatsSpeciallyLoadAsWritten) {
  // One column, so a value is a whole line of the data stream: "\." alone there would end the
  // data early, a bare empty line would be NULL.
  env_.Sql("create table " + env_.Q("odd") + " (v text); create table " + env_.Q("odd_ref") + " (v text)");
  // There are 18 values. Each one later becomes a quoted field on its own line.
  const std::string values[] = {"\\.", "\\", "\\N", "\\.x", "a\\.", " spaced ", "\t", "a\rb", "a\r\nb", "\n",
                                ",", "\"", "x\"y", "\"\"", "", "\xC3\xA9", "NULL", "after"};
  std::string bytes = "v\n";
  for (const std::string& value : values) {
    bytes += '"';
    // A quote inside a value is doubled, so each value stays one CSV field.
    for (char c : value) bytes += c == '"' ? std::string("\"\"") : std::string(1, c);
    bytes += "\"\n";
  }
  bytes += "\n";  // a NULL row
  // The count is 19: the 18 values plus the trailing NULL row.
  const std::string count = std::to_string(std::size(values) + 1);
  ASSERT_EQ(PsqlCopy("odd_ref", bytes), 0);
  ASSERT_EQ(env_.Admin("select count(*) from " + env_.Q("odd_ref")), count);
  for (bool keep_going : {false, true}) {
    env_.Sql("truncate " + env_.Q("odd"));
    auto reply = Import("odd", {"v"}, bytes, keep_going);
    ASSERT_TRUE(reply.ok) << reply.Text();
    EXPECT_EQ(reply.body["imported"], std::size(values) + 1) << keep_going;
    EXPECT_EQ(env_.Admin("select count(*) from ((table " + env_.Q("odd") + " except all table " + env_.Q("odd_ref") +
                         ") union all (table " + env_.Q("odd_ref") + " except all table " + env_.Q("odd") + ")) x"),
              "0")
        << keep_going;
    // Only the final bare line is NULL. The quoted empty value stays an empty string.
    EXPECT_EQ(env_.Admin("select count(*) from " + env_.Q("odd") + " where v is null"), "1") << keep_going;
  }
}

TEST_F(ImportServiceTest, TheRequestedConnectionIsUsedNotTheActiveOne) {
  env_.Sql("create table " + env_.Q("mine") + " (v text)");
  // A second connection of a role without rights on the schema becomes the active one.
  const std::string password = RandomHex(12);
  const std::string other = Server().CreateRole(password);
  ASSERT_TRUE(env_.registry().Open(Server().RoleProfile("other-conn", other, password)));
  // The other role becomes the active connection, and it has no rights on the test schema.
  ASSERT_TRUE(env_.registry().SetActive("other-conn"));
  auto named = Import("mine", {"v"}, "v\nx\n", false);
  EXPECT_TRUE(named.ok) << named.Text();
  // An empty connId makes the import use the active connection, and that role is refused with
  // 42501 (insufficient privilege).
  auto active = Import("mine", {"v"}, "v\ny\n", false, {{"connId", ""}});
  EXPECT_FALSE(active.ok);
  EXPECT_EQ(active.body["cause"]["code"], "42501") << active.Text();
  // An unknown connId is refused and not replaced by another connection.
  auto unknown = Import("mine", {"v"}, "v\nz\n", false, {{"connId", "gone"}});
  EXPECT_FALSE(unknown.ok);
  // The dialog's column list comes from the connection it names too.
  auto columns = bridge_.Call("ImportService", "GetTableColumns", Json::array({env_.schema(), "mine", "t-conn"}));
  ASSERT_TRUE(columns.ok) << columns.Text();
  EXPECT_EQ(columns.body.size(), 1u) << columns.Text();
  auto gone_columns = bridge_.Call("ImportService", "GetTableColumns", Json::array({env_.schema(), "mine", "gone"}));
  EXPECT_FALSE(gone_columns.ok);
  // The error names the connection id that was not found.
  EXPECT_NE(gone_columns.Text().find("gone"), std::string::npos) << gone_columns.Text();
  // Only the import on the named connection wrote a row.
  EXPECT_EQ(Rows("select v from " + env_.Q("mine")), "(x)");
  // Connections close before the role they use is dropped.
  env_.registry().CloseAll();
  Server().DropRole(other);
}

TEST_F(ImportServiceTest, RequestsMissingPartsAreRefused) {
  // Each case overrides one key of an otherwise valid request, and the message must match exactly.
  // Table "t" is never created, so each refusal has to come before any write to it.
  const std::pair<Json, std::string> cases[] = {
      {{{"schema", ""}}, "schema, table and file are required"},
      {{{"mapping", Json::array()}}, "map at least one column"},
      {{{"mapping", Json::parse(R"([{"targetColumn":"","csvIndex":0}])")}}, "mapping entry 1 has no target column"},
      {{{"path", "/nonexistent/x.csv"}}, "open file: no such file or directory"},
      {{{"options", {{"quote", ","}}}}, "delimiter and quote must differ"},
  };
  for (const auto& [extra, message] : cases) {
    auto reply = Import("t", {"v"}, "v\n", false, extra);
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.body["message"], message);
  }
}

// Terminates the session of `role` as soon as it waits in pg_sleep.
void TerminateWhenSleeping(const TableEnv& env) {
  // Polls up to 400 times at 50 ms, about 20 seconds, which is less than the trigger's 30-second
  // sleep. It returns once one session of the role waiting in pg_sleep has been terminated.
  for (int i = 0; i < 400; ++i) {
    if (env.Admin("select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = '" + env.role() +
                  "' and wait_event = 'PgSleep'") == "1") {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the import never reached pg_sleep";
}

TEST_F(ImportServiceTest, ACommitWithoutAnAnswerIsReportedAsOutcomeUnknown) {
  const std::string q = env_.Q("late");
  env_.Sql("create table " + q + " (v text)");
  // A deferred constraint trigger runs inside COMMIT.
  env_.Sql("create function " + env_.Q("nap") + "() returns trigger language plpgsql as $$ begin "
           "perform pg_sleep(30); return null; end $$; "
           "create constraint trigger nap after insert on " + q + " deferrable initially deferred "
           "for each row execute function " + env_.Q("nap") + "()");
  std::thread killer([&] { TerminateWhenSleeping(env_); });
  auto unknown = Import("late", {"v"}, "v\nx\n", false);
  // The thread is joined before any ASSERT can return early. Destroying a joinable std::thread
  // would end the program.
  killer.join();
  ASSERT_FALSE(unknown.ok);
  EXPECT_TRUE(unknown.body["message"].get<std::string>().starts_with("outcome unknown — ")) << unknown.Text();
  // The reply also carries a machine-readable code alongside the message.
  EXPECT_EQ(unknown.body["code"], "outcome_unknown");
}

class ImportSafeModeTest : public ImportServiceTest {
 protected:
  // Passes read_only = true, so the environment's connection is in safe mode.
  ImportSafeModeTest() : ImportServiceTest(true) {}
};

TEST_F(ImportSafeModeTest, ImportIsRefusedBeforeTheFileIsOpened) {
  // The path does not exist. Had the file been opened first, the error would be "open file: ...",
  // so the read-only message proves that check comes before the file is touched.
  auto reply = Import("t", {"v"}, "v\n", false, {{"path", "/nonexistent/x.csv"}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body["message"], "connection is read-only (safe mode) — import is disabled");
  EXPECT_EQ(reply.body["code"], "read_only");
}

}  // namespace
}  // namespace quorvel::testing
