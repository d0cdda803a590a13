// A table of every common type exported to CSV by ExportService and loaded back by ImportService
// into an empty copy, in both loading modes, gives the same rows both ways; psql's \copy reads
// the same file into the same rows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "bridge/registry.h"
#include "core/json.h"
#include "dml/values.h"
#include "pg_server.h"
#include "process.h"
#include "services/export_service.h"
#include "services/import_service.h"
#include "table_env.h"
#include "testing/temp_dir.h"

namespace quorvel::testing {
namespace {

// A table holding NULL and '' in every column that can, NaN and the infinities, arrays with
// NULL, quotes, commas and braces, multi-line text, int8 and numeric at their edges, bytea and
// json documents.
constexpr char kEveryType[] = R"(
  (id int, b bool, i2 int2, i8 int8, f4 float4, f8 float8, n numeric, tx text, vc varchar(20), d date,
   ts timestamp, tz timestamptz, iv interval, u uuid, by bytea, j jsonb, js json, ta text[], ia int[][], ip inet,
   tm time, ch char(3)))";
constexpr char kRows[] = R"(VALUES
  (1, true, 1, 9223372036854775807, 1.5, 'NaN', 12.3400, '', 'a,b;c', '2024-02-29',
   '2024-01-02 03:04:05.123456', '2024-01-02 03:04:05.5+02', '1 day 02:03:04.5', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11',
   '\x00ff0a', '{"a": [1, "x\"y"], "b": null}', '{ "spaced" : 1 }', ARRAY['a b', '', NULL, 'q"\', 'NULL', '{}'],
   '{{1,2},{3,NULL}}', '10.0.0.1/8', '13:14:15.25', 'ab'),
  (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL),
  (3, false, -1, -9223372036854775808, '-Infinity', 'Infinity', 'NaN', E'multi\nline "quoted" \\ back\r\n',
   'NULL', '0044-03-15 BC', '2024-01-02 03:04:05', '1999-12-31 23:59:59.999999+00', '-3 mons',
   '00000000-0000-0000-0000-000000000000', '', 'null', '[]', '{}', '{}', '::1', '00:00:00', ''),
  (4, true, 0, 0, 'Infinity', '-0.1e-300', '-0.000001', '\.', '"', '2000-01-01', '1970-01-01 00:00:00.000001',
   'infinity', '0', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12', '\x5c', '[1, 2.50, "<&>"]', '"x"', '{"x,y"}', '{7}',
   '192.168.0.0/16', '23:59:59.999999', '|'),
  (5, NULL, NULL, NULL, NULL, NULL, NULL, ' ', '', NULL, NULL, NULL, NULL, NULL, '\x', NULL, NULL, ARRAY[NULL]::text[],
   NULL, NULL, NULL, '   ')
)";

// Answers every save dialog with the one path the test names.
class OnePathHost : public bridge::DialogHost {
 public:
  explicit OnePathHost(std::string path) : path_(std::move(path)) {}
  Result<std::string> Show(const bridge::DialogRequest& /*request*/) override { return path_; }

 private:
  std::string path_;
};

class CsvRoundTripTest : public ::testing::Test {
 protected:
  CsvRoundTripTest()
      : path_(dir_.path() + "/every type.csv"),
        exports_(&env_.registry(), dialogs_.SaveDialog("Export results")),
        imports_(&env_.registry(), nullptr) {
    dialogs_.SetHost(std::make_shared<OnePathHost>(path_));
    exports_.Register(bridge_);
    imports_.Register(bridge_);
  }

  // The rows of `a` and `b` are the same multiset, compared by their text (json has no equality,
  // and the text also tells apart values that compare equal, such as 12.34 and 12.3400).
  void ExpectSameRows(const std::string& a, const std::string& b) {
    const std::string rows_a = "SELECT r::text FROM " + env_.Q(a) + " r";
    const std::string rows_b = "SELECT r::text FROM " + env_.Q(b) + " r";
    EXPECT_EQ(env_.Admin("SELECT count(*) FROM ((" + rows_a + " EXCEPT ALL " + rows_b + ") UNION ALL (" + rows_b +
                         " EXCEPT ALL " + rows_a + ")) d"),
              "0")
        << a << " against " << b;
    EXPECT_EQ(env_.Admin("SELECT count(*) FROM " + env_.Q(b)), env_.Admin("SELECT count(*) FROM " + env_.Q(a)));
  }

  // ImportCsv of the exported file into `table`, every column mapped to its own field.
  bridge::Reply Import(const std::string& table, bool keep_going) {
    Json mapping = Json::array();
    Json columns = Json::parse(env_.Admin(
        "SELECT json_agg(attname ORDER BY attnum) FROM pg_attribute WHERE attrelid = '" + env_.Q("source") +
        "'::regclass AND attnum > 0 AND NOT attisdropped"));
    for (std::size_t i = 0; i < columns.size(); ++i) mapping.push_back({{"targetColumn", columns[i]}, {"csvIndex", i}});
    Json request{{"connId", "t-conn"}, {"schema", env_.schema()}, {"table", table},
                 {"path", path_},      {"options", {{"hasHeader", true}}}, {"mapping", mapping},
                 {"continueOnError", keep_going}};
    return bridge_.Call("ImportService", "ImportCsv", Json::array({request}));
  }

  TableEnv env_;
  TempDir dir_;
  std::string path_;
  bridge::Dialogs dialogs_;
  services::ExportService exports_;
  services::ImportService imports_;
  bridge::Registry bridge_;
};

TEST_F(CsvRoundTripTest, EveryTypeComesBackTheSameThroughOurImportAndThroughPsql) {
  env_.Sql("CREATE TABLE " + env_.Q("source") + kEveryType + "; INSERT INTO " + env_.Q("source") + " " + kRows);
  for (const char* copy : {"atomic", "continue", "psql"})
    env_.Sql("CREATE TABLE " + env_.Q(copy) + " (LIKE " + env_.Q("source") + ")");

  Json request{{"execId", "round-trip"}, {"connId", "t-conn"}, {"schema", env_.schema()}, {"table", "source"},
               {"format", "csv"},        {"options", {{"header", true}}}};
  bridge::Reply exported = bridge_.Call("ExportService", "ExportTable", Json::array({request}));
  ASSERT_TRUE(exported.ok) << exported.Text();
  ASSERT_EQ(exported.body["rowCount"], 5);

  bridge::Reply atomic = Import("atomic", false);
  ASSERT_TRUE(atomic.ok) << atomic.Text();
  EXPECT_EQ(atomic.body["imported"], 5);
  ExpectSameRows("source", "atomic");

  bridge::Reply row_by_row = Import("continue", true);
  ASSERT_TRUE(row_by_row.ok) << row_by_row.Text();
  EXPECT_EQ(row_by_row.body["imported"], 5) << row_by_row.Text();
  EXPECT_EQ(row_by_row.body["skipped"], 0) << row_by_row.Text();
  ExpectSameRows("source", "continue");

  // psql reads the file as the server's own CSV reading does.
  const std::string script = dir_.path() + "/load.sql";
  std::ofstream(script) << "SET search_path TO " << dml::QuoteIdent(env_.schema()) << ";\n\\copy psql from '" << path_
                        << "' csv header\n";
  const PgServer& s = Server();
  ASSERT_EQ(testing::Run(fmt::format("PGHOST='{}' PGPORT={} PGUSER='{}' PGDATABASE='{}' psql -X -q -v ON_ERROR_STOP=1 -f '{}'",
                            s.Get("SOCKET_DIR"), s.Port(), s.Get("ADMIN_USER"), s.Get("DATABASE"), script)),
            0);
  ExpectSameRows("source", "psql");
  // NULL and '' stay apart in every copy.
  for (const char* copy : {"atomic", "continue", "psql"}) {
    EXPECT_EQ(env_.Admin("SELECT string_agg(id || ':' || coalesce(quote_literal(tx), 'NULL'), ' ' ORDER BY id) FROM " +
                         env_.Q(copy)),
              "1:'' 2:NULL 3:E'multi\nline \"quoted\" \\\\ back\r\n' 4:E'\\\\.' 5:' '")
        << copy;
  }
}

}  // namespace
}  // namespace quorvel::testing
