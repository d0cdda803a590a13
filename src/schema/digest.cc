// The two whole-database digests: completion metadata for the SQL editor and the AI
// assistant, and the flat object list of the object search. Each costs a fixed number of
// queries, whatever the size of the database.
#include <string>
#include <utility>

#include "schema/operation.h"
#include "schema/reader.h"

namespace quorvel::schema {
namespace {

using detail::kUserSchemaFilter;
using detail::Operation;
using detail::Str;

// A std::string copy of the filter so the query constants below can append it with +. Each query
// must alias the schema table as n, because the filter refers to n.
const std::string kFilter(kUserSchemaFilter);

const std::string kSchemas =
    "SELECT n.nspname FROM pg_catalog.pg_namespace n WHERE " + kFilter + " ORDER BY n.nspname";

// One row per live column of every table-like relation, grouped by relation.
const std::string kRelationColumns =
    "SELECT n.nspname, c.relname, c.relkind::text, a.attname, "
    "pg_catalog.format_type(a.atttypid, a.atttypmod) "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
    "WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND a.attnum > 0 AND NOT a.attisdropped "
    "AND " +
    kFilter + " ORDER BY n.nspname, c.relname, a.attnum";

// DISTINCT folds overloads into one name per schema. Only functions and procedures count, and
// those returning trigger are left out.
const std::string kFunctions =
    "SELECT DISTINCT n.nspname, p.proname "
    "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
    "WHERE p.prokind IN ('f', 'p') AND pg_catalog.format_type(p.prorettype, NULL) <> 'trigger' "
    "AND " +
    kFilter + " ORDER BY n.nspname, p.proname";

// The kinds the search lists: ordinary, partitioned and foreign tables, views, materialized views
// and sequences.
const std::string kSearchRelations =
    "SELECT n.nspname, c.relname, c.relkind::text "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm', 'S') AND " +
    kFilter + " ORDER BY n.nspname, c.relname";

const std::string kSearchColumns =
    "SELECT n.nspname, c.relname, a.attname "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
    "WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm') AND a.attnum > 0 AND NOT a.attisdropped "
    "AND " +
    kFilter + " ORDER BY n.nspname, c.relname, a.attnum";

// Enums, domains and standalone composite types. A table's or view's row type fails the relkind
// 'c' test and is left out.
const std::string kSearchTypes =
    "SELECT n.nspname, t.typname "
    "FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
    "WHERE (t.typtype IN ('e', 'd') OR (t.typtype = 'c' AND EXISTS ("
    "SELECT 1 FROM pg_catalog.pg_class c WHERE c.oid = t.typrelid AND c.relkind = 'c'))) "
    "AND " +
    kFilter + " ORDER BY n.nspname, t.typname";

// 'r', 'p', 'f' and any other kind all read as "table".
std::string SearchKind(std::string_view relkind) {
  if (relkind == "S") return "sequence";
  if (relkind == "m") return "matview";
  if (relkind == "v") return "view";
  return "table";
}

}  // namespace

// Three queries in one operation (schemas, columns grouped into relations, then functions); any
// failure discards everything read so far.
Result<schema::CompletionMetadata> SchemaIntrospector::CompletionMetadata() const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  schema::CompletionMetadata out;

  auto schemas = op->Query(kSchemas);
  if (!schemas) return WrapFail("completion schemas", schemas.error());
  out.schemas.items.reserve(static_cast<std::size_t>(schemas->size()));
  for (int i = 0; i < schemas->size(); ++i) out.schemas.items.push_back(Str(*schemas, i, 0));

  auto columns = op->Query(kRelationColumns);
  if (!columns) return WrapFail("completion relations", columns.error());
  std::vector<CompletionRelation>& relations = out.relations.items;
  for (int i = 0; i < columns->size(); ++i) {
    std::string_view schema = columns->Text(i, 0);
    std::string_view name = columns->Text(i, 1);
    // Rows come ordered by schema, relation and attnum, so a new relation starts whenever schema
    // or name differs from the last one. Rows (s,a,x), (s,a,y), (s,b,z) make relation a with x and
    // y, then b with z. A relation without live columns gets no entry; 'v' and 'm' become "view",
    // every other kind "table".
    if (relations.empty() || relations.back().schema != schema || relations.back().name != name) {
      std::string_view kind = columns->Text(i, 2);
      relations.push_back({std::string(schema),
                           std::string(name),
                           kind == "v" || kind == "m" ? "view" : "table",
                           {}});
    }
    relations.back().columns.push_back({Str(*columns, i, 3), Str(*columns, i, 4)});
  }

  auto functions = op->Query(kFunctions);
  if (!functions) return WrapFail("completion functions", functions.error());
  for (int i = 0; i < functions->size(); ++i) {
    out.functions.items.push_back({Str(*functions, i, 0), Str(*functions, i, 1)});
  }
  return out;
}

// Five queries run in the order of steps, and objects are appended in that order; the first
// failure returns an error prefixed with the step's name.
Result<schema::SearchIndex> SchemaIntrospector::SearchIndex() const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  schema::SearchIndex out;
  using Make = SearchObject (*)(const pg::Rows& rows, int row);
  struct Step {
    std::string_view prefix;
    // A reference is enough here: every sql is a namespace-scope constant that outlives the loop.
    const std::string& sql;
    Make make;
  };
  const Step steps[] = {
      {"search schemas", kSchemas,
       [](const pg::Rows& r, int i) {
         return SearchObject{"schema", Str(r, i, 0), Str(r, i, 0), ""};
       }},
      {"search relations", kSearchRelations,
       [](const pg::Rows& r, int i) {
         return SearchObject{SearchKind(r.Text(i, 2)), Str(r, i, 0), Str(r, i, 1), ""};
       }},
      {"search columns", kSearchColumns,
       [](const pg::Rows& r, int i) {
         // For a column, the third field holds the column name and the last field the relation it
         // belongs to.
         return SearchObject{"column", Str(r, i, 0), Str(r, i, 2), Str(r, i, 1)};
       }},
      {"search functions", kFunctions,
       [](const pg::Rows& r, int i) {
         return SearchObject{"function", Str(r, i, 0), Str(r, i, 1), ""};
       }},
      {"search types", kSearchTypes,
       [](const pg::Rows& r, int i) {
         return SearchObject{"type", Str(r, i, 0), Str(r, i, 1), ""};
       }},
  };
  for (const Step& step : steps) {
    auto rows = op->Query(step.sql);
    if (!rows) return WrapFail(step.prefix, rows.error());
    std::vector<SearchObject>& objects = out.objects.items;
    // Grows the capacity once per step by that step's row count.
    objects.reserve(objects.size() + static_cast<std::size_t>(rows->size()));
    for (int i = 0; i < rows->size(); ++i) objects.push_back(step.make(*rows, i));
  }
  return out;
}

}  // namespace quorvel::schema
