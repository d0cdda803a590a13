/*
 * Turns staged edits, inserts and deletes into parameterized statements with matching readable
 * previews. Each builder writes the SQL and its preview side by side from the same values, with
 * BindArg giving the parameter and LitPreview the preview literal. BuildWhere is shared by UPDATE,
 * DELETE and the identity SELECTs, and it continues the parameter numbering the caller hands it.
 * BuildPlan first refuses rows staged for both an edit and deletion, then builds all statements in
 * a fixed order.
 */
#include "dml/planner.h"

#include <fmt/format.h>

#include "dml/values.h"

namespace quorvel::dml {
namespace {

// An empty list joins to an empty string.
std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> Quoted(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(QuoteIdent(name));
  return out;
}

// The same row: equal identity columns and equal bound identity values.
bool SameRow(const EditChange& edit, const DeleteChange& del) {
  // Identity values are compared as bound text, so the string "7" and the number 7 are the same
  // row, while the same values under a different column list, even a reordered one, are not.
  if (edit.identity_columns != del.identity_columns || edit.identity.size() != del.identity.size()) return false;
  for (std::size_t i = 0; i < edit.identity.size(); ++i) {
    if (BindArg(edit.identity[i]) != BindArg(del.identity[i])) return false;
  }
  return true;
}

}  // namespace

std::string IdentityLabel(const std::vector<std::string>& columns, const std::vector<Json>& values) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Columns drive the loop: a column without a value shows <nil>, and values past the last
    // column are left out; strings show unquoted, so ({"a","b"},{"x y"}) gives "(a=x y, b=<nil>)".
    parts.push_back(columns[i] + "=" + (i < values.size() ? PlainText(values[i]) : "<nil>"));
  }
  return "(" + Join(parts, ", ") + ")";
}

Status ValidIdentity(const std::vector<std::string>& columns, const std::vector<Json>& values) {
  // Checked before the counts, so no columns and no values reports the missing columns.
  if (columns.empty()) return Fail("row has no identity columns");
  if (columns.size() != values.size()) {
    return Fail("identity column/value mismatch ({} cols, {} vals)", columns.size(), values.size());
  }
  return {};
}

Where BuildWhere(const std::vector<std::string>& columns, const std::vector<Json>& values,
                 std::vector<Arg>& args, int& next) {
  std::vector<std::string> sql;
  std::vector<std::string> preview;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string name = QuoteIdent(columns[i]);
    // A default Json is null, so a column past the end of `values` binds as NULL and matches with
    // IS NULL.
    static const Json kMissing;
    const Json& value = i < values.size() ? values[i] : kMissing;
    Arg arg = BindArg(value);
    // A null takes no parameter, which keeps the numbers contiguous: values [null, 3] from next =
    // 1 give "a" IS NULL AND "b" = $1, one arg, and next ends at 2.
    if (!arg) {
      sql.push_back(name + " IS NULL");
      preview.push_back(name + " IS NULL");
      continue;
    }
    sql.push_back(fmt::format("{} = ${}", name, next++));
    preview.push_back(name + " = " + LitPreview(value));
    args.push_back(std::move(arg));
  }
  // With no columns both texts are empty; the update and delete builders validate first, so that
  // never reaches them.
  return {Join(sql, " AND "), Join(preview, " AND ")};
}

Statement BuildInsert(std::string_view schema, std::string_view table, const std::vector<InsertCol>& columns) {
  const std::string q = Qualify(schema, table);
  Statement st;
  st.kind = "insert";
  // No columns means a row of all defaults, with no parameters.
  if (columns.empty()) {
    st.sql = st.preview = "INSERT INTO " + q + " DEFAULT VALUES";
    return st;
  }
  std::vector<std::string> names, placeholders, literals;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    names.push_back(QuoteIdent(columns[i].column));
    // Numbered from $1 here because an insert has no WHERE; a null value is still sent as a NULL
    // parameter while its preview shows NULL.
    placeholders.push_back(fmt::format("${}", i + 1));
    literals.push_back(LitPreview(columns[i].value));
    st.args.push_back(BindArg(columns[i].value));
  }
  const std::string head = "INSERT INTO " + q + " (" + Join(names, ", ") + ") VALUES (";
  st.sql = head + Join(placeholders, ", ") + ")";
  st.preview = head + Join(literals, ", ") + ")";
  return st;
}

Result<Statement> BuildUpdate(std::string_view schema, std::string_view table, const std::vector<Json>& identity,
                              const std::vector<std::string>& identity_columns,
                              const std::vector<CellChange>& changes) {
  // Checked before the identity, so an empty change list reports this error even when the identity
  // is also invalid.
  if (changes.empty()) return Fail("update with no changed columns");
  if (auto valid = ValidIdentity(identity_columns, identity); !valid) return std::unexpected(valid.error());
  Statement st;
  st.kind = "update";
  std::vector<std::string> set_sql, set_preview;
  int next = 1;
  for (const auto& change : changes) {
    const std::string name = QuoteIdent(change.column);
    // SET parameters come first: with two changes they are $1 and $2, and `next` carries the WHERE
    // on from $3.
    set_sql.push_back(fmt::format("{} = ${}", name, next++));
    set_preview.push_back(name + " = " + LitPreview(change.value));
    st.args.push_back(BindArg(change.value));
  }
  const Where where = BuildWhere(identity_columns, identity, st.args, next);
  const std::string head = "UPDATE " + Qualify(schema, table) + " SET ";
  st.sql = head + Join(set_sql, ", ") + " WHERE " + where.sql;
  st.preview = head + Join(set_preview, ", ") + " WHERE " + where.preview;
  return st;
}

Result<Statement> BuildDelete(std::string_view schema, std::string_view table, const std::vector<Json>& identity,
                              const std::vector<std::string>& identity_columns) {
  if (auto valid = ValidIdentity(identity_columns, identity); !valid) return std::unexpected(valid.error());
  Statement st;
  st.kind = "delete";
  int next = 1;
  const Where where = BuildWhere(identity_columns, identity, st.args, next);
  const std::string head = "DELETE FROM " + Qualify(schema, table) + " WHERE ";
  st.sql = head + where.sql;
  st.preview = head + where.preview;
  return st;
}

Result<std::vector<Statement>> BuildPlan(std::string_view schema, std::string_view table,
                                         const std::vector<EditChange>& edits,
                                         const std::vector<InsertChange>& inserts,
                                         const std::vector<DeleteChange>& deletes) {
  // Every delete is compared with every edit before anything is built, so the conflict reported is
  // the first such delete in request order and no statement is planned.
  for (const auto& del : deletes) {
    for (const auto& edit : edits) {
      if (SameRow(edit, del)) {
        return Fail("row {} is staged both for an edit and for deletion — keep one of them",
                    IdentityLabel(del.identity_columns, del.identity));
      }
    }
  }
  std::vector<Statement> plan;
  plan.reserve(deletes.size() + edits.size() + inserts.size());
  // Deletes, then edits, then inserts, whatever order the caller passes them in.
  for (const auto& del : deletes) {
    auto st = BuildDelete(schema, table, del.identity, del.identity_columns);
    if (!st) return std::unexpected(st.error());
    plan.push_back(std::move(*st));
  }
  for (const auto& edit : edits) {
    auto st = BuildUpdate(schema, table, edit.identity, edit.identity_columns, edit.changes);
    if (!st) return std::unexpected(st.error());
    plan.push_back(std::move(*st));
  }
  // Inserts cannot fail, so they go in without a check.
  for (const auto& insert : inserts) plan.push_back(BuildInsert(schema, table, insert.columns));
  return plan;
}

Query BuildSelectByIdentity(std::string_view schema, std::string_view table, const std::vector<std::string>& columns,
                            const std::vector<std::string>& identity_columns, const std::vector<Json>& identity) {
  // Names are quoted here; the expression form takes them as written.
  return BuildSelectExprsByIdentity(schema, table, Quoted(columns), identity_columns, identity);
}

Query BuildSelectExprsByIdentity(std::string_view schema, std::string_view table,
                                 const std::vector<std::string>& exprs,
                                 const std::vector<std::string>& identity_columns,
                                 const std::vector<Json>& identity) {
  Query query;
  int next = 1;
  // Parameters start at $1 since the select list binds none.
  const Where where = BuildWhere(identity_columns, identity, query.args, next);
  query.sql = "SELECT " + Join(exprs, ", ") + " FROM " + Qualify(schema, table) + " WHERE " + where.sql;
  return query;
}

}  // namespace quorvel::dml
