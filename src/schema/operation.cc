#include "schema/operation.h"

#include "schema/reader.h"

namespace quorvel::schema::detail {

Result<Operation> Operation::Start(const std::shared_ptr<db::Pool>& pool,
                                   std::chrono::milliseconds timeout) {
  if (pool == nullptr) return Fail(NotConnectedError());
  return Operation(pool, db::DeadlineIn(timeout));
}

Result<db::Rows> Operation::Query(std::string_view sql,
                                  const std::vector<std::string>& params) const {
  auto result = pool_->ExecParams(sql, params, deadline_);
  if (!result) return Fail(result.error());
  return db::Rows(std::move(*result));
}

Result<db::Rows> Operation::QueryRow(std::string_view sql,
                                     const std::vector<std::string>& params) const {
  auto rows = Query(sql, params);
  if (rows && rows->size() == 0) return Fail(Error(kNoRowsMessage, Error::Code::kNotFound));
  return rows;
}

}  // namespace quorvel::schema::detail
