// What every introspector operation shares: its own deadline, its queries with bound names,
// and the user-schema filter.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"
#include "db/rows.h"

namespace quorvel::schema::detail {

// Keeps the server's own schemas out; applies to the schema alias "n".
inline constexpr std::string_view kUserSchemaFilter =
    "n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast') "
    "AND n.nspname NOT LIKE 'pg_temp_%' AND n.nspname NOT LIKE 'pg_toast_temp_%'";

// The text of one value ("" for NULL).
inline std::string Str(const db::Rows& rows, int row, int column) {
  return std::string(rows.Text(row, column));
}

// One operation: its pool and a deadline that starts now and that no caller can end early.
class Operation {
 public:
  // "not connected to database" when `pool` is null.
  static Result<Operation> Start(const std::shared_ptr<db::Pool>& pool,
                                 std::chrono::milliseconds timeout);

  // Runs one statement with `params` bound to $1, $2, ... on a pooled connection; the rows, or
  // the server's, the pool's or the deadline's error (unwrapped).
  Result<db::Rows> Query(std::string_view sql, const std::vector<std::string>& params = {}) const;

  // Query, then requires at least one row (the cause kNoRowsMessage, code kNotFound).
  Result<db::Rows> QueryRow(std::string_view sql, const std::vector<std::string>& params) const;

 private:
  Operation(std::shared_ptr<db::Pool> pool, db::Deadline deadline)
      : pool_(std::move(pool)), deadline_(deadline) {}

  std::shared_ptr<db::Pool> pool_;
  db::Deadline deadline_;
};

// Runs the listing `sql` of one operation and turns every row into a record with
// `scan(rows, row)` → Result<T>. Errors: "not connected to database", "<query_prefix>: <cause>",
// "<scan_prefix>: <cause>".
template <typename T, typename Scan>
Result<std::vector<T>> ReadList(const std::shared_ptr<db::Pool>& pool,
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
