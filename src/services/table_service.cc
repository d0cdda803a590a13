/*
 * Reads one page of a table for the data editor on a pooled connection, under one deadline.
 * GetTableData first gathers an approximate row count, the row identity and the column list, then
 * builds one SELECT whose leading columns are the identity columns as text, followed by either
 * every column or an explicit column list when some columns must be read as text. The leading
 * identity values go to row_identities, the rest become columns and decoded rows, and each
 * returned column is then matched by name to its editing metadata. to_json fixes the field names
 * the page reads.
 */
#include "services/table_service.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "db/identity.h"
#include "dml/values.h"
#include "pg/cell_value.h"
#include "pg/rows.h"

namespace quorvel::services {
namespace {

using dml::QuoteIdent;

// Shared by the connection acquire, the estimate, the identity and column lookups and the page
// query.
constexpr auto kPageDeadline = std::chrono::seconds(30);

// reltuples is the planner's estimate, which PostgreSQL reports as -1 for a table never analysed;
// GREATEST turns that into 0.
constexpr char kEstimateSql[] =
    "SELECT GREATEST(c.reltuples::bigint, 0) FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2";

// These names are written into the SQL unquoted; any other identity column goes through
// QuoteIdent.
bool IsSystemColumn(std::string_view name) { return name == "ctid" || name == "xmin" || name == "tableoid"; }

// Columns read as the server's text: their binary or decoded forms would not come back exact.
bool ReadAsText(std::string_view type) { return type == "json" || type == "jsonb" || type == "bytea"; }

// Comma-separated; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Any failure, an empty result or a null value gives 0 instead of an error.
std::int64_t Estimate(pg::PooledConn& conn, pg::Deadline deadline, const std::string& schema,
                      const std::string& table) {
  auto result = conn.ExecParams(kEstimateSql, {schema, table}, deadline);
  if (!result) return 0;
  pg::Rows rows(std::move(*result));
  if (rows.size() == 0) return 0;
  return rows.Int(0, 0).value_or(0);
}

}  // namespace

void to_json(Json& j, const TableDataResult& result) {
  j = Json::object();
  j["columns"] = result.columns;
  // A missing rows vector is written as JSON null, which is how an empty page reaches the page.
  j["rows"] = result.rows ? Json(*result.rows) : Json(nullptr);
  j["page"] = result.page;
  j["pageSize"] = result.page_size;
  j["totalEstimatedRows"] = result.total_estimated_rows;
  j["rowCount"] = result.row_count;
  j["executionTimeMs"] = result.execution_time_ms;
  j["identity"] = result.identity;
  // Both optional arrays are left out entirely when empty rather than sent as [].
  if (!result.row_identities.empty()) j["rowIdentities"] = result.row_identities;
  if (!result.columns_meta.empty()) j["columnsMeta"] = result.columns_meta;
}

Result<TableDataResult> TableService::GetTableData(std::string schema, std::string table, std::int64_t page,
                                                   std::int64_t page_size, std::string conn_id) {
  if (schema.empty()) return Fail("schema name is required");
  if (table.empty()) return Fail("table name is required");
  // Unlike the schema service, a null provider is reported with an explicit kNotConnected code.
  if (provider_ == nullptr) return Fail(Error("not connected to a database", Error::Code::kNotConnected));
  auto pool = provider_->PoolFor(conn_id);
  if (!pool) return std::unexpected(pool.error());
  // Timing starts before the acquire, so executionTimeMs includes waiting for a connection and the
  // metadata queries.
  const auto started = std::chrono::steady_clock::now();
  const pg::Deadline deadline = pg::DeadlineIn(kPageDeadline);
  auto conn = (*pool)->Acquire(deadline);
  if (!conn) return std::unexpected(conn.error());

  TableDataResult out;
  out.total_estimated_rows = Estimate(*conn, deadline, schema, table);
  auto identity = db::ResolveRowIdentity(*conn, deadline, schema, table);
  // A failed resolution is not an error: its message is dropped and this non-editable "none"
  // identity is used instead.
  out.identity = identity ? std::move(*identity)
                          : models::RowIdentity{"none", std::nullopt, false,
                                                "Could not resolve a row identity for editing."};
  const std::string q = dml::Qualify(schema, table);
  std::vector<std::string> projection;
  std::vector<std::string> order;
  // Identity columns are selected only for an editable identity with a column list; otherwise n is
  // 0 and no row identities are produced.
  if (out.identity.editable && out.identity.columns) {
    for (const auto& column : *out.identity.columns) {
      const bool system = IsSystemColumn(column);
      projection.push_back((system ? column : QuoteIdent(column)) + "::text");
      // xmin is selected but never ordered by; for identity columns {ctid, xmin} the projection is
      // "ctid::text, xmin::text" and the order is just q.ctid.
      if (column != "xmin") order.push_back(q + "." + (system ? column : QuoteIdent(column)));
    }
  }
  // n is how many leading result columns are identity values; every later loop starts at n to skip
  // them.
  const int n = static_cast<int>(projection.size());

  auto columns = db::FetchColumns(*conn, deadline, schema, table);
  std::vector<std::string> data;
  bool any_text = false;
  if (columns) {
    for (const auto& column : *columns) {
      const bool text = ReadAsText(column.type);
      any_text = any_text || text;
      data.push_back(QuoteIdent(column.name) + (text ? "::text" : ""));
    }
  }
  std::vector<std::string> select = projection;
  // With no json, jsonb or bytea column, SELECT * is used; a failed FetchColumns also leaves
  // any_text false, so the page still loads.
  if (any_text) {
    select.insert(select.end(), data.begin(), data.end());
  } else {
    select.push_back("*");
  }
  // For example, 0 gives 100, 5000 gives 1000 and 50 stays 50.
  out.page_size = page_size < 1 ? kDefaultPageSize : std::min<std::int64_t>(page_size, kMaxPageSize);
  // A page beyond any table's end (its offset kept within 64 bits) is an empty page.
  out.page = std::clamp<std::int64_t>(page, 1, std::numeric_limits<std::int64_t>::max() / out.page_size);
  const std::string sql = fmt::format("SELECT {} FROM {}{} LIMIT $1 OFFSET $2", Join(select), q,
                                      order.empty() ? "" : " ORDER BY " + Join(order));
  // LIMIT and OFFSET are sent as text parameters rather than formatted into the SQL.
  auto result = conn->ExecParams(sql, {std::to_string(out.page_size), std::to_string((out.page - 1) * out.page_size)},
                                 deadline);
  if (!result) return WrapFail("query table data", result.error());
  pg::Rows rows(std::move(*result));

  for (int c = n; c < rows.columns(); ++c) {
    models::QueryColumn column{std::string(rows.Name(c)), pg::DataTypeName(rows.Type(c))};
    // c - n indexes the fetched columns only because, when any_text is set, the select list after
    // the identity columns is exactly those columns in that order.
    if (any_text && columns && ReadAsText((*columns)[static_cast<std::size_t>(c - n)].type)) {
      // After the ::text cast the result column reports text, so the table's declared type name
      // replaces it.
      column.data_type = (*columns)[static_cast<std::size_t>(c - n)].type;
    }
    out.columns.push_back(std::move(column));
  }
  // rows stays absent for zero rows, which to_json writes as null.
  if (rows.size() > 0) out.rows.emplace();
  for (int r = 0; r < rows.size(); ++r) {
    Json row = Json::array();
    for (int c = n; c < rows.columns(); ++c) {
      // SQL NULL becomes JSON null; any other cell is decoded by its result type from its text
      // form.
      row.push_back(rows.IsNull(r, c) ? Json(nullptr) : pg::DecodeCell(rows.Type(c), rows.Text(r, c)));
    }
    out.rows->push_back(std::move(row));
    if (n > 0) {
      std::vector<std::string> values;
      // Identity values stay raw text, one vector per row, in the same order as the identity
      // columns.
      for (int c = 0; c < n; ++c) values.emplace_back(rows.Text(r, c));
      out.row_identities.push_back(std::move(values));
    }
  }
  out.row_count = rows.size();

  if (columns) {
    for (const auto& column : out.columns) {
      models::ColumnMeta meta{column.name, false, false, false};
      for (const auto& table_column : *columns) {
        // The last name match wins; a column with no match keeps the all-false meta.
        if (table_column.name == column.name) meta = table_column.meta;
      }
      out.columns_meta.push_back(std::move(meta));
    }
  }
  out.execution_time_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  return out;
}

void TableService::Register(bridge::Registry& registry) {
  registry.Bind("TableService", "GetTableData", this, &TableService::GetTableData);
}

}  // namespace quorvel::services
