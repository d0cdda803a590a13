/*
 * Runs the checks EditService makes against the table as it is now. CheckRequest is pure: it
 * compares the request's column names and identity columns with those just read from the table.
 * ConcurrencyWarnings queries through the given connection: for each edit it selects, by the row's
 * identity, one boolean per changed column telling whether the stored value still matches the
 * original, and for each delete whether the row still exists. Query failures inside
 * ConcurrencyWarnings skip that item instead of failing, so its warnings are best effort.
 */
#include "services/edit_checks.h"

#include <fmt/format.h>

#include "dml/planner.h"
#include "dml/values.h"
#include "pg/rows.h"

namespace quorvel::services {
namespace {

// Linear search by exact name; the pointer points into columns and is valid only while that vector
// lives.
const db::TableColumn* Find(const std::vector<db::TableColumn>& columns, const std::string& name) {
  for (const auto& column : columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// "(a, b)"; "none" for no columns (a table that is not editable).
std::string Names(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  // For {"tableoid","id"} this yields "(tableoid, id)".
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return "(" + out + ")";
}

std::vector<std::string> Texts(const std::vector<dml::Arg>& args) {
  std::vector<std::string> out;
  // Parameters are sent as text; an Arg without a value becomes an empty string here.
  for (const auto& arg : args) out.push_back(arg.value_or(""));
  return out;
}

// The first row of `query` as text; nullopt when it finds no row.
Result<std::optional<std::vector<std::string>>> ReadRow(pg::PooledConn& conn, pg::Deadline deadline,
                                                        const dml::Query& query) {
  auto result = conn.ExecParams(query.sql, Texts(query.args), deadline);
  if (!result) return std::unexpected(result.error());
  pg::Rows rows(std::move(*result));
  // Finding no row gives nullopt inside a successful result, kept apart from a query error.
  if (rows.size() == 0) return std::nullopt;
  std::vector<std::string> row;
  // Each column of the first row is read in the server's text form, so the booleans below arrive
  // as "t" or "f".
  for (int c = 0; c < rows.columns(); ++c) row.emplace_back(rows.Text(0, c));
  return row;
}

// "value is unchanged" as the server compares values of the column's type: equality where the
// type has its own "=", else the text forms of both after the type's input.
std::string UnchangedExpr(const db::TableColumn& column, const dml::Arg& original, int param) {
  const std::string name = dml::QuoteIdent(column.name);
  // A null original uses no parameter, which is why ConcurrencyWarnings advances the parameter
  // number only for non-null originals.
  if (!original) return name + " IS NULL";
  // For column price of base type numeric with equality and param 3: "price" IS NOT DISTINCT FROM
  // $3::numeric.
  if (column.has_equality) return fmt::format("{} IS NOT DISTINCT FROM ${}::{}", name, param, column.base_type);
  // Without equality both sides become text, the parameter first cast to the column's type so its
  // text matches the form the server stores.
  return fmt::format("{}::text IS NOT DISTINCT FROM (${}::{})::text", name, param, column.base_type);
}

}  // namespace

Status CheckRequest(const ApplyRequest& request, const std::vector<db::TableColumn>& columns,
                    const models::RowIdentity& identity) {
  const std::string table = dml::Qualify(request.schema, request.table);
  auto require = [&](const std::string& name) -> Status {
    if (Find(columns, name) == nullptr) return Fail("column {} no longer exists in {} — reload the table", Quote(name), table);
    return {};
  };
  // A table that is not editable, or has no identity columns, counts as an empty identity, so any
  // staged edit or delete that names identity columns is refused.
  const std::vector<std::string> current = identity.editable ? identity.columns.value_or(std::vector<std::string>{})
                                                             : std::vector<std::string>{};
  auto same_identity = [&](const std::vector<std::string>& staged) -> Status {
    if (staged == current) return {};
    return Fail("the row identity of {} is now {}, the staged rows use {} — reload the table", table, Names(current),
                Names(staged));
  };
  // Deletes are checked first, then each edit's identity and columns, then inserts; the first
  // failure is returned.
  for (const auto& del : request.deletes) {
    if (auto ok = same_identity(del.identity_columns); !ok) return ok;
  }
  for (const auto& edit : request.edits) {
    if (auto ok = same_identity(edit.identity_columns); !ok) return ok;
    for (const auto& change : edit.changes) {
      if (auto ok = require(change.column); !ok) return ok;
    }
  }
  // Inserts are checked only for column names, since they need no identity.
  for (const auto& insert : request.inserts) {
    for (const auto& col : insert.columns) {
      if (auto ok = require(col.column); !ok) return ok;
    }
  }
  return {};
}

std::vector<std::string> ConcurrencyWarnings(pg::PooledConn& conn, pg::Deadline deadline, const ApplyRequest& request,
                                             const std::vector<db::TableColumn>& columns) {
  std::vector<std::string> warnings;
  for (const auto& edit : request.edits) {
    const std::string label = dml::IdentityLabel(edit.identity_columns, edit.identity);
    // next starts after one parameter per identity value that BindArg turns into a value, e.g. 3
    // for two non-null identity values; originals appended after the query's own args take the
    // numbers that follow.
    int next = 1;
    for (const auto& value : edit.identity) next += dml::BindArg(value) ? 1 : 0;
    std::vector<std::string> exprs;
    std::vector<dml::Arg> originals;
    for (const auto& change : edit.changes) {
      const db::TableColumn* column = Find(columns, change.column);
      // A column that is gone ends the loop early, and the size check below then skips this edit
      // without a warning.
      if (column == nullptr) break;
      dml::Arg original = dml::BindArg(change.original);
      exprs.push_back(UnchangedExpr(*column, original, next));
      if (original) {
        originals.push_back(std::move(original));
        ++next;
      }
    }
    if (exprs.size() != edit.changes.size()) continue;
    dml::Query query = dml::BuildSelectExprsByIdentity(request.schema, request.table, exprs, edit.identity_columns,
                                                      edit.identity);
    query.args.insert(query.args.end(), originals.begin(), originals.end());
    auto row = ReadRow(conn, deadline, query);
    // A failed read skips this edit with neither warning nor error.
    if (!row) continue;
    // No row matched the identity the edit was staged with.
    if (!*row) {
      warnings.push_back(fmt::format("Row {} no longer exists.", label));
      continue;
    }
    // Result column i answers change i; any value but "t" marks that cell as changed.
    for (std::size_t i = 0; i < edit.changes.size(); ++i) {
      if ((**row)[i] != "t") {
        warnings.push_back(fmt::format("Column {} of row {} changed since it was loaded.", Quote(edit.changes[i].column), label));
      }
    }
  }
  // A delete is checked only for existence, selecting its identity columns; a failed read adds no
  // warning.
  for (const auto& del : request.deletes) {
    dml::Query query = dml::BuildSelectByIdentity(request.schema, request.table, del.identity_columns,
                                                  del.identity_columns, del.identity);
    auto row = ReadRow(conn, deadline, query);
    if (row && !*row) {
      warnings.push_back(fmt::format("Row {} (staged for deletion) no longer exists.",
                                     dml::IdentityLabel(del.identity_columns, del.identity)));
    }
  }
  return warnings;
}

}  // namespace quorvel::services
