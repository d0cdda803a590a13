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

// Runs the listing `sql` of one operation and turns every row into a record with
// `scan(rows, row)` → Result<T>. Errors: "not connected to database", "<query_prefix>: <cause>",
// "<scan_prefix>: <cause>".
template <typename T, typename Scan>
Result<std::vector<T>> ReadList(const std::shared_ptr<pg::Pool>& pool,
                                std::chrono::milliseconds timeout, std::string_view sql,
                                const std::vector<std::string>& params,
                                std::string_view query_prefix, std::string_view scan_prefix,
                                Scan&& scan) {
  auto op = Operation::Start(pool, timeout);
  if (!op) return Fail(op.error());
  auto rows = op->Query(sql, params);
  if (!rows) return WrapFail(query_prefix, rows.error());
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(rows->size()));
  for (int row = 0; row < rows->size(); ++row) {
    Result<T> record = scan(*rows, row);
    if (!record) return WrapFail(scan_prefix, record.error());
    out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace quorvel::schema::detail
