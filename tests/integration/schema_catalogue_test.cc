// The schema catalogue against the throwaway server: listings and their edge cases, the
// parameterised statement underneath, and SchemaService's routing and JSON shapes.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "db/registry.h"
#include "pg/rows.h"
#include "pg_server.h"
#include "schema/reader.h"
#include "schema_db.h"
#include "services/schema_service.h"

namespace quorvel::schema {
namespace {

using testing::DatabaseSuite;
using testing::TestDatabase;

// Each object here feeds an edge case checked below: a dropped column, an analysed table beside an
// unanalysed one, partitions, names that need quoting, two schemas differing only in case,
// overloads, a trigger function and an aggregate that must not be listed, and an enum label
// inserted out of creation order.
const char kFixture[] = R"sql(
CREATE SCHEMA cat;
CREATE SCHEMA empty_one;
CREATE SCHEMA pgxtempy;
CREATE SCHEMA "Cat";
CREATE TABLE cat.plain (id serial PRIMARY KEY, gone int, label text);
ALTER TABLE cat.plain DROP COLUMN gone;
CREATE TABLE cat.counted (n int);
INSERT INTO cat.counted SELECT generate_series(1, 500);
ANALYZE cat.counted;
CREATE TABLE cat.parted (k int, v text) PARTITION BY RANGE (k);
CREATE TABLE cat.parted_low PARTITION OF cat.parted FOR VALUES FROM (0) TO (10);
CREATE TABLE cat.parted_high PARTITION OF cat.parted FOR VALUES FROM (10) TO (20);
CREATE TABLE cat."Odd Table" ("Odd Col" serial);
CREATE TABLE "Cat".only_in_upper (x int);
CREATE VIEW cat.v AS SELECT id, label FROM cat.plain;
CREATE MATERIALIZED VIEW cat.mv AS SELECT n FROM cat.counted;
CREATE FUNCTION cat.f(a integer) RETURNS integer LANGUAGE sql AS 'SELECT a';
CREATE FUNCTION cat.f(a text, b boolean) RETURNS text LANGUAGE sql AS 'SELECT a';
CREATE PROCEDURE cat.p() LANGUAGE sql AS 'SELECT 1';
CREATE FUNCTION cat.trg() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';
CREATE AGGREGATE cat.agg(integer) (SFUNC = int4pl, STYPE = integer);
CREATE SEQUENCE cat.free_seq AS smallint START 5 INCREMENT 3 MINVALUE 2 MAXVALUE 900 CYCLE;
CREATE TYPE cat.mood AS ENUM ('sad', 'ok', 'happy');
ALTER TYPE cat.mood ADD VALUE 'meh' BEFORE 'ok';
CREATE TYPE cat.pair AS (a int, b int);
CREATE DOMAIN cat.positive AS integer CHECK (VALUE > 0);
)sql";

// One TestDatabase serves every test of this suite; it is created and loaded with kFixture before
// the first test runs. Tests share its objects, so whatever a test adds (such as the extension
// below) stays for the tests that follow.
class CatalogueTest : public DatabaseSuite<kFixture> {
 protected:

  // A fresh introspector over the suite's pool on each call, with the default deadline;
  // AnOperationEndsAtItsDeadline builds its own with a short one.
  SchemaIntrospector Reader() const { return SchemaIntrospector(db_->pool()); }

};

// Projects each item through `key` and keeps the input order, so a comparison with a literal
// vector also checks the order of the listing.
template <typename T, typename Key>
std::vector<std::string> Names(const std::vector<T>& items, Key key) {
  std::vector<std::string> out;
  for (const T& item : items) out.push_back(key(item));
  return out;
}

TEST_F(CatalogueTest, SchemasAreTheUserSchemasInNameOrder) {
  auto schemas = Reader().ListSchemas();
  ASSERT_TRUE(schemas) << schemas.error().message();
  // pgxtempy matches the LIKE pattern pg_temp_% and so counts as a server schema.
  EXPECT_EQ(Names(*schemas, [](const Schema& s) { return s.name; }),
            (std::vector<std::string>{"Cat", "cat", "empty_one", "public"}));
  // "Cat" sorts first, and the superuser created it through the fixture, so its owner is the
  // server's admin user.
  EXPECT_EQ(schemas->front().owner, testing::Server().Get("ADMIN_USER"));
}

TEST_F(CatalogueTest, DatabasesListThoseThatAcceptConnectionsWithTheTemplateFlag) {
  auto databases = Reader().ListDatabases();
  ASSERT_TRUE(databases) << databases.error().message();
  auto find = [&](const std::string& name) {
    return std::find_if(databases->begin(), databases->end(),
                        [&](const Database& d) { return d.name == name; });
  };
  ASSERT_NE(find(db_->name()), databases->end());
  EXPECT_FALSE(find(db_->name())->is_template);
  ASSERT_NE(find("template1"), databases->end());
  EXPECT_TRUE(find("template1")->is_template);
  // template0 does not accept connections, so it is left out, while template1 does and is listed
  // with its template flag set.
  EXPECT_EQ(find("template0"), databases->end());
  EXPECT_TRUE(std::is_sorted(databases->begin(), databases->end(),
                             [](const Database& a, const Database& b) { return a.name < b.name; }));
}

// Names sort byte-wise here, so "Odd Table" comes before the lowercase names.
TEST_F(CatalogueTest, TablesIncludePartitionsCountLiveColumnsAndNeverEstimateBelowZero) {
  auto tables = Reader().ListTables("cat");
  ASSERT_TRUE(tables) << tables.error().message();
  EXPECT_EQ(Names(*tables, [](const Table& t) { return t.name; }),
            (std::vector<std::string>{"Odd Table", "counted", "parted", "parted_high", "parted_low",
                                      "plain"}));
  auto plain = tables->back();
  EXPECT_EQ(plain.schema, "cat");
  EXPECT_EQ(plain.column_count, 2);    // the dropped column does not count
  EXPECT_EQ(plain.estimated_rows, 0);  // never analysed: the server says -1
  // Index 1 is "counted", which ANALYZE saw with its 500 rows.
  EXPECT_EQ((*tables)[1].estimated_rows, 500);
}

TEST_F(CatalogueTest, NamesAreMatchedExactlyAndUnknownOrEmptySchemasListNothing) {
  SchemaIntrospector reader = Reader();
  // A name differing only in case, a name with a quote, an unknown schema, an empty schema and the
  // empty string all succeed and give an empty list rather than an error.
  for (const char* schema : {"CAT", "empty_one", "no_such_schema", "cat\"", ""}) {
    auto tables = reader.ListTables(schema);
    ASSERT_TRUE(tables) << tables.error().message();
    EXPECT_TRUE(tables->empty()) << schema;
  }
  // Only the exact name "Cat" reaches the table of the upper-case schema.
  auto upper = reader.ListTables("Cat");
  ASSERT_TRUE(upper);
  ASSERT_EQ(upper->size(), 1u);
  EXPECT_EQ(upper->front().name, "only_in_upper");
}

TEST_F(CatalogueTest, ViewsAndMaterializedViewsCarryTheirBodies) {
  auto views = Reader().ListViews("cat");
  ASSERT_TRUE(views) << views.error().message();
  ASSERT_EQ(views->size(), 2u);
  // The materialized view "mv" sorts before the plain view "v".
  EXPECT_EQ((*views)[0].name, "mv");
  EXPECT_TRUE((*views)[0].is_materialized);
  EXPECT_EQ((*views)[1].name, "v");
  EXPECT_FALSE((*views)[1].is_materialized);
  // The body is the server's own rendering, with a leading space, table-qualified columns and a
  // trailing semicolon, not the text of CREATE VIEW.
  EXPECT_EQ((*views)[1].definition, " SELECT plain.id,\n    plain.label\n   FROM cat.plain;");
}

TEST_F(CatalogueTest, FunctionsListOverloadsAndProceduresButNoTriggerOrAggregate) {
  auto functions = Reader().ListFunctions("cat");
  ASSERT_TRUE(functions) << functions.error().message();
  // Three rows: the two overloads of f and the procedure p. The trigger function and the aggregate
  // are left out.
  ASSERT_EQ(functions->size(), 3u);
  // The two overloads share a name, and their relative order is not fixed, so they are compared as
  // a set.
  std::set<std::string> overloads;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ((*functions)[i].name, "f");
    EXPECT_EQ((*functions)[i].kind, "function");
    overloads.insert((*functions)[i].identity_args + " -> " + (*functions)[i].return_type + " " +
                     (*functions)[i].signature);
  }
  EXPECT_EQ(overloads, (std::set<std::string>{"a integer -> integer f(a integer)",
                                              "a text, b boolean -> text f(a text, b boolean)"}));
  // The procedure sorts after f and has no arguments: empty identity_args and a bare "p()"
  // signature.
  EXPECT_EQ((*functions)[2].name, "p");
  EXPECT_EQ((*functions)[2].identity_args, "");
  EXPECT_EQ((*functions)[2].signature, "p()");
  EXPECT_EQ((*functions)[2].kind, "procedure");
}

TEST_F(CatalogueTest, SequencesTypesAndEnumLabels) {
  SchemaIntrospector reader = Reader();
  auto sequences = reader.ListSequences("cat");
  ASSERT_TRUE(sequences) << sequences.error().message();
  // Sequences created by serial columns are listed next to the free-standing one, named
  // table_column_seq. The upper-case "Odd Table" one sorts first.
  EXPECT_EQ(Names(*sequences, [](const Sequence& s) { return s.name + ":" + s.data_type; }),
            (std::vector<std::string>{"Odd Table_Odd Col_seq:integer", "free_seq:smallint",
                                      "plain_id_seq:integer"}));

  // Enums and stand-alone composite types; no domain, no row type of a table or view.
  auto types = reader.ListTypes("cat");
  ASSERT_TRUE(types) << types.error().message();
  EXPECT_EQ(Names(*types, [](const TypeInfo& t) { return t.name + ":" + t.kind; }),
            (std::vector<std::string>{"mood:enum", "pair:composite"}));

  auto labels = reader.EnumLabels("cat", "mood");
  ASSERT_TRUE(labels) << labels.error().message();
  // Labels follow the enum's sort order, not creation order: 'meh' was added BEFORE 'ok', so it is
  // second.
  EXPECT_EQ(*labels, (std::vector<std::string>{"sad", "meh", "ok", "happy"}));
  // A case mismatch on the type name gives an empty, successful list. SequenceDetail instead
  // treats a missing object as an error.
  auto none = reader.EnumLabels("cat", "Mood");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(CatalogueTest, SequenceDetailReportsSettingsAndTheOwningColumn) {
  SchemaIntrospector reader = Reader();
  auto free = reader.SequenceDetail("cat", "free_seq");
  ASSERT_TRUE(free) << free.error().message();
  EXPECT_EQ(free->data_type, "smallint");
  EXPECT_EQ(free->start, 5);
  EXPECT_EQ(free->increment, 3);
  EXPECT_EQ(free->min_value, 2);
  EXPECT_EQ(free->max_value, 900);
  EXPECT_TRUE(free->cycle);
  // A free-standing sequence has no owning column, reported as the empty string.
  EXPECT_EQ(free->owned_by, "");

  auto serial = reader.SequenceDetail("cat", "plain_id_seq");
  ASSERT_TRUE(serial) << serial.error().message();
  // A serial column's sequence names its owner as schema.table.column. The plain serial column
  // gives an integer sequence, hence the int4 maximum.
  EXPECT_EQ(serial->owned_by, "cat.plain.id");
  EXPECT_EQ(serial->max_value, 2147483647);
  EXPECT_FALSE(serial->cycle);
  auto odd = reader.SequenceDetail("cat", "Odd Table_Odd Col_seq");
  ASSERT_TRUE(odd) << odd.error().message();
  // Only parts that need quoting are quoted: "cat" stays bare, while the names with spaces and
  // capitals get double quotes.
  EXPECT_EQ(odd->owned_by, "cat.\"Odd Table\".\"Odd Col\"");

  auto missing = reader.SequenceDetail("cat", "nope");
  ASSERT_FALSE(missing);
  // A missing sequence is an error rather than an empty record, with the driver's no-rows error
  // kept as its cause and classed as not found.
  EXPECT_EQ(missing.error().message(), "sequence detail: no rows in result set");
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_TRUE(missing.error().IsNotFound());
}

TEST_F(CatalogueTest, SequenceDdlStatesEverySettingAndTheOwningColumn) {
  SchemaIntrospector reader = Reader();
  // value_or("?") turns a failure into a visible mismatch. The DDL quotes both schema and name,
  // spells out every setting including CACHE, and ends with a newline.
  EXPECT_EQ(reader.GetSequenceDDL("cat", "free_seq").value_or("?"),
            "CREATE SEQUENCE \"cat\".\"free_seq\" AS smallint INCREMENT BY 3 MINVALUE 2 MAXVALUE 900 "
            "START WITH 5 CACHE 1 CYCLE;\n");
  // For an owned sequence, an ALTER ... OWNED BY statement follows after a blank line, using the
  // same quoting as owned_by.
  EXPECT_EQ(reader.GetSequenceDDL("cat", "Odd Table_Odd Col_seq").value_or("?"),
            "CREATE SEQUENCE \"cat\".\"Odd Table_Odd Col_seq\" AS integer INCREMENT BY 1 MINVALUE 1 "
            "MAXVALUE 2147483647 START WITH 1 CACHE 1 NO CYCLE;\n\n"
            "ALTER SEQUENCE \"cat\".\"Odd Table_Odd Col_seq\" OWNED BY cat.\"Odd Table\".\"Odd Col\";\n");
  auto missing = reader.GetSequenceDDL("cat", "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "sequence detail: no rows in result set");
}

TEST_F(CatalogueTest, ExtensionsInstalledFirstThenByName) {
  // IF NOT EXISTS makes this a no-op when the extension is already installed in the shared
  // database.
  db_->Admin("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
  auto extensions = Reader().AvailableExtensions();
  ASSERT_TRUE(extensions) << extensions.error().message();
  // partition_point finds the end of the installed run only if installed ones come first; the
  // none_of check below confirms that no installed extension follows it.
  auto installed_end =
      std::partition_point(extensions->begin(), extensions->end(),
                           [](const ExtensionInfo& e) { return !e.installed_version.empty(); });
  EXPECT_TRUE(std::none_of(installed_end, extensions->end(),
                           [](const ExtensionInfo& e) { return !e.installed_version.empty(); }));
  std::vector<std::string> installed;
  for (auto it = extensions->begin(); it != installed_end; ++it) installed.push_back(it->name);
  // Installed extensions are in name order: the one just created, plus plpgsql, which every
  // database has.
  EXPECT_EQ(installed, (std::vector<std::string>{"pg_stat_statements", "plpgsql"}));
  auto by_name = [](const ExtensionInfo& a, const ExtensionInfo& b) { return a.name < b.name; };
  EXPECT_TRUE(std::is_sorted(installed_end, extensions->end(), by_name));
  // Beyond the installed ones, more than five extensions are available but not installed, and they
  // are sorted by name.
  EXPECT_GT(extensions->end() - installed_end, 5);
  EXPECT_FALSE(installed_end->default_version.empty());
}

TEST_F(CatalogueTest, EveryOperationOfAReaderWithoutAPoolFailsWithNotConnected) {
  // A null pool makes every operation, listings, details, DDL and both digests alike, fail with
  // the same message rather than crash.
  SchemaIntrospector reader(nullptr);
  std::vector<Error> errors = {reader.ListDatabases().error(),
                               reader.ListSchemas().error(),
                               reader.ListTables("cat").error(),
                               reader.ListViews("cat").error(),
                               reader.ListFunctions("cat").error(),
                               reader.ListSequences("cat").error(),
                               reader.ListTypes("cat").error(),
                               reader.EnumLabels("cat", "mood").error(),
                               reader.AvailableExtensions().error(),
                               reader.SequenceDetail("cat", "s").error(),
                               reader.TableColumns("cat", "plain").error(),
                               reader.TableConstraints("cat", "plain").error(),
                               reader.TableIndexes("cat", "plain").error(),
                               reader.GetTableDDL("cat", "plain").error(),
                               reader.ViewDefinition("cat", "v").error(),
                               reader.GetViewDDL("cat", "v").error(),
                               reader.GetFunctionDDL("cat", "f", "").error(),
                               reader.CompletionMetadata().error(),
                               reader.SearchIndex().error()};
  for (const Error& e : errors) EXPECT_EQ(e.message(), "not connected to database");
}

// A reader whose deadline passes while the server waits for a lock: the statement is cut
// off under the operation's prefix, and the pool stays usable.
TEST_F(CatalogueTest, AnOperationEndsAtItsDeadline) {
  // A separate superuser connection outside the pool holds the lock, so the pool's connections are
  // the ones that wait.
  PGconn* locker = PQconnectdb(db_->AdminConnInfo().c_str());
  ASSERT_EQ(PQstatus(locker), CONNECTION_OK) << PQerrorMessage(locker);
  // BEGIN and LOCK go in one PQexec, leaving the transaction open. The exclusive lock on pg_enum
  // then blocks the enum-labels query until the deadline.
  PQclear(PQexec(locker, "BEGIN; LOCK TABLE pg_catalog.pg_enum IN ACCESS EXCLUSIVE MODE"));
  SchemaIntrospector hurried(db_->pool(), std::chrono::milliseconds(300));
  auto labels = hurried.EnumLabels("cat", "mood");
  // The lock is released and the connection closed before any assertion, so a failing ASSERT
  // cannot return with the lock still held.
  PQclear(PQexec(locker, "ROLLBACK"));
  PQfinish(locker);
  ASSERT_FALSE(labels);
  // The timeout is reported under the operation's own prefix, "enum labels".
  EXPECT_EQ(labels.error().message(), "enum labels: timeout expired");
  // A normal reader on the same pool then succeeds, showing that the timed-out connection did not
  // leave the pool unusable.
  auto again = Reader().EnumLabels("cat", "mood");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->size(), 4u);
}

TEST_F(CatalogueTest, AServerErrorIsWrappedWithItsCauseAttached) {
  // A statement that fails on the server: the introspector's error carries the server's text.
  auto result = db_->pool()->ExecParams("SELECT $1::int", {"not a number"},
                                        pg::DeadlineIn(std::chrono::seconds(10)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "ERROR: invalid input syntax for type integer: \"not a number\" (SQLSTATE 22P02)");
}

// Bound parameters travel as values, never as SQL text.
TEST_F(CatalogueTest, ParametersAreValuesNotSql) {
  pg::Deadline deadline = pg::DeadlineIn(std::chrono::seconds(10));
  // A value that would end a quoted literal and drop a table, non-ASCII text with double quotes,
  // and the empty string.
  const std::vector<std::string> hostile = {"x'; DROP TABLE cat.plain; --", "Ünï \"côdé\"", ""};
  for (const std::string& value : hostile) {
    // The same value is bound to both placeholders, but only the first column is compared with the
    // input.
    auto result = db_->pool()->ExecParams("SELECT $1::text, length($2)", {value, value}, deadline);
    ASSERT_TRUE(result) << result.error().message();
    pg::Rows rows(std::move(*result));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.Text(0, 0), value);
  }
  // "plain" is still the last table of cat, so the DROP inside the first value never ran as SQL.
  auto tables = Reader().ListTables("cat");
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->back().name, "plain");
  // Two placeholders and one value: the server rejects the bind step, and its message is passed
  // through.
  auto wrong_count = db_->pool()->ExecParams("SELECT $1, $2", {"one"}, deadline);
  ASSERT_FALSE(wrong_count);
  EXPECT_NE(wrong_count.error().message().find("bind message supplies 1 parameters"),
            std::string::npos)
      << wrong_count.error().message();
}

// --- SchemaService through the bridge, as the page calls it. ---

struct MethodCase {
  // The method name as the bridge registry routes it under "SchemaService".
  const char* method;
  // The positional arguments as a JSON array.
  Json args;
};

// The methods that take schema-and-object arguments, built once. GetSchemaCompletion and
// GetSearchIndex take a connection id instead, so the tests add them separately.
const std::vector<MethodCase>& ActiveMethods() {
  static const std::vector<MethodCase> cases = {
      {"ListDatabases", Json::array()},
      {"ListSchemas", Json::array()},
      {"ListTables", {"cat"}},
      {"ListViews", {"cat"}},
      {"ListFunctions", {"cat"}},
      {"ListSequences", {"cat"}},
      {"ListTypes", {"cat"}},
      {"GetEnumLabels", {"cat", "mood"}},
      {"ListAvailableExtensions", Json::array()},
      {"GetSequenceDetail", {"cat", "free_seq"}},
      {"GetTableColumns", {"cat", "plain"}},
      {"GetTableConstraints", {"cat", "plain"}},
      {"GetTableIndexes", {"cat", "plain"}},
      {"GetTableDDL", {"cat", "plain"}},
      {"GetViewDefinition", {"cat", "v"}},
      {"GetViewDDL", {"cat", "v"}},
      {"GetFunctionDDL", {"cat", "f", "a integer"}},
  };
  return cases;
}

// A service without a connection provider: every method, both digests included, returns a
// RuntimeError reply with the not-connected message.
TEST(SchemaServiceRouting, WithoutAProviderEveryMethodFailsWithNotConnected) {
  services::SchemaService service(nullptr);
  bridge::Registry registry;
  service.Register(registry);
  std::vector<MethodCase> all = ActiveMethods();
  // The digest methods take a connection id, and any id fails the same way without a provider.
  all.push_back({"GetSchemaCompletion", {"any"}});
  all.push_back({"GetSearchIndex", {""}});
  for (const MethodCase& c : all) {
    bridge::Reply reply = registry.Call("SchemaService", c.method, c.args);
    ASSERT_FALSE(reply.ok) << c.method;
    EXPECT_EQ(reply.body["message"], "not connected to database") << c.method;
    EXPECT_EQ(reply.body["kind"], "RuntimeError") << c.method;
  }
}

// A registry with no connection opened: every schema method reports not connected.
TEST(SchemaServiceRouting, WithoutAnActiveConnectionTheRegistrysErrorComesBack) {
  db::ConnectionRegistry connections;
  services::SchemaService service(&connections);
  bridge::Registry registry;
  service.Register(registry);
  for (const MethodCase& c : ActiveMethods()) {
    bridge::Reply reply = registry.Call("SchemaService", c.method, c.args);
    ASSERT_FALSE(reply.ok) << c.method;
    EXPECT_EQ(reply.body["message"], "not connected to database") << c.method;
  }
  // An empty id selects the active connection and gives the not-connected message. A named id that
  // is not open gives an error that names it.
  for (const char* method : {"GetSchemaCompletion", "GetSearchIndex"}) {
    EXPECT_EQ(registry.Call("SchemaService", method, {""}).body["message"],
              "not connected to database");
    EXPECT_EQ(registry.Call("SchemaService", method, {"nope"}).body["message"],
              "no connection with id \"nope\"");
  }
}

// Each active method first replies successfully against the test database; then the JSON keys of
// one record per method are pinned. Listing records use snake_case keys, while detail records use
// camelCase.
TEST_F(CatalogueTest, TheServiceSendsRecordsWithTheirKeysAndEmptyListsAsNull) {
  services::SchemaService service(&db_->registry());
  bridge::Registry registry;
  service.Register(registry);
  for (const MethodCase& c : ActiveMethods()) {
    bridge::Reply reply = registry.Call("SchemaService", c.method, c.args);
    EXPECT_TRUE(reply.ok) << c.method << ": " << reply.body.dump();
  }
  auto keys = [](const Json& object) {
    std::set<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key());
    return out;
  };
  // Parses the reply's text, so these checks see exactly what is sent, including nulls.
  auto call = [&](const char* method, Json args) {  // the reply as the page reads it
    return Json::parse(registry.Call("SchemaService", method, std::move(args)).Text());
  };
  using Keys = std::set<std::string>;
  EXPECT_EQ(keys(call("ListDatabases", Json::array())[0]), (Keys{"name", "owner", "is_template"}));
  EXPECT_EQ(keys(call("ListSchemas", Json::array())[0]), (Keys{"name", "owner"}));
  EXPECT_EQ(keys(call("ListTables", {"cat"})[0]),
            (Keys{"name", "schema", "column_count", "estimated_rows"}));
  EXPECT_EQ(keys(call("ListViews", {"cat"})[0]),
            (Keys{"name", "schema", "definition", "is_materialized"}));
  EXPECT_EQ(keys(call("ListFunctions", {"cat"})[0]),
            (Keys{"name", "schema", "return_type", "signature", "identity_args", "kind"}));
  EXPECT_EQ(keys(call("ListSequences", {"cat"})[0]), (Keys{"name", "schema", "data_type"}));
  EXPECT_EQ(keys(call("ListTypes", {"cat"})[0]), (Keys{"name", "schema", "kind"}));
  EXPECT_EQ(keys(call("ListAvailableExtensions", Json::array())[0]),
            (Keys{"name", "defaultVersion", "installedVersion", "comment"}));
  EXPECT_EQ(keys(call("GetSequenceDetail", {"cat", "free_seq"})),
            (Keys{"dataType", "start", "increment", "minValue", "maxValue", "cache", "cycle", "ownedBy"}));
  EXPECT_EQ(keys(call("GetTableColumns", {"cat", "plain"})[0]),
            (Keys{"name", "dataType", "notNull", "default", "comment", "isPk"}));
  EXPECT_EQ(keys(call("GetTableConstraints", {"cat", "plain"})[0]),
            (Keys{"name", "type", "definition"}));
  EXPECT_EQ(keys(call("GetViewDefinition", {"cat", "mv"})),
            (Keys{"definition", "isMaterialized", "grants"}));
  // A materialized view in this fixture has no grants, sent as null rather than an empty array.
  EXPECT_TRUE(call("GetViewDefinition", {"cat", "mv"})["grants"].is_null());
  EXPECT_EQ(call("GetEnumLabels", {"cat", "mood"}), (Json{"sad", "meh", "ok", "happy"}));

  // Empty listings are null; the constraints of a table without any are an empty array.
  EXPECT_TRUE(call("ListTables", {"empty_one"}).is_null());
  EXPECT_TRUE(call("GetTableIndexes", {"cat", "counted"}).is_null());
  EXPECT_TRUE(call("GetEnumLabels", {"cat", "nope"}).is_null());
  EXPECT_EQ(call("GetTableConstraints", {"cat", "counted"}), Json::array());
  // A failed call's text is an object carrying the error message.
  EXPECT_EQ(call("GetSequenceDetail", {"cat", "nope"})["message"],
            "sequence detail: no rows in result set");
  // "schema-test" is the id under which TestDatabase opened its connection, and the schemas match
  // ListSchemas.
  EXPECT_EQ(call("GetSchemaCompletion", {"schema-test"})["schemas"],
            (Json{"Cat", "cat", "empty_one", "public"}));
  // The search index starts with the schemas, and "Cat" sorts first.
  EXPECT_EQ(call("GetSearchIndex", {""})["objects"][0],
            (Json{{"kind", "schema"}, {"schema", "Cat"}, {"name", "Cat"}}));
}

}  // namespace
}  // namespace quorvel::schema
