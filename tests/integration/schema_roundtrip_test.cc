// The DDL round trip: a sample schema (schema_roundtrip.sql) is built in one database and
// rebuilt in an empty one from the table, view and function DDL the introspector produces;
// the two catalogues must then agree, and so must the DDL read back from both.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "schema/reader.h"
#include "schema_db.h"

namespace quorvel::schema {
namespace {

using testing::TestDatabase;

constexpr char kObjectsMarker[] = "-- @objects";

// Every structural fact of the user schemas as one sorted list of lines: columns (type,
// nullability, default, identity, generation, collation), constraints, indexes (and whether
// they are valid), relations (kind, partition bound and key, parent, view body), sequences
// with their owners, and function definitions. Comments are not part of the DDL.
const char kCatalogueLines[] = R"sql(
WITH rel AS (
  SELECT c.oid, c.relkind, c.relname, n.nspname,
         pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname) AS qname
  FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
  WHERE n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')
    AND n.nspname NOT LIKE 'pg_temp_%' AND n.nspname NOT LIKE 'pg_toast_temp_%')
SELECT line FROM (
  SELECT 'column ' || r.qname || '.' || pg_catalog.quote_ident(a.attname) || ' '
         || pg_catalog.format_type(a.atttypid, a.atttypmod) || ' notnull=' || a.attnotnull
         || ' default=' || COALESCE(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '')
         || ' identity=' || a.attidentity::text || ' generated=' || a.attgenerated::text
         || ' collation=' || COALESCE(a.attcollation::pg_catalog.regcollation::text, '') AS line
  FROM rel r JOIN pg_catalog.pg_attribute a ON a.attrelid = r.oid
  LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
  WHERE r.relkind IN ('r', 'p', 'v', 'm') AND a.attnum > 0 AND NOT a.attisdropped
  UNION ALL
  SELECT 'constraint ' || r.qname || ' ' || con.conname || ' local=' || con.conislocal || ' '
         || pg_catalog.pg_get_constraintdef(con.oid)
  FROM rel r JOIN pg_catalog.pg_constraint con ON con.conrelid = r.oid
  UNION ALL
  SELECT 'index ' || pg_catalog.pg_get_indexdef(i.indexrelid) || ' valid=' || i.indisvalid
  FROM rel r JOIN pg_catalog.pg_index i ON i.indrelid = r.oid
  UNION ALL
  SELECT 'relation ' || r.qname || ' kind=' || r.relkind::text
         || ' bound=' || COALESCE(pg_catalog.pg_get_expr(c.relpartbound, c.oid), '')
         || ' key=' || COALESCE(pg_catalog.pg_get_partkeydef(c.oid), '')
         || ' parent=' || COALESCE((SELECT inh.inhparent::pg_catalog.regclass::text
                                    FROM pg_catalog.pg_inherits inh
                                    WHERE inh.inhrelid = c.oid), '')
         || ' persistence=' || c.relpersistence::text
         || ' options=' || COALESCE(c.reloptions::text, '')
         || ' view=' || COALESCE(pg_catalog.pg_get_viewdef(c.oid, true), '')
  FROM rel r JOIN pg_catalog.pg_class c ON c.oid = r.oid
  WHERE r.relkind IN ('r', 'p', 'v', 'm', 'S')
  UNION ALL
  SELECT 'sequence ' || r.qname || ' ' || s.seqtypid::pg_catalog.regtype::text
         || ' start=' || s.seqstart || ' inc=' || s.seqincrement || ' min=' || s.seqmin
         || ' max=' || s.seqmax || ' cache=' || s.seqcache || ' cycle=' || s.seqcycle
         || ' owner='
         || COALESCE((SELECT dep.refobjid::pg_catalog.regclass::text || '.' || dep.refobjsubid
                      || ' ' || dep.deptype::text FROM pg_catalog.pg_depend dep
                      WHERE dep.objid = r.oid AND dep.deptype IN ('a', 'i')
                        AND dep.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass), '')
  FROM rel r JOIN pg_catalog.pg_sequence s ON s.seqrelid = r.oid
  UNION ALL
  SELECT 'function ' || pg_catalog.pg_get_functiondef(p.oid)
  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
  WHERE p.prokind IN ('f', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema')
) lines ORDER BY line
)sql";

// A superuser session in one database, for statements that may fail.
class Session {
 public:
  explicit Session(const TestDatabase& db)
      : conn_(PQconnectdb(db.AdminConnInfo().c_str()), &PQfinish) {
    EXPECT_EQ(PQstatus(conn_.get()), CONNECTION_OK) << PQerrorMessage(conn_.get());
  }

  // Runs `sql` as one implicit transaction; the error text, or "" on success.
  std::string Run(const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn_.get(), sql.c_str()),
                                                         &PQclear);
    ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return "";
    return PQresultErrorMessage(result.get());
  }

  std::vector<std::string> Lines(const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn_.get(), sql.c_str()),
                                                         &PQclear);
    EXPECT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(result.get());
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(result.get()); ++i) out.push_back(PQgetvalue(result.get(), i, 0));
    return out;
  }

 private:
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
};

struct Ddl {
  std::string what;  // "table s.t" and so on, for messages
  std::string text;
};

// The DDL of every table, view and function of the user schemas, read through `reader`.
std::vector<Ddl> ProduceDdl(const SchemaIntrospector& reader) {
  std::vector<Ddl> out;
  auto schemas = reader.ListSchemas();
  EXPECT_TRUE(schemas) << schemas.error().message();
  if (!schemas) return out;
  auto add = [&](std::string what, Result<std::string> ddl) {
    EXPECT_TRUE(ddl) << what << ": " << ddl.error().message();
    if (ddl) out.push_back({std::move(what), std::move(*ddl)});
  };
  for (const Schema& s : *schemas) {
    for (const Function& f : reader.ListFunctions(s.name).value_or(std::vector<Function>{})) {
      add("function " + s.name + "." + f.signature,
          reader.GetFunctionDDL(s.name, f.name, f.identity_args));
    }
    for (const Table& t : reader.ListTables(s.name).value_or(std::vector<Table>{})) {
      add("table " + s.name + "." + t.name, reader.GetTableDDL(s.name, t.name));
    }
    for (const View& v : reader.ListViews(s.name).value_or(std::vector<View>{})) {
      add("view " + s.name + "." + v.name, reader.GetViewDDL(s.name, v.name));
    }
  }
  return out;
}

TEST(SchemaRoundTrip, TheProducedDdlRebuildsTheSchemaInAnEmptyDatabase) {
  const std::string fixture = testing::ReadFixture("schema_roundtrip.sql");
  const std::size_t split = fixture.find(kObjectsMarker);
  ASSERT_NE(split, std::string::npos);

  TestDatabase source;
  source.Admin(fixture);
  TestDatabase target;
  Session target_session(target);
  ASSERT_EQ(target_session.Run(fixture.substr(0, split)), "");

  SchemaIntrospector source_reader(source.pool());
  const std::vector<Ddl> ddl = ProduceDdl(source_reader);
  ASSERT_GT(ddl.size(), 15u);

  // Dependencies decide the order (a foreign key needs its table, a partition its parent, a
  // view its relations): run what can run, then retry the rest, until nothing changes.
  // Function bodies are checked when they run, as a restore does.
  ASSERT_EQ(target_session.Run("SET check_function_bodies = off"), "");
  std::vector<Ddl> pending = ddl;
  std::vector<std::string> errors;
  while (!pending.empty()) {
    std::vector<Ddl> failed;
    errors.clear();
    for (const Ddl& d : pending) {
      std::string error = target_session.Run(d.text);
      if (!error.empty()) {
        failed.push_back(d);
        errors.push_back(d.what + ": " + error + d.text);
      }
    }
    if (failed.size() == pending.size()) break;
    pending = std::move(failed);
  }
  for (const std::string& e : errors) ADD_FAILURE() << "does not run: " << e;

  Session source_session(source);
  const std::vector<std::string> before = source_session.Lines(kCatalogueLines);
  const std::vector<std::string> after = target_session.Lines(kCatalogueLines);
  ASSERT_GT(before.size(), 80u);
  std::vector<std::string> lost, gained;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(lost));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(gained));
  for (const std::string& line : lost) ADD_FAILURE() << "lost: " << line;
  for (const std::string& line : gained) ADD_FAILURE() << "gained: " << line;

  // Two databases with the same objects give byte-identical DDL.
  const std::vector<Ddl> again = ProduceDdl(SchemaIntrospector(target.pool()));
  ASSERT_EQ(again.size(), ddl.size());
  for (std::size_t i = 0; i < ddl.size(); ++i) {
    EXPECT_EQ(again[i].what, ddl[i].what);
    EXPECT_EQ(again[i].text, ddl[i].text) << ddl[i].what;
  }
}

}  // namespace
}  // namespace quorvel::schema
