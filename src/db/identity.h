// How rows of a table are addressed again for an edit, and the facts of its columns. Names are
// matched exactly (case-sensitive) against the catalogue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "models/query_result.h"
#include "pg/pgconn.h"
#include "pg/pool.h"

namespace quorvel::db {

// The columns of one unique index (key columns only, never INCLUDE columns) and whether every
// one of them is NOT NULL.
struct UniqueCandidate {
  std::vector<std::string> columns;
  bool all_not_null = false;
};

// The identity the catalogue facts allow, first rule that applies: the primary key ("pk"); the
// first candidate whose columns are all NOT NULL ("unique"); no key: "none" for a partitioned
// table, view, foreign table or materialized view, each with its reason, "ctid" (ctid, xmin)
// for an ordinary table, and "none" for anything else. Pure.
models::RowIdentity DecideIdentity(std::string_view relkind, const std::vector<std::string>& primary_key,
                                   const std::vector<UniqueCandidate>& uniques);

// The identity of schema.table: DecideIdentity over the catalogue, with "tableoid" put first
// among the columns of an editable identity when the table takes part in inheritance (has a
// parent or children, partitions included), since rows of a parent and a child may share key,
// position and writer. Errors: "resolve relkind: ..." (also for no such table), "resolve
// primary key: ...", "resolve unique indexes: ...".
Result<models::RowIdentity> ResolveRowIdentity(pg::PooledConn& conn, pg::Deadline deadline, std::string_view schema,
                                               std::string_view table);

// One column of a table with the facts table browsing and editing need.
struct TableColumn {
  std::string name;
  std::string type;       // format_type with the type modifier ("numeric(10,2)", "jsonb")
  std::string base_type;  // format_type without it, for casts of compared values ("numeric")
  bool has_equality = false;  // the type has an "=" operator of its own
  models::ColumnMeta meta;
};

// The table's columns in column-number order (none for no such table). Errors: the server's.
Result<std::vector<TableColumn>> FetchColumns(pg::PooledConn& conn, pg::Deadline deadline, std::string_view schema,
                                              std::string_view table);

// The columns' editing facts, in column-number order.
Result<std::vector<models::ColumnMeta>> FetchColumnMeta(pg::PooledConn& conn, pg::Deadline deadline,
                                                        std::string_view schema, std::string_view table);

}  // namespace quorvel::db
