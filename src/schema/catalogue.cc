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
using detail::Str;

const std::string kListDatabases =
    "SELECT d.datname, pg_catalog.pg_get_userbyid(d.datdba), d.datistemplate "
    "FROM pg_catalog.pg_database d WHERE d.datallowconn = true ORDER BY d.datname";

const std::string kListSchemas =
    "SELECT n.nspname, pg_catalog.pg_get_userbyid(n.nspowner) FROM pg_catalog.pg_namespace n "
    "WHERE " +
    std::string(kUserSchemaFilter) + " ORDER BY n.nspname";

const std::string kListTables =
    "SELECT c.relname, n.nspname, "
    "(SELECT count(*) FROM pg_catalog.pg_attribute a "
    "WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), "
    "GREATEST(c.reltuples::bigint, 0) "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') ORDER BY c.relname";

const std::string kListViews =
    "SELECT c.relname, n.nspname, COALESCE(pg_catalog.pg_get_viewdef(c.oid, true), ''), "
    "(c.relkind = 'm') "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind IN ('v', 'm') ORDER BY c.relname";

const std::string kListFunctions =
    "SELECT p.proname, n.nspname, pg_catalog.format_type(p.prorettype, NULL), "
    "p.proname || '(' || COALESCE(pg_catalog.pg_get_function_identity_arguments(p.oid), '') "
    "|| ')', COALESCE(pg_catalog.pg_get_function_identity_arguments(p.oid), '') "
    "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
    "WHERE n.nspname = $1 AND p.prokind IN ('f', 'p') "
    "AND pg_catalog.format_type(p.prorettype, NULL) <> 'trigger' ORDER BY p.proname";

const std::string kListSequences =
    "SELECT c.relname, n.nspname, pg_catalog.format_type(s.seqtypid, NULL) "
    "FROM pg_catalog.pg_sequence s JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 ORDER BY c.relname";

const std::string kListTypes =
    "SELECT t.typname, n.nspname, "
    "CASE t.typtype WHEN 'e' THEN 'enum' WHEN 'c' THEN 'composite' END "
    "FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
    "LEFT JOIN pg_catalog.pg_class c ON c.oid = t.typrelid "
    "WHERE n.nspname = $1 AND (t.typtype = 'e' OR (t.typtype = 'c' AND c.relkind = 'c')) "
    "ORDER BY t.typname";

const std::string kEnumLabels =
    "SELECT e.enumlabel FROM pg_catalog.pg_enum e "
    "JOIN pg_catalog.pg_type t ON t.oid = e.enumtypid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
    "WHERE n.nspname = $1 AND t.typname = $2 ORDER BY e.enumsortorder";

const std::string kAvailableExtensions =
    "SELECT ae.name, COALESCE(ae.default_version, ''), COALESCE(ae.installed_version, ''), "
    "COALESCE(ae.comment, '') FROM pg_catalog.pg_available_extensions ae "
    "ORDER BY (ae.installed_version IS NULL), ae.name";

const std::string kSequenceDetail =
    "SELECT pg_catalog.format_type(s.seqtypid, NULL), s.seqstart, s.seqincrement, s.seqmin, "
    "s.seqmax, s.seqcycle, COALESCE(("
    "SELECT pg_catalog.quote_ident(dn.nspname) || '.' || pg_catalog.quote_ident(dc.relname) "
    "|| '.' || pg_catalog.quote_ident(a.attname) "
    "FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_class dc ON dc.oid = d.refobjid "
    "JOIN pg_catalog.pg_namespace dn ON dn.oid = dc.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = dc.oid AND a.attnum = d.refobjsubid "
    "WHERE d.objid = c.oid AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass "
    "AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.deptype = 'a' "
    "LIMIT 1), ''), s.seqcache "
    "FROM pg_catalog.pg_sequence s JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2";

}  // namespace

Result<std::vector<Database>> SchemaIntrospector::ListDatabases() const {
  return ReadList<Database>(pool_, timeout_, kListDatabases, {}, "list databases", "scan database",
                            [](const pg::Rows& r, int i) -> Result<Database> {
                              auto is_template = r.Bool(i, 2);
                              if (!is_template) return Fail(is_template.error());
                              return Database{Str(r, i, 0), Str(r, i, 1), *is_template};
                            });
}

Result<std::vector<Schema>> SchemaIntrospector::ListSchemas() const {
  return ReadList<Schema>(pool_, timeout_, kListSchemas, {}, "list schemas", "scan schema",
                          [](const pg::Rows& r, int i) -> Result<Schema> {
                            return Schema{Str(r, i, 0), Str(r, i, 1)};
                          });
}

Result<std::vector<Table>> SchemaIntrospector::ListTables(const std::string& schema) const {
  return ReadList<Table>(pool_, timeout_, kListTables, {schema}, "list tables", "scan table",
                         [](const pg::Rows& r, int i) -> Result<Table> {
                           auto columns = r.Int(i, 2);
                           if (!columns) return Fail(columns.error());
                           auto estimate = r.Int(i, 3);
                           if (!estimate) return Fail(estimate.error());
                           return Table{Str(r, i, 0), Str(r, i, 1), *columns, *estimate};
                         });
}

Result<std::vector<View>> SchemaIntrospector::ListViews(const std::string& schema) const {
  return ReadList<View>(pool_, timeout_, kListViews, {schema}, "list views", "scan view",
                        [](const pg::Rows& r, int i) -> Result<View> {
                          auto materialized = r.Bool(i, 3);
                          if (!materialized) return Fail(materialized.error());
                          return View{Str(r, i, 0), Str(r, i, 1), Str(r, i, 2), *materialized};
                        });
}

Result<std::vector<Function>> SchemaIntrospector::ListFunctions(const std::string& schema) const {
  return ReadList<Function>(
      pool_, timeout_, kListFunctions, {schema}, "list functions", "scan function",
      [](const pg::Rows& r, int i) -> Result<Function> {
        return Function{Str(r, i, 0), Str(r, i, 1), Str(r, i, 2), Str(r, i, 3), Str(r, i, 4)};
      });
}

Result<std::vector<Sequence>> SchemaIntrospector::ListSequences(const std::string& schema) const {
  return ReadList<Sequence>(pool_, timeout_, kListSequences, {schema}, "list sequences",
                            "scan sequence", [](const pg::Rows& r, int i) -> Result<Sequence> {
                              return Sequence{Str(r, i, 0), Str(r, i, 1), Str(r, i, 2)};
                            });
}

Result<std::vector<TypeInfo>> SchemaIntrospector::ListTypes(const std::string& schema) const {
  return ReadList<TypeInfo>(pool_, timeout_, kListTypes, {schema}, "list types", "scan type",
                            [](const pg::Rows& r, int i) -> Result<TypeInfo> {
                              return TypeInfo{Str(r, i, 0), Str(r, i, 1), Str(r, i, 2)};
                            });
}

Result<std::vector<std::string>> SchemaIntrospector::EnumLabels(const std::string& schema,
                                                                const std::string& type) const {
  return ReadList<std::string>(
      pool_, timeout_, kEnumLabels, {schema, type}, "enum labels", "scan enum label",
      [](const pg::Rows& r, int i) -> Result<std::string> { return Str(r, i, 0); });
}

Result<std::vector<ExtensionInfo>> SchemaIntrospector::AvailableExtensions() const {
  return ReadList<ExtensionInfo>(
      pool_, timeout_, kAvailableExtensions, {}, "available extensions", "scan extension",
      [](const pg::Rows& r, int i) -> Result<ExtensionInfo> {
        return ExtensionInfo{Str(r, i, 0), Str(r, i, 1), Str(r, i, 2), Str(r, i, 3)};
      });
}

Result<schema::SequenceDetail> SchemaIntrospector::SequenceDetail(const std::string& schema,
                                                                  const std::string& name) const {
  auto op = detail::Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  constexpr std::string_view kPrefix = "sequence detail";
  auto rows = op->QueryRow(kSequenceDetail, {schema, name});
  if (!rows) return WrapFail(kPrefix, rows.error());
  schema::SequenceDetail d;
  d.data_type = Str(*rows, 0, 0);
  std::int64_t* numbers[] = {&d.start, &d.increment, &d.min_value, &d.max_value};
  for (int column = 1; column <= 4; ++column) {
    auto value = rows->Int(0, column);
    if (!value) return WrapFail(kPrefix, value.error());
    *numbers[column - 1] = *value;
  }
  auto cycle = rows->Bool(0, 5);
  if (!cycle) return WrapFail(kPrefix, cycle.error());
  d.cycle = *cycle;
  d.owned_by = Str(*rows, 0, 6);
  auto cache = rows->Int(0, 7);
  if (!cache) return WrapFail(kPrefix, cache.error());
  d.cache = *cache;
  return d;
}

}  // namespace quorvel::schema
