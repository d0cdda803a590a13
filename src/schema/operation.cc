/*
 * Supplies the shared query layer. Operation::Start refuses a null pool and fixes one deadline,
 * and every later Query of that operation runs against it, so the steps of a multi-query read
 * share one time budget. QueryRow turns an empty result into a not-found error. RowReader looks up
 * each column by name. On a missing column or a value Rows cannot convert, it keeps the first
 * error and returns an empty value, which ReadRows and ReadRow check once per record through
 * Checked.
 */
#include "schema/operation.h"

#include <fmt/format.h>

#include "schema/reader.h"

namespace quorvel::schema::detail {

Result<Operation> Operation::Start(const std::shared_ptr<pg::Pool>& pool,
                                   std::chrono::milliseconds timeout) {
  if (pool == nullptr) return Fail(NotConnectedError());
  return Operation(pool, pg::DeadlineIn(timeout));
}

Result<pg::Rows> Operation::Query(std::string_view sql,
                                  const std::vector<std::string>& params) const {
  auto result = pool_->ExecParams(sql, params, deadline_);
  if (!result) return Fail(result.error());
  return pg::Rows(std::move(*result));
}

Result<pg::Rows> Operation::QueryRow(std::string_view sql,
                                     const std::vector<std::string>& params) const {
  auto rows = Query(sql, params);
  // A failed query passes through unchanged; only a successful empty result becomes kNotFound.
  if (rows && rows->size() == 0) return Fail(Error(kNoRowsMessage, Error::Code::kNotFound));
  return rows;
}

int RowReader::Index(std::string_view column) {
  int at = rows_.Column(column);
  // Only the first failure is kept, so Checked reports the earliest one; later reads still return
  // empty values.
  if (at < 0 && !error_) error_ = Error(fmt::format("no column {}", column));
  return at;
}

std::string RowReader::Text(std::string_view column) {
  int at = Index(column);
  return at < 0 ? std::string() : std::string(rows_.Text(row_, at));
}

std::optional<std::string> RowReader::Nullable(std::string_view column) {
  int at = Index(column);
  if (at < 0 || rows_.IsNull(row_, at)) return std::nullopt;
  return std::string(rows_.Text(row_, at));
}

std::int64_t RowReader::Int(std::string_view column) {
  int at = Index(column);
  if (at < 0) return 0;
  auto value = rows_.Int(row_, at);
  if (!value && !error_) error_ = value.error();
  return value.value_or(0);
}

bool RowReader::Bool(std::string_view column) {
  int at = Index(column);
  if (at < 0) return false;
  auto value = rows_.Bool(row_, at);
  if (!value && !error_) error_ = value.error();
  return value.value_or(false);
}

Status RowReader::Checked() const {
  if (error_) return Fail(*error_);
  return {};
}

}  // namespace quorvel::schema::detail
