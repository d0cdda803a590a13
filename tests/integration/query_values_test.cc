// Cell values as the page receives them: every type of the type-name table plus numeric, uuid,
// interval, arrays and NULLs, read back from a table they were inserted into. The session runs
// with another DateStyle and a +09 time zone, so the executor's ISO output and RFC 3339 offsets
// are exercised. Each cell is read both ways: collected as a document and streamed as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json.h"
#include "core/random.h"
#include "db/registry.h"
#include "pg/query.h"
#include "pg_server.h"

namespace quorvel::db {
namespace {

using pg::StreamSink;
using quorvel::testing::PgServer;

using quorvel::testing::Server;

// One column type with the literal inserted into it and the dataType and cell JSON expected back.
struct ValueCase {
  const char* name;
  std::string type;       // column type
  std::string literal;    // SQL literal inserted
  std::string data_type;  // expected dataType
  std::string json;       // expected JSON of the cell
};

// One role with non-default settings and one registry opened as it are shared by every case of the
// suite.
class QueryValuesTest : public ::testing::TestWithParam<ValueCase> {
 protected:
  static void SetUpTestSuite() {
    if (Server().empty()) return;
    role_ = new std::string(Server().CreateRole(*password_));
    // Role-level settings apply to sessions opened afterwards, so both are set before the registry
    // opens its connection.
    Server().Admin("ALTER ROLE " + *role_ + " SET TimeZone = 'Asia/Tokyo'");
    Server().Admin("ALTER ROLE " + *role_ + " SET DateStyle = 'SQL, DMY'");
    registry_ = new ConnectionRegistry();
    auto id = registry_->Open(Server().RoleProfile("values", *role_, *password_));
    ASSERT_TRUE(id) << id.error().message();
  }
  static void TearDownTestSuite() {
    // registry_ and role_ are still null when SetUpTestSuite returned early.
    if (registry_ != nullptr) registry_->CloseAll();
    delete registry_;
    if (role_ != nullptr) Server().DropRole(*role_);
    delete role_;
  }

  static inline std::string* password_ = new std::string(RandomHex(12));
  static inline std::string* role_ = nullptr;
  static inline ConnectionRegistry* registry_ = nullptr;
};

// Each case creates a table of its type, inserts the literal and a NULL, and reads the column back
// collected and then streamed.
TEST_P(QueryValuesTest, CellMatchesTheInsertedValue) {
  ASSERT_FALSE(Server().empty()) << "no throwaway server: run through ./scripts/test";
  const ValueCase& c = GetParam();
  auto conn = registry_->Get("values");
  ASSERT_NE(conn, nullptr);
  // Case names are lower-case identifiers, so the table name needs no quoting, e.g. v_int8_max.
  std::string table = std::string("v_") + c.name;
  auto created = conn->ExecuteQuery(
      {}, "CREATE TEMP TABLE " + table + " (v " + c.type + "); INSERT INTO " + table +
              " VALUES (" + c.literal + "), (NULL)");
  ASSERT_TRUE(created) << created.error().message();
  auto result = conn->ExecuteQuery({}, "SELECT v FROM " + table);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ((*result->columns)[0].data_type, c.data_type);
  ASSERT_EQ(result->rows->size(), 2u);
  // Both sides go through CompactJson, so only the value counts, not the spacing of the expected
  // text, as in the json case whose literal has spaces.
  EXPECT_EQ(CompactJson((*result->rows)[0][0]), CompactJson(Json::parse(c.json)));
  // The NULL row must give JSON null whatever the column type.
  EXPECT_TRUE((*result->rows)[1][0].is_null());

  // Streamed, the rows arrive as text: exactly the text of the rows collected above.
  std::string streamed;
  // Only chunks are collected; no start callback is given.
  StreamSink sink{.start = nullptr,
                  .chunk = [&](int, std::string rows_json) { streamed += rows_json; }};
  auto run = conn->ExecuteQueryStream({}, "SELECT v FROM " + table, {}, sink);
  ASSERT_TRUE(run) << run.error().message();
  // The concatenated chunks must equal one compact array of both rows, so both rows arrive in a
  // single chunk and each streamed cell has the same text as the collected one.
  EXPECT_EQ(streamed, CompactJson(Json(*result->rows)));
}

// timestamptz shows the zone shift: 04:14:15 at +00 is 13:14:15 at +09:00, and a timestamp without
// zone gets a Z. Values inside range text keep the server's own form, so tstzrange shows
// 09:00:00+09. int8range is normalised: the inclusive bound 9223372036854775806 becomes the
// exclusive 9223372036854775807. NaN and infinities become strings, numeric stays a string with
// all its digits, an array with non-default bounds stays its text, and the last three array types
// expect a dataType in oid: form.
INSTANTIATE_TEST_SUITE_P(
    Types, QueryValuesTest,
    ::testing::Values(
        ValueCase{"bool", "bool", "true", "bool", "true"},
        ValueCase{"bytea", "bytea", R"('\xdeadbeef00')", "bytea", R"("3q2+7wA=")"},
        ValueCase{"bytea_empty", "bytea", "''", "bytea", R"j("")j"},
        ValueCase{"char", "\"char\"", "'a'", "char", R"j("a")j"},
        ValueCase{"name", "name", "'abc'", "name", R"j("abc")j"},
        ValueCase{"int8_max", "int8", "9223372036854775807", "int8", "9223372036854775807"},
        ValueCase{"int8_min", "int8", "-9223372036854775808", "int8", "-9223372036854775808"},
        ValueCase{"int2", "int2", "-32768", "int2", "-32768"},
        ValueCase{"int4", "int4", "2147483647", "int4", "2147483647"},
        ValueCase{"regproc", "regproc", "'now'", "regproc", R"j("now")j"},
        ValueCase{"text", "text", R"('héllo "q" \n')", "text", R"("héllo \"q\" \\n")"},
        ValueCase{"oid", "oid", "4294967295", "oid", "4294967295"},
        ValueCase{"json", "json", R"j('{"a": [1, 2.5, null], "b": "x"}')j", "json",
                  R"j({"a":[1,2.5,null],"b":"x"})j"},
        ValueCase{"xml", "xml", "'<a>1</a>'", "xml", R"j("<a>1</a>")j"},
        ValueCase{"point", "point", "'(1,2.5)'", "point", R"j("(1,2.5)")j"},
        ValueCase{"float4", "float4", "1.5", "float4", "1.5"},
        ValueCase{"float8", "float8", "0.1", "float8", "0.1"},
        ValueCase{"float8_nan", "float8", "'NaN'", "float8", R"j("NaN")j"},
        ValueCase{"float8_infinity", "float8", "'-Infinity'", "float8", R"j("-Infinity")j"},
        ValueCase{"money", "money", "12.34", "money", R"j("$12.34")j"},
        ValueCase{"macaddr", "macaddr", "'08:00:2b:01:02:03'", "macaddr", R"j("08:00:2b:01:02:03")j"},
        ValueCase{"inet", "inet", "'192.168.0.1/24'", "inet", R"j("192.168.0.1/24")j"},
        ValueCase{"cidr", "cidr", "'10.0.0.0/8'", "cidr", R"j("10.0.0.0/8")j"},
        ValueCase{"bool_array", "bool[]", "'{t,f,NULL}'", "bool[]", "[true,false,null]"},
        ValueCase{"int2_array", "int2[]", "'{1,-2}'", "int2[]", "[1,-2]"},
        ValueCase{"int4_array_2d", "int4[]", "'{{1,2},{3,4}}'", "int4[]", "[[1,2],[3,4]]"},
        ValueCase{"int4_array_empty", "int4[]", "'{}'", "int4[]", "[]"},
        ValueCase{"int4_array_bounds", "int4[]", "'[0:1]={5,6}'", "int4[]", R"j("[0:1]={5,6}")j"},
        ValueCase{"text_array", "text[]", R"j('{"a,b","c\"d",NULL,"NULL","", "x y"}')j", "text[]",
                  R"j(["a,b","c\"d",null,"NULL","","x y"])j"},
        ValueCase{"int8_array", "int8[]", "'{9223372036854775807,NULL}'", "int8[]",
                  "[9223372036854775807,null]"},
        ValueCase{"float4_array", "float4[]", "'{1.5,NaN}'", "float4[]", R"j([1.5,"NaN"])j"},
        ValueCase{"float8_array", "float8[]", "'{0.1,-Infinity}'", "float8[]", R"j([0.1,"-Infinity"])j"},
        ValueCase{"bpchar", "char(4)", "'ab'", "bpchar", R"j("ab  ")j"},
        ValueCase{"varchar", "varchar(10)", "'xyz'", "varchar", R"j("xyz")j"},
        ValueCase{"date", "date", "'2024-02-29'", "date", R"j("2024-02-29")j"},
        ValueCase{"date_infinity", "date", "'infinity'", "date", R"j("infinity")j"},
        ValueCase{"time", "time", "'13:14:15.5'", "time", R"j("13:14:15.5")j"},
        ValueCase{"timestamp", "timestamp", "'2024-02-29 13:14:15.123456'", "timestamp",
                  R"j("2024-02-29T13:14:15.123456Z")j"},
        ValueCase{"timestamptz", "timestamptz", "'2024-02-29 04:14:15+00'", "timestamptz",
                  R"j("2024-02-29T13:14:15+09:00")j"},
        ValueCase{"interval", "interval", "'1 day 02:03:04'", "interval", R"j("1 day 02:03:04")j"},
        ValueCase{"timetz", "timetz", "'13:14:15+02'", "timetz", R"j("13:14:15+02")j"},
        ValueCase{"bit", "bit(3)", "B'101'", "bit", R"j("101")j"},
        ValueCase{"varbit", "varbit", "B'1101'", "varbit", R"j("1101")j"},
        ValueCase{"numeric", "numeric", "12345678901234567890.123456789", "numeric",
                  R"j("12345678901234567890.123456789")j"},
        ValueCase{"numeric_nan", "numeric", "'NaN'", "numeric", R"j("NaN")j"},
        ValueCase{"uuid", "uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "uuid",
                  R"j("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")j"},
        ValueCase{"jsonb", "jsonb", R"j('{"b": 1, "a": [true, {"c": null}]}')j", "jsonb",
                  R"j({"a":[true,{"c":null}],"b":1})j"},
        ValueCase{"jsonb_scalar", "jsonb", R"('"s"')", "jsonb", R"("s")"},
        ValueCase{"int4range", "int4range", "'[1,5)'", "int4range", R"j("[1,5)")j"},
        ValueCase{"numrange", "numrange", "'[1.5,2.5]'", "numrange", R"j("[1.5,2.5]")j"},
        ValueCase{"tsrange", "tsrange", "'[2024-01-01 00:00,2024-01-02 00:00)'", "tsrange",
                  R"j("[\"2024-01-01 00:00:00\",\"2024-01-02 00:00:00\")")j"},
        ValueCase{"tstzrange", "tstzrange", "'[2024-01-01 00:00+00,)'", "tstzrange",
                  R"j("[\"2024-01-01 09:00:00+09\",)")j"},
        ValueCase{"daterange", "daterange", "'[2024-01-01,2024-01-05)'", "daterange",
                  R"j("[2024-01-01,2024-01-05)")j"},
        ValueCase{"int8range", "int8range", "'[1,9223372036854775806]'", "int8range",
                  R"j("[1,9223372036854775807)")j"},
        ValueCase{"numeric_array", "numeric[]", "'{1.10,NULL}'", "oid:1231", R"j(["1.10",null])j"},
        ValueCase{"jsonb_array", "jsonb[]", R"(ARRAY['{"a":1}'::jsonb])", "oid:3807", R"([{"a":1}])"},
        ValueCase{"timestamptz_array", "timestamptz[]", "'{\"2024-02-29 04:14:15+00\"}'",
                  "oid:1185", R"j(["2024-02-29T13:14:15+09:00"])j"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::db
