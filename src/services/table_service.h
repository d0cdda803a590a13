// TableService: one page of a table's rows with everything the editor needs to write them back
// (the row identity, each row's identity values as text, the columns' editing facts). Nothing
// is cached: every page resolves the identity and the columns afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "core/error.h"
#include "core/json.h"
#include "db/registry.h"
#include "models/query_result.h"

namespace quorvel::services {

inline constexpr int kDefaultPageSize = 100;
inline constexpr int kMaxPageSize = 1000;

struct TableDataResult {
  std::vector<models::QueryColumn> columns;  // without the identity columns
  std::optional<std::vector<Json>> rows;     // null for an empty page
  std::int64_t page = 1;
  std::int64_t page_size = kDefaultPageSize;
  std::int64_t total_estimated_rows = 0;
  std::int64_t row_count = 0;
  std::int64_t execution_time_ms = 0;
  models::RowIdentity identity;
  std::vector<std::vector<std::string>> row_identities;  // left out when empty
  std::vector<models::ColumnMeta> columns_meta;          // left out when empty
};
void to_json(Json& j, const TableDataResult& result);

// The provider must outlive the service; every method is safe from any number of threads.
class TableService {
 public:
  explicit TableService(db::ActiveConnProvider* provider) : provider_(provider) {}

  // Page `page` (below 1: 1) of `page_size` rows (below 1: 100; above 1000: 1000) of
  // schema.table on the open connection `conn_id` (empty: the active one), ordered by the
  // identity columns when the table is editable. json, jsonb and bytea cells come as the
  // server's text (a document's text as stored, bytea as \x and hex digits) under their own
  // dataType. The estimate, the identity and the column facts degrade instead of failing
  // (0; "none" with "Could not resolve a row identity for editing."; no columnsMeta).
  // Errors: "schema name is required", "table name is required", "not connected to a
  // database" (no provider), the registry's, "query table data: ...", "scan row: ...". One
  // 30-second deadline covers the call.
  Result<TableDataResult> GetTableData(std::string schema, std::string table, std::int64_t page,
                                       std::int64_t page_size, std::string conn_id);

  // Binds GetTableData under "TableService".
  void Register(bridge::Registry& registry);

 private:
  db::ActiveConnProvider* const provider_;
};

}  // namespace quorvel::services
