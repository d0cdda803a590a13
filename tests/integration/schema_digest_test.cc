// The completion metadata and the object search index against the throwaway server, compared
// whole with what the fixture holds.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "schema/reader.h"
#include "schema_db.h"

namespace quorvel::schema {
namespace {

using testing::DatabaseSuite;
using testing::TestDatabase;

const char kFixture[] = R"sql(
CREATE SCHEMA dig;
CREATE SCHEMA other;
CREATE SCHEMA pgxtempz;
CREATE TABLE pgxtempz.hidden (x int);
CREATE FUNCTION pgxtempz.hidden_fn() RETURNS int LANGUAGE sql AS 'SELECT 1';
CREATE TABLE dig.same (a integer, b varchar(5));
CREATE TABLE other.same (c numeric(4,1));
CREATE TABLE dig.gone (x int);
ALTER TABLE dig.gone DROP COLUMN x;
CREATE VIEW dig.v AS SELECT a FROM dig.same;
CREATE MATERIALIZED VIEW dig.mv AS SELECT a FROM dig.same;
CREATE TABLE dig.parted (k integer) PARTITION BY LIST (k);
CREATE TABLE dig.parted_a PARTITION OF dig.parted FOR VALUES IN (1);
CREATE FOREIGN DATA WRAPPER dummy;
CREATE SERVER nowhere FOREIGN DATA WRAPPER dummy;
CREATE FOREIGN TABLE dig.ft (a integer) SERVER nowhere;
CREATE SEQUENCE dig.seq;
CREATE FUNCTION dig.f() RETURNS int LANGUAGE sql AS 'SELECT 1';
CREATE FUNCTION dig.f(int) RETURNS int LANGUAGE sql AS 'SELECT 1';
CREATE FUNCTION dig.f(text) RETURNS int LANGUAGE sql AS 'SELECT 1';
CREATE FUNCTION dig.trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';
CREATE AGGREGATE dig.agg(integer) (SFUNC = int4pl, STYPE = integer);
CREATE TYPE dig.e AS ENUM ('x');
CREATE DOMAIN dig.d AS text;
CREATE TYPE dig.c AS (p int);
)sql";

using DigestTest = DatabaseSuite<kFixture>;

// The digest as the page receives it: the text it writes, parsed.
template <typename T>
Json Written(const T& digest) {
  // Serialises through WriteJson and parses the text back, so nulls and key names are checked as
  // sent.
  std::string text;
  WriteJson(text, digest);
  return Json::parse(text);
}

// A completion relation with its columns in their listed order.
Json Rel(const char* schema, const char* name, const char* kind, Json columns) {
  return {{"schema", schema}, {"name", name}, {"kind", kind}, {"columns", std::move(columns)}};
}

Json Col(const char* name, const char* type) { return {{"name", name}, {"data_type", type}}; }

// Only column objects carry "table", so it is added just when given.
Json Obj(const char* kind, const char* schema, const char* name, const char* table = nullptr) {
  Json object = {{"kind", kind}, {"schema", schema}, {"name", name}};
  if (table != nullptr) object["table"] = table;
  return object;
}

// Covers: dropped-only tables left out, same names in two schemas, overloads collapsed,
// materialized views as views, foreign and partitioned tables as tables, server-like schemas
// (pgxtempz matches pg_temp_% as a LIKE pattern) left out.
TEST_F(DigestTest, CompletionMetadataHoldsSchemasRelationsWithColumnsAndFunctionNames) {
  auto metadata = SchemaIntrospector(db_->pool()).CompletionMetadata();
  ASSERT_TRUE(metadata) << metadata.error().message();
  // "gone" is missing because it has no live columns, and "hidden" and pgxtempz are missing as
  // server-like. Foreign and partitioned tables count as tables, the matview as a view, and the
  // three overloads of f become one entry. The trigger function and the aggregate do not appear.
  Json expected = {
      {"schemas", {"dig", "other", "public"}},
      {"relations",
       {Rel("dig", "ft", "table", {Col("a", "integer")}),
        Rel("dig", "mv", "view", {Col("a", "integer")}),
        Rel("dig", "parted", "table", {Col("k", "integer")}),
        Rel("dig", "parted_a", "table", {Col("k", "integer")}),
        Rel("dig", "same", "table", {Col("a", "integer"), Col("b", "character varying(5)")}),
        Rel("dig", "v", "view", {Col("a", "integer")}),
        Rel("other", "same", "table", {Col("c", "numeric(4,1)")})}},
      {"functions", {{{"schema", "dig"}, {"name", "f"}}}},
  };
  // dump(1) prints the written digest indented when the comparison fails.
  EXPECT_EQ(Written(*metadata), expected) << Written(*metadata).dump(1);
}

// Covers: sequences and domains only here, matviews as "matview", columns alone carrying
// "table", a table without live columns still listed.
TEST_F(DigestTest, SearchIndexListsEveryObjectGroupedByKindOfQuery) {
  auto index = SchemaIntrospector(db_->pool()).SearchIndex();
  ASSERT_TRUE(index) << index.error().message();
  // The order is: schemas, then relations by schema and name, then their columns in the same
  // relation order, then functions, then types by name. "gone" appears here even without columns,
  // and the domain d is listed as a type.
  Json expected = {
      {"objects",
       {Obj("schema", "dig", "dig"),
        Obj("schema", "other", "other"),
        Obj("schema", "public", "public"),
        Obj("table", "dig", "ft"),
        Obj("table", "dig", "gone"),
        Obj("matview", "dig", "mv"),
        Obj("table", "dig", "parted"),
        Obj("table", "dig", "parted_a"),
        Obj("table", "dig", "same"),
        Obj("sequence", "dig", "seq"),
        Obj("view", "dig", "v"),
        Obj("table", "other", "same"),
        Obj("column", "dig", "a", "ft"),
        Obj("column", "dig", "a", "mv"),
        Obj("column", "dig", "k", "parted"),
        Obj("column", "dig", "k", "parted_a"),
        Obj("column", "dig", "a", "same"),
        Obj("column", "dig", "b", "same"),
        Obj("column", "dig", "a", "v"),
        Obj("column", "other", "c", "same"),
        Obj("function", "dig", "f"),
        Obj("type", "dig", "c"),
        Obj("type", "dig", "d"),
        Obj("type", "dig", "e")}},
  };
  EXPECT_EQ(Written(*index), expected) << Written(*index).dump(1);
}

// Its own database rather than the suite's, because dropping public leaves only server schemas.
TEST(DigestOfSystemSchemasOnly, ListsAreNull) {
  TestDatabase db;
  db.Admin("DROP SCHEMA public");
  SchemaIntrospector reader(db.pool());
  auto metadata = reader.CompletionMetadata();
  ASSERT_TRUE(metadata) << metadata.error().message();
  // With nothing to list, every list is written as null, not as an empty array.
  EXPECT_EQ(Written(*metadata),
            (Json{{"schemas", nullptr}, {"relations", nullptr}, {"functions", nullptr}}));
  auto index = reader.SearchIndex();
  ASSERT_TRUE(index) << index.error().message();
  EXPECT_EQ(Written(*index), (Json{{"objects", nullptr}}));
}

}  // namespace
}  // namespace quorvel::schema
