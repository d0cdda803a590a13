// TableService.GetTableData against the throwaway server: the identity of every kind of
// relation, the identity values of each row, json/jsonb/bytea cells, hostile names, paging.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/json.h"
#include "dml/values.h"
#include "table_env.h"

namespace quorvel::testing {
namespace {

using Strings = std::vector<std::string>;

Strings StringsOf(const Json& j) { return j.is_null() ? Strings{} : j.get<Strings>(); }

struct IdentityCase {
  const char* name;
  std::string setup;  // run as the role
  std::string admin;  // run as the superuser afterwards; may be empty
  const char* strategy;
  Strings columns;
  const char* reason;
};

// `sql` with every `from` replaced by `to`.
std::string Replace(std::string sql, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = sql.find(from, at)) != std::string::npos; at += to.size()) sql.replace(at, from.size(), to);
  return sql;
}

// Cases name the table {T}, a second one {T2} and the role {ROLE}.
const IdentityCase kIdentityCases[] = {
    {"primary key in key order", "create table {T} (a int, b text, v int, primary key (b, a)); insert into {T} values (2, 'x', 1), (1, 'x', 2), (1, 'a', 3)", "",
     "pk", {"b", "a"}, ""},
    {"unique key of NOT NULL columns, nullable one skipped",
     "create table {T} (n int unique, a int not null, b int not null, unique (a, b)); insert into {T} values (null, 1, 1), (null, 1, 0)", "",
     "unique", {"a", "b"}, ""},
    {"included columns are not the identity",
     "create table {T} (id int not null, j json, unique (id) include (j)); insert into {T} values (2, '{}'), (1, '[]')", "",
     "unique", {"id"}, ""},
    {"plain table", "create table {T} (v int); insert into {T} values (5), (6)", "", "ctid", {"ctid", "xmin"}, ""},
    {"view", "create table {T2} (v int); insert into {T2} values (1); create view {T} as select v from {T2}", "",
     "none", {}, "Views are not editable."},
    {"materialized view", "create materialized view {T} as select 1 as v", "", "none", {}, "Materialized views are not editable."},
    {"partitioned without a key", "create table {T} (v int) partition by range (v); create table {T2} partition of {T} for values from (0) to (10); insert into {T} values (1)", "",
     "none", {}, "Partitioned table without a primary key — not editable."},
    {"partitioned with a key", "create table {T} (v int primary key) partition by range (v); create table {T2} partition of {T} for values from (0) to (10); insert into {T} values (1)", "",
     "pk", {"tableoid", "v"}, ""},
    {"inheritance parent", "create table {T} (id int primary key, v text); create table {T2} (w int) inherits ({T}); insert into {T} values (1, 'p'); insert into {T2} values (1, 'c', 0)", "",
     "pk", {"tableoid", "id"}, ""},
    {"plain inheritance parent without a key", "create table {T} (v int); create table {T2} () inherits ({T}); insert into {T} values (1); insert into {T2} values (1)", "",
     "ctid", {"tableoid", "ctid", "xmin"}, ""},
    {"foreign table (file_fdw)", "",
     "create extension if not exists file_fdw; create server if not exists td_files foreign data wrapper file_fdw; "
     "create foreign table {T} (v text) server td_files options (program 'echo one'); grant select on {T} to {ROLE}",
     "none", {}, "Foreign tables are not editable."},
};

class IdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityTest, PageCarriesTheIdentityAndEachRowsValues) {
  TableEnv env;
  const IdentityCase& c = GetParam();
  const std::string table = "Ab \"t\" ü";
  const std::string q = env.Q(table), q2 = env.Q("child part");
  auto fill = [&](const std::string& sql) {
    return Replace(Replace(Replace(sql, "{T2}", q2), "{T}", q), "{ROLE}", env.role());
  };
  if (!c.setup.empty()) env.Sql(fill(c.setup));
  if (!c.admin.empty()) env.Admin(fill(c.admin));
  Json page = env.Page(table);
  EXPECT_EQ(page["identity"]["strategy"], c.strategy) << page.dump();
  EXPECT_EQ(StringsOf(page["identity"]["columns"]), c.columns);
  EXPECT_EQ(page["identity"].value("reason", ""), c.reason);
  const bool editable = std::string(c.strategy) != "none";
  EXPECT_EQ(page["identity"]["editable"], editable);
  ASSERT_FALSE(page["rows"].is_null()) << page.dump();
  if (!editable) {
    EXPECT_FALSE(page.contains("rowIdentities"));
    return;
  }
  ASSERT_EQ(page["rowIdentities"].size(), page["rows"].size());
  // Identity columns are not among the data columns, and every row's identity addresses it.
  for (const auto& column : page["columns"]) EXPECT_NE(column["name"], "ctid");
  for (std::size_t r = 0; r < page["rows"].size(); ++r) {
    Strings ids = page["rowIdentities"][r].get<Strings>();
    ASSERT_EQ(ids.size(), c.columns.size());
    std::string where;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      where += (i ? " and " : "") + dml::QuoteIdent(c.columns[i]) + "::text = '" + ids[i] + "'";
    }
    EXPECT_EQ(env.Admin("select count(*) from " + q + " where " + where), "1") << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Relations, IdentityTest, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(TableDataTest, RowsAreOrderedByTheKey) {
  TableEnv env;
  env.Sql("create table " + env.Q("k") + " (a int, b text, v int, primary key (a, b)); insert into " + env.Q("k") +
          " values (2, 'a', 1), (1, 'b', 2), (1, 'a', 3)");
  Json page = env.Page("k");
  EXPECT_EQ(CompactJson(page["rows"]), R"([[1,"a",3],[1,"b",2],[2,"a",1]])");
  EXPECT_EQ(CompactJson(page["rowIdentities"]), R"([["1","a"],["1","b"],["2","a"]])");
  EXPECT_EQ(page["columns"],
            Json::parse(R"([{"name":"a","dataType":"int4"},{"name":"b","dataType":"text"},{"name":"v","dataType":"int4"}])"));
  EXPECT_EQ(page["columnsMeta"],
            Json::parse(R"([{"name":"a","notNull":true,"hasDefault":false,"multiDimArray":false},)"
            R"({"name":"b","notNull":true,"hasDefault":false,"multiDimArray":false},)"
            R"({"name":"v","notNull":false,"hasDefault":false,"multiDimArray":false}])"));
}

TEST(TableDataTest, JsonAndByteaCellsComeAsTheServersText) {
  TableEnv env;
  const std::string q = env.Q("Docs \"x\"");
  env.Sql("create table " + q + " (id int primary key, \"Ünï \"\"c\"\"\" jsonb, j json, b bytea, n numeric, big int8)");
  env.Sql("insert into " + q + R"( values (1, '{"b": 1, "a": [1, 2.50]}', '{"z":  1,"z":2}', '\x00ff01', 12.50, 9007199254740993))");
  Json page = env.Page("Docs \"x\"");
  EXPECT_EQ(page["columns"],
            Json::parse(R"([{"name":"id","dataType":"int4"},{"name":"Ünï \"c\"","dataType":"jsonb"},{"name":"j","dataType":"json"},)"
            R"({"name":"b","dataType":"bytea"},{"name":"n","dataType":"numeric"},{"name":"big","dataType":"int8"}])"));
  EXPECT_EQ(CompactJson(page["rows"]),
            R"([[1,"{\"a\": [1, 2.50], \"b\": 1}","{\"z\":  1,\"z\":2}","\\x00ff01","12.50",9007199254740993]])");
}

TEST(TableDataTest, PageAndPageSizeAreClamped) {
  TableEnv env;
  const std::string q = env.Q("many");
  env.Sql("create table " + q + " (id int primary key); insert into " + q + " select generate_series(1, 1500)");
  struct Case {
    int page, size;
    int used_page, used_size, rows, first;
  };
  const Case cases[] = {
      {1, 0, 1, 100, 100, 1},     {1, 5000, 1, 1000, 1000, 1}, {0, 10, 1, 10, 10, 1},
      {-3, 10, 1, 10, 10, 1},     {2, 1000, 2, 1000, 500, 1001}, {3, 700, 3, 700, 100, 1401},
  };
  for (const auto& c : cases) {
    Json page = env.Page("many", c.page, c.size);
    EXPECT_EQ(page["page"], c.used_page) << c.page << "/" << c.size;
    EXPECT_EQ(page["pageSize"], c.used_size) << c.page << "/" << c.size;
    EXPECT_EQ(page["rowCount"], c.rows) << c.page << "/" << c.size;
    EXPECT_EQ(page["rows"][0][0], c.first) << c.page << "/" << c.size;
  }
  // Never analysed: no estimate. After ANALYZE the planner's count.
  EXPECT_EQ(env.Page("many")["totalEstimatedRows"], 0);
  env.Sql("analyze " + q);
  EXPECT_EQ(env.Page("many")["totalEstimatedRows"], 1500);

  for (std::int64_t page : {std::int64_t{99}, std::numeric_limits<std::int64_t>::max()}) {
    Json empty = env.Page("many", page, 100);
    EXPECT_TRUE(empty["rows"].is_null()) << page;
    EXPECT_EQ(empty["rowCount"], 0) << page;
    EXPECT_FALSE(empty.contains("rowIdentities")) << page;
  }
}

TEST(TableDataTest, RequiredArgumentsAndUnknownConnections) {
  TableEnv env;
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {R"(["", "t", 1, 100, "t-conn"])", "schema name is required"},
      {R"(["public", "", 1, 100, "t-conn"])", "table name is required"},
      {R"(["public", "t", 1, 100, "nope"])", "no connection with id \"nope\""},
  };
  for (const auto& c : cases) {
    bridge::Reply reply = env.Call("TableService", "GetTableData", c.args);
    ASSERT_FALSE(reply.ok) << c.args;
    EXPECT_EQ(reply.body["message"], c.message);
  }
  // A table that does not exist: the page query fails after the identity degraded.
  bridge::Reply missing = env.Call("TableService", "GetTableData", R"(["public", "no such", 1, 100, "t-conn"])");
  ASSERT_FALSE(missing.ok);
  EXPECT_TRUE(missing.body["message"].get<std::string>().starts_with("query table data: ")) << missing.Text();
}

}  // namespace
}  // namespace quorvel::testing
