// What every introspector operation shares: its own deadline, its queries with bound names,
// and the user-schema filter.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "pg/pool.h"
#include "pg/rows.h"

namespace quorvel::schema::detail {

// Keeps the server's own schemas out; applies to the schema alias "n".
inline constexpr std::string_view kUserSchemaFilter =
    "n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast') "
    "AND n.nspname NOT LIKE 'pg_temp_%' AND n.nspname NOT LIKE 'pg_toast_temp_%'";

// The text of one value ("" for NULL).
inline std::string Str(const pg::Rows& rows, int row, int column) {
  return std::string(rows.Text(row, column));
}

// One row of a result, read by column name (as the query's select list names it). A column
// the result lacks or a value of the wrong form is remembered as the first error and read as
// empty, so that a record is read in a straight line and checked once, with `Checked()`.
class RowReader {
 public:
  RowReader(const pg::Rows& rows, int row) : rows_(rows), row_(row) {}

  std::string Text(std::string_view column);
  // The text, or nullopt for NULL.
  std::optional<std::string> Nullable(std::string_view column);
  std::int64_t Int(std::string_view column);
  bool Bool(std::string_view column);
  // The first error of the reads so far: "no column <name>", or Rows' own ("column <n>: ...").
  Status Checked() const;

 private:
  int Index(std::string_view column);

  const pg::Rows& rows_;
  int row_;
  std::optional<Error> error_;
};

// One operation: its pool and a deadline that starts now and that no caller can end early.
class Operation {
 public:
  // "not connected to database" when `pool` is null.
  static Result<Operation> Start(const std::shared_ptr<pg::Pool>& pool,
                                 std::chrono::milliseconds timeout);

  // Runs one statement with `params` bound to $1, $2, ... on a pooled connection; the rows, or
  // the server's, the pool's or the deadline's error (unwrapped).
  Result<pg::Rows> Query(std::string_view sql, const std::vector<std::string>& params = {}) const;

  // Query, then requires at least one row (the cause kNoRowsMessage, code kNotFound).
  Result<pg::Rows> QueryRow(std::string_view sql, const std::vector<std::string>& params) const;

 private:
  Operation(std::shared_ptr<pg::Pool> pool, pg::Deadline deadline)
      : pool_(std::move(pool)), deadline_(deadline) {}

  std::shared_ptr<pg::Pool> pool_;
  pg::Deadline deadline_;
};

// `error` behind "<prefix>: ", or as it is when `prefix` is empty.
inline Error Prefixed(std::string_view prefix, Error error) {
  return prefix.empty() ? std::move(error) : WrapFail(prefix, std::move(error)).error();
}

// Runs `sql` in `op` and reads every row into a record with `read(row)`, a RowReader → T.
// Errors: the query's, behind `query_prefix`; the first failed read, behind `read_prefix`
// (each prefix left out when empty).
template <typename T, typename Read>
Result<std::vector<T>> ReadRows(const Operation& op, std::string_view sql,
                                const std::vector<std::string>& params, Read&& read,
                                std::string_view query_prefix = "",
                                std::string_view read_prefix = "") {
  auto rows = op.Query(sql, params);
  if (!rows) return Fail(Prefixed(query_prefix, rows.error()));
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(rows->size()));
  for (int i = 0; i < rows->size(); ++i) {
    RowReader row(*rows, i);
    T record = read(row);
    if (auto ok = row.Checked(); !ok) return Fail(Prefixed(read_prefix, ok.error()));
    out.push_back(std::move(record));
  }
  return out;
}

// Runs `sql` in `op`, which must give at least one row, and reads the first into a record with
// `read(row)`. Errors: the query's (no row: the cause kNoRowsMessage, code not-found) or the
// read's, behind `prefix` when it is not empty.
template <typename T, typename Read>
Result<T> ReadRow(const Operation& op, std::string_view sql,
                  const std::vector<std::string>& params, Read&& read,
                  std::string_view prefix = "") {
  auto rows = op.QueryRow(sql, params);
  if (!rows) return Fail(Prefixed(prefix, rows.error()));
  RowReader row(*rows, 0);
  T record = read(row);
  if (auto ok = row.Checked(); !ok) return Fail(Prefixed(prefix, ok.error()));
  return record;
}

// One operation that runs the listing `sql` and reads its rows with `read` (see ReadRows).
// Errors: "not connected to database", "<query_prefix>: <cause>", "<read_prefix>: <cause>".
template <typename T, typename Read>
Result<std::vector<T>> ReadList(const std::shared_ptr<pg::Pool>& pool,
                                std::chrono::milliseconds timeout, std::string_view sql,
                                const std::vector<std::string>& params,
                                std::string_view query_prefix, std::string_view read_prefix,
                                Read&& read) {
  auto op = Operation::Start(pool, timeout);
  if (!op) return Fail(op.error());
  return ReadRows<T>(*op, sql, params, std::forward<Read>(read), query_prefix, read_prefix);
}

}  // namespace quorvel::schema::detail
