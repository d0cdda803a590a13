// The catalogue listings: databases, schemas, and per schema its tables, views, functions,
// sequences and types; enum labels, extensions and sequence details.
#include <string>
#include <vector>

#include "schema/operation.h"
#include "schema/reader.h"

namespace quorvel::schema {
namespace {

using detail::kUserSchemaFilter;
using detail::ReadList;
using detail::RowReader;

// Lists only databases that accept connections; the owner id is resolved to a role name.
const std::string kListDatabases =
    "SELECT d.datname AS name, pg_catalog.pg_get_userbyid(d.datdba) AS owner, "
    "d.datistemplate AS is_template "
    "FROM pg_catalog.pg_database d WHERE d.datallowconn = true ORDER BY d.datname";

// Built by concatenation during static initialisation, splicing the shared user-schema filter into
// the WHERE clause.
const std::string kListSchemas =
    "SELECT n.nspname AS name, pg_catalog.pg_get_userbyid(n.nspowner) AS owner "
    "FROM pg_catalog.pg_namespace n "
    "WHERE " +
    std::string(kUserSchemaFilter) + " ORDER BY n.nspname";

// relkind 'r' and 'p' are ordinary and partitioned tables. The column count skips system columns
// (attnum ≤ 0) and dropped ones. reltuples is the planner's estimate and can be negative (-1 when
// never analysed on recent PostgreSQL), so GREATEST clamps it to 0.
const std::string kListTables =
    "SELECT c.relname AS name, n.nspname AS schema, "
    "(SELECT count(*) FROM pg_catalog.pg_attribute a "
    "WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped) AS column_count, "
    "GREATEST(c.reltuples::bigint, 0) AS row_estimate "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') ORDER BY c.relname";

// Plain ('v') and materialized ('m') views; pg_get_viewdef is asked for pretty output, and a null
// definition becomes ''.
const std::string kListViews =
    "SELECT c.relname AS name, n.nspname AS schema, "
    "COALESCE(pg_catalog.pg_get_viewdef(c.oid, true), '') AS definition, "
    "(c.relkind = 'm') AS materialized "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('v', 'm') ORDER BY c.relname";

// Only prokind 'f' and 'p' are selected, and trigger functions are dropped. The signature is the
// name plus its identity arguments, e.g. "add(a integer, b integer)".
const std::string kListFunctions =
    "SELECT p.proname AS name, n.nspname AS schema, "
    "pg_catalog.format_type(p.prorettype, NULL) AS return_type, "
    "p.proname || '(' || COALESCE(pg_catalog.pg_get_function_identity_arguments(p.oid), '') "
    "|| ')' AS signature, "
    "COALESCE(pg_catalog.pg_get_function_identity_arguments(p.oid), '') AS identity_args, "
    "CASE p.prokind WHEN 'p' THEN 'procedure' WHEN 'a' THEN 'aggregate' WHEN 'w' THEN 'window' "
    "ELSE 'function' END AS kind "
    "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
    "WHERE n.nspname = $1 AND p.prokind IN ('f', 'p') "
    "AND pg_catalog.format_type(p.prorettype, NULL) <> 'trigger' ORDER BY p.proname";

const std::string kListSequences =
    "SELECT c.relname AS name, n.nspname AS schema, "
    "pg_catalog.format_type(s.seqtypid, NULL) AS data_type "
    "FROM pg_catalog.pg_sequence s JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 ORDER BY c.relname";

// Enums, plus composite types whose class is itself a composite type, which leaves out the row
// type of every table. The LEFT JOIN keeps enums, which have no typrelid.
const std::string kListTypes =
    "SELECT t.typname AS name, n.nspname AS schema, "
    "CASE t.typtype WHEN 'e' THEN 'enum' WHEN 'c' THEN 'composite' END AS kind "
    "FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
    "LEFT JOIN pg_catalog.pg_class c ON c.oid = t.typrelid "
    "WHERE n.nspname = $1 AND (t.typtype = 'e' OR (t.typtype = 'c' AND c.relkind = 'c')) "
    "ORDER BY t.typname";

// Labels come back in declared order (enumsortorder), not alphabetical.
const std::string kEnumLabels =
    "SELECT e.enumlabel AS label FROM pg_catalog.pg_enum e "
    "JOIN pg_catalog.pg_type t ON t.oid = e.enumtypid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
    "WHERE n.nspname = $1 AND t.typname = $2 ORDER BY e.enumsortorder";

// "IS NULL" is false for installed extensions and false sorts first, so installed ones lead, then
// each group by name.
const std::string kAvailableExtensions =
    "SELECT ae.name AS name, COALESCE(ae.default_version, '') AS default_version, "
    "COALESCE(ae.installed_version, '') AS installed_version, "
    "COALESCE(ae.comment, '') AS comment FROM pg_catalog.pg_available_extensions ae "
    "ORDER BY (ae.installed_version IS NULL), ae.name";

// owned_by is the column the sequence depends on through an auto ('a') pg_depend entry, written as
// quoted schema.table.column, e.g. public.users.id for a serial column; '' when no column owns it.
const std::string kSequenceDetail =
    "SELECT pg_catalog.format_type(s.seqtypid, NULL) AS data_type, s.seqstart AS start, "
    "s.seqincrement AS increment, s.seqmin AS min_value, s.seqmax AS max_value, "
    "s.seqcycle AS cycle, s.seqcache AS cache, COALESCE(("
    "SELECT pg_catalog.quote_ident(dn.nspname) || '.' || pg_catalog.quote_ident(dc.relname) "
    "|| '.' || pg_catalog.quote_ident(a.attname) "
    "FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_class dc ON dc.oid = d.refobjid "
    "JOIN pg_catalog.pg_namespace dn ON dn.oid = dc.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = dc.oid AND a.attnum = d.refobjsubid "
    "WHERE d.objid = c.oid AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass "
    "AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.deptype = 'a' "
    "LIMIT 1), '') AS owned_by "
    "FROM pg_catalog.pg_sequence s JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2";

}  // namespace

// Each listing hands ReadList the pool, timeout, SQL, bound parameters and two labels, one for the
// query and one for scanning a row, plus a lambda that maps one row to a value.
Result<std::vector<Database>> SchemaIntrospector::ListDatabases() const {
  return ReadList<Database>(pool_, timeout_, kListDatabases, {}, "list databases", "scan database",
                            [](RowReader& r) {
                              return Database{r.Text("name"), r.Text("owner"),
                                              r.Bool("is_template")};
                            });
}

Result<std::vector<Schema>> SchemaIntrospector::ListSchemas() const {
  return ReadList<Schema>(pool_, timeout_, kListSchemas, {}, "list schemas", "scan schema",
                          [](RowReader& r) { return Schema{r.Text("name"), r.Text("owner")}; });
}

// The schema name is bound as $1, never spliced into the SQL text.
Result<std::vector<Table>> SchemaIntrospector::ListTables(const std::string& schema) const {
  return ReadList<Table>(pool_, timeout_, kListTables, {schema}, "list tables", "scan table",
                         [](RowReader& r) {
                           return Table{r.Text("name"), r.Text("schema"), r.Int("column_count"),
                                        r.Int("row_estimate")};
                         });
}

Result<std::vector<View>> SchemaIntrospector::ListViews(const std::string& schema) const {
  return ReadList<View>(pool_, timeout_, kListViews, {schema}, "list views", "scan view",
                        [](RowReader& r) {
                          return View{r.Text("name"), r.Text("schema"), r.Text("definition"),
                                      r.Bool("materialized")};
                        });
}

Result<std::vector<Function>> SchemaIntrospector::ListFunctions(const std::string& schema) const {
  return ReadList<Function>(pool_, timeout_, kListFunctions, {schema}, "list functions",
                            "scan function", [](RowReader& r) {
                              return Function{r.Text("name"), r.Text("schema"),
                                              r.Text("return_type"), r.Text("signature"),
                                              r.Text("identity_args"), r.Text("kind")};
                            });
}

Result<std::vector<Sequence>> SchemaIntrospector::ListSequences(const std::string& schema) const {
  return ReadList<Sequence>(pool_, timeout_, kListSequences, {schema}, "list sequences",
                            "scan sequence", [](RowReader& r) {
                              return Sequence{r.Text("name"), r.Text("schema"), r.Text("data_type")};
                            });
}

Result<std::vector<TypeInfo>> SchemaIntrospector::ListTypes(const std::string& schema) const {
  return ReadList<TypeInfo>(pool_, timeout_, kListTypes, {schema}, "list types", "scan type",
                            [](RowReader& r) {
                              return TypeInfo{r.Text("name"), r.Text("schema"), r.Text("kind")};
                            });
}

// Parameters bind in order: schema as $1, type name as $2.
Result<std::vector<std::string>> SchemaIntrospector::EnumLabels(const std::string& schema,
                                                                const std::string& type) const {
  return ReadList<std::string>(pool_, timeout_, kEnumLabels, {schema, type}, "enum labels",
                               "scan enum label", [](RowReader& r) { return r.Text("label"); });
}

Result<std::vector<ExtensionInfo>> SchemaIntrospector::AvailableExtensions() const {
  return ReadList<ExtensionInfo>(pool_, timeout_, kAvailableExtensions, {}, "available extensions",
                                 "scan extension", [](RowReader& r) {
                                   return ExtensionInfo{r.Text("name"), r.Text("default_version"),
                                                        r.Text("installed_version"),
                                                        r.Text("comment")};
                                 });
}

// Unlike the listings, this starts an Operation itself and reads a single row with ReadRow; if the
// start fails, its error returns before any query runs.
Result<schema::SequenceDetail> SchemaIntrospector::SequenceDetail(const std::string& schema,
                                                                  const std::string& name) const {
  auto op = detail::Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  return detail::ReadRow<schema::SequenceDetail>(
      *op, kSequenceDetail, {schema, name},
      [](RowReader& r) {
        // Designated initialisers must follow the member declaration order, so cache comes before
        // cycle here even though the SELECT lists cycle first.
        return schema::SequenceDetail{.data_type = r.Text("data_type"),
                                      .start = r.Int("start"),
                                      .increment = r.Int("increment"),
                                      .min_value = r.Int("min_value"),
                                      .max_value = r.Int("max_value"),
                                      .cache = r.Int("cache"),
                                      .cycle = r.Bool("cycle"),
                                      .owned_by = r.Text("owned_by")};
      },
      "sequence detail");
}

}  // namespace quorvel::schema
