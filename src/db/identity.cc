/*
 * Finds out from the PostgreSQL catalogs how the rows of one table can be told apart for editing,
 * and what its columns are. Each query runs on a borrowed pooled connection with the schema and
 * table as $1 and $2. ResolveRowIdentity reads the relkind, then the primary key, and reads unique
 * indexes only when there is no primary key; it groups the unique rows into candidates and hands
 * everything to DecideIdentity. FetchColumnMeta reuses FetchColumns and keeps only the meta part
 * of each column.
 */
#include "db/identity.h"

#include "pg/rows.h"

namespace quorvel::db {
namespace {

using models::RowIdentity;

// One row with the relkind and whether the table appears in pg_inherits as parent or child; zero
// rows when no table has that schema and name.
constexpr char kRelkindSql[] =
    "SELECT c.relkind::text, EXISTS (SELECT 1 FROM pg_catalog.pg_inherits i "
    "WHERE i.inhparent = c.oid OR i.inhrelid = c.oid) "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2";

// Key columns in index order; k.ord <= indnkeyatts drops INCLUDE columns, which are not part of
// the key.
constexpr char kPrimaryKeySql[] =
    "SELECT a.attname FROM pg_catalog.pg_index x "
    "JOIN pg_catalog.pg_class c ON c.oid = x.indrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "CROSS JOIN LATERAL unnest(x.indkey) WITH ORDINALITY AS k(attnum, ord) "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
    "WHERE n.nspname = $1 AND c.relname = $2 AND x.indisprimary AND k.ord <= x.indnkeyatts "
    "ORDER BY k.ord";

// One row per key column of each usable unique index, fewest key columns first.
constexpr char kUniqueSql[] =
    "SELECT x.indexrelid::text, a.attname, a.attnotnull FROM pg_catalog.pg_index x "
    "JOIN pg_catalog.pg_class c ON c.oid = x.indrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "CROSS JOIN LATERAL unnest(x.indkey) WITH ORDINALITY AS k(attnum, ord) "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
    "WHERE n.nspname = $1 AND c.relname = $2 AND x.indisunique AND NOT x.indisprimary AND x.indisvalid "
    "AND x.indpred IS NULL AND x.indexprs IS NULL AND k.ord <= x.indnkeyatts "
    "ORDER BY x.indnkeyatts, x.indexrelid, k.ord";

// Per live column: name, type with modifier, type without it, whether an "=" operator exists with
// this type on both sides, not-null, default or identity, and array dimensions above 1; the
// booleans arrive as "t" or "f" text.
constexpr char kColumnsSql[] =
    "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
    "pg_catalog.format_type(a.atttypid, NULL), "
    "EXISTS (SELECT 1 FROM pg_catalog.pg_operator o WHERE o.oprname = '=' "
    "AND o.oprleft = a.atttypid AND o.oprright = a.atttypid), "
    "a.attnotnull, (a.atthasdef OR a.attidentity::text <> ''), a.attndims > 1 "
    "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

// Errors come back unchanged; the callers add their own wrapping.
Result<pg::Rows> Query(pg::PooledConn& conn, pg::Deadline deadline, const char* sql, std::string_view schema,
                       std::string_view table) {
  auto result = conn.ExecParams(sql, {std::string(schema), std::string(table)}, deadline);
  if (!result) return std::unexpected(result.error());
  return pg::Rows(std::move(*result));
}

// Not editable, with no columns and the given reason.
RowIdentity None(std::string reason) { return {"none", std::nullopt, false, std::move(reason)}; }

}  // namespace

// Order of choice: primary key, then the first unique candidate whose columns are all NOT NULL,
// then by relkind. For example, with no primary key and candidates {[a, b], nullable} and {[c],
// not null}, the result is unique with [c].
RowIdentity DecideIdentity(std::string_view relkind, const std::vector<std::string>& primary_key,
                           const std::vector<UniqueCandidate>& uniques) {
  if (!primary_key.empty()) return {"pk", primary_key, true, ""};
  for (const auto& candidate : uniques) {
    if (candidate.all_not_null && !candidate.columns.empty()) return {"unique", candidate.columns, true, ""};
  }
  if (relkind == "p") return None("Partitioned table without a primary key — not editable.");
  // A plain table with no usable key falls back to the ctid and xmin system columns.
  if (relkind == "r") return {"ctid", std::vector<std::string>{"ctid", "xmin"}, true, ""};
  if (relkind == "v") return None("Views are not editable.");
  if (relkind == "f") return None("Foreign tables are not editable.");
  if (relkind == "m") return None("Materialized views are not editable.");
  return None("No primary key or unique constraint — not editable.");
}

Result<RowIdentity> ResolveRowIdentity(pg::PooledConn& conn, pg::Deadline deadline, std::string_view schema,
                                       std::string_view table) {
  auto kind = Query(conn, deadline, kRelkindSql, schema, table);
  if (!kind) return WrapFail("resolve relkind", kind.error());
  // An empty result means the table does not exist, and it is reported with the kNotFound code.
  if (kind->size() == 0) return WrapFail("resolve relkind", Error("no such table", Error::Code::kNotFound));
  const std::string relkind(kind->Text(0, 0));
  // "t" is the text form of a true boolean.
  const bool inherits = kind->Text(0, 1) == "t";

  auto pk_rows = Query(conn, deadline, kPrimaryKeySql, schema, table);
  if (!pk_rows) return WrapFail("resolve primary key", pk_rows.error());
  std::vector<std::string> primary_key;
  for (int r = 0; r < pk_rows->size(); ++r) primary_key.emplace_back(pk_rows->Text(r, 0));

  std::vector<UniqueCandidate> uniques;
  // The unique-index query is skipped when a primary key was found, because DecideIdentity would
  // not look at it.
  if (primary_key.empty()) {
    auto rows = Query(conn, deadline, kUniqueSql, schema, table);
    if (!rows) return WrapFail("resolve unique indexes", rows.error());
    std::string index;
    for (int r = 0; r < rows->size(); ++r) {
      // A new candidate starts whenever the index oid changes; the query's ordering keeps each
      // index's rows together. For example, rows (101,a,t), (101,b,f), (205,c,t) give {[a, b],
      // false} and {[c], true}.
      if (r == 0 || rows->Text(r, 0) != index) {
        index = rows->Text(r, 0);
        uniques.push_back({{}, true});
      }
      uniques.back().columns.emplace_back(rows->Text(r, 1));
      uniques.back().all_not_null = uniques.back().all_not_null && rows->Text(r, 2) == "t";
    }
  }
  RowIdentity identity = DecideIdentity(relkind, primary_key, uniques);
  // Within an inheritance tree the same key can occur in several tables, so tableoid is put first;
  // the ctid case becomes [tableoid, ctid, xmin]. "none" identities are not editable and stay
  // unchanged.
  if (inherits && identity.editable && identity.columns) identity.columns->insert(identity.columns->begin(), "tableoid");
  return identity;
}

Result<std::vector<TableColumn>> FetchColumns(pg::PooledConn& conn, pg::Deadline deadline, std::string_view schema,
                                              std::string_view table) {
  auto rows = Query(conn, deadline, kColumnsSql, schema, table);
  if (!rows) return std::unexpected(rows.error());
  std::vector<TableColumn> columns;
  for (int r = 0; r < rows->size(); ++r) {
    TableColumn column;
    column.name = rows->Text(r, 0);
    column.type = rows->Text(r, 1);
    column.base_type = rows->Text(r, 2);
    column.has_equality = rows->Text(r, 3) == "t";
    // The meta part repeats the name and takes the not-null, default-or-identity and
    // multi-dimension flags.
    column.meta = {column.name, rows->Text(r, 4) == "t", rows->Text(r, 5) == "t", rows->Text(r, 6) == "t"};
    columns.push_back(std::move(column));
  }
  return columns;
}

Result<std::vector<models::ColumnMeta>> FetchColumnMeta(pg::PooledConn& conn, pg::Deadline deadline,
                                                        std::string_view schema, std::string_view table) {
  // Runs the same column query and drops the type and equality fields.
  auto columns = FetchColumns(conn, deadline, schema, table);
  if (!columns) return std::unexpected(columns.error());
  std::vector<models::ColumnMeta> meta;
  for (auto& column : *columns) meta.push_back(std::move(column.meta));
  return meta;
}

}  // namespace quorvel::db
