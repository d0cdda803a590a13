// Planning staged row changes into statements. Every UPDATE and DELETE matches its row by the
// identity columns with "=" (IS NULL for a null value) and must affect exactly one row;
// parameters are text or NULL, numbered from $1 in the order they appear.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "dml/change.h"

namespace quorvel::dml {

// A statement text with its parameters.
struct Query {
  std::string sql;
  std::vector<Arg> args;
};

// The identity label of messages: "(id=7, name=x)", a missing value as <nil>.
std::string IdentityLabel(const std::vector<std::string>& columns, const std::vector<Json>& values);

// "row has no identity columns" without columns; "identity column/value mismatch (<n> cols,
// <m> vals)" when the counts differ.
Status ValidIdentity(const std::vector<std::string>& columns, const std::vector<Json>& values);

// The conditions matching one row, joined by " AND ", numbering parameters from `next`
// (advanced past those used) and appending their values to `args`.
struct Where {
  std::string sql;
  std::string preview;
};
Where BuildWhere(const std::vector<std::string>& columns, const std::vector<Json>& values,
                 std::vector<Arg>& args, int& next);

// INSERT INTO Q (cols) VALUES ($1, ...), or INSERT INTO Q DEFAULT VALUES without columns.
Statement BuildInsert(std::string_view schema, std::string_view table, const std::vector<InsertCol>& columns);

// UPDATE Q SET col = $1, ... WHERE <identity>. Errors: "update with no changed columns", and
// ValidIdentity's.
Result<Statement> BuildUpdate(std::string_view schema, std::string_view table, const std::vector<Json>& identity,
                              const std::vector<std::string>& identity_columns,
                              const std::vector<CellChange>& changes);

// DELETE FROM Q WHERE <identity>. Errors: ValidIdentity's.
Result<Statement> BuildDelete(std::string_view schema, std::string_view table, const std::vector<Json>& identity,
                              const std::vector<std::string>& identity_columns);

// Every delete, then every edit, then every insert, each in request order; the first planning
// error is returned and no plan. A row staged both for an edit and for deletion (same identity
// columns and values) is refused: "row <label> is staged both for an edit and for deletion —
// keep one of them".
Result<std::vector<Statement>> BuildPlan(std::string_view schema, std::string_view table,
                                         const std::vector<EditChange>& edits,
                                         const std::vector<InsertChange>& inserts,
                                         const std::vector<DeleteChange>& deletes);

// SELECT "c1", "c2" FROM Q WHERE <identity from $1>.
Query BuildSelectByIdentity(std::string_view schema, std::string_view table, const std::vector<std::string>& columns,
                            const std::vector<std::string>& identity_columns, const std::vector<Json>& identity);

// The same with the select list written as given (the caller quotes and casts).
Query BuildSelectExprsByIdentity(std::string_view schema, std::string_view table,
                                 const std::vector<std::string>& exprs,
                                 const std::vector<std::string>& identity_columns,
                                 const std::vector<Json>& identity);

}  // namespace quorvel::dml
