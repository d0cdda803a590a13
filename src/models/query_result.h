// The records of query results as the page receives them: QueryResult with its columns, the
// server error of a failed statement (QueryError), and the editing facts of table columns
// (ColumnMeta, RowIdentity). Keys are exact; the "left out when" rules are in each to_json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvel::models {

struct QueryColumn {
  std::string name;       // as the server's row description gives it
  std::string data_type;  // the type-name table's name, or "oid:<type id>"

  bool operator==(const QueryColumn&) const = default;
};
void to_json(Json& j, const QueryColumn& column);

// One row: a JSON array of cell values in column order.
using Row = Json;

// The rows of one statement of a script that returned a row description (a SELECT, SHOW,
// EXPLAIN, ... RETURNING).
struct ResultSet {
  std::vector<QueryColumn> columns;
  std::optional<std::vector<Row>> rows;  // collected runs only; left out when null
  std::int64_t row_count = 0;
  bool truncated = false;  // the row limit cut it short; left out when false
  std::string command_tag;
};
void to_json(Json& j, const ResultSet& set);

// A notice or warning the server sent during a run ("WARNING", "there is no transaction in
// progress").
struct Notice {
  std::string severity;
  std::string code;  // SQLSTATE
  std::string message;
  std::string detail;  // left out when empty
  std::string hint;    // left out when empty
};
void to_json(Json& j, const Notice& notice);

// The transaction state of a tab's session after a run: "idle", "inTransaction" (a transaction
// block is open) or "failed" (the open transaction failed; only ROLLBACK helps).
inline constexpr char kTransactionIdle[] = "idle";
inline constexpr char kTransactionOpen[] = "inTransaction";
inline constexpr char kTransactionFailed[] = "failed";

// The outcome of one text, which may hold several statements. The top-level columns, rows,
// row_count and truncated describe the last statement that returned rows (row_count: the last
// statement's count when none did); `results` lists every such statement.
struct QueryResult {
  std::optional<std::vector<QueryColumn>> columns;  // null when no statement returned rows
  std::optional<std::vector<Row>> rows;             // null then, and for a streamed result
  std::int64_t row_count = 0;
  std::int64_t execution_time_ms = 0;
  bool is_select = false;  // some statement returned rows
  bool streamed = false;   // left out when false
  bool truncated = false;  // left out when false
  // One per statement that returned rows, in order; left out when empty. On a collected run
  // the last one's rows are the top-level `rows` and it carries none itself.
  std::vector<ResultSet> results;
  std::int64_t statement_count = 0;
  std::string command_tag;       // of the last statement
  std::vector<Notice> notices;   // left out when empty
  std::string transaction_state; // a tab session's state after the run; left out when empty
};
void to_json(Json& j, const QueryResult& result);

// A statement error the server reported. Its plain text is `message` alone.
struct QueryError {
  std::string code;  // SQLSTATE
  std::string message;
  std::string detail;    // left out when empty
  std::string hint;      // left out when empty
  std::int32_t position = 0;  // 1-based; left out when 0
  std::string severity;  // left out when empty

  // An Error whose text is `message` and whose payload is this record.
  Error ToError() const;
  // The record carried as the payload of `error` (or of the nearest error it wraps), if any.
  static std::optional<QueryError> From(const Error& error);
};
void to_json(Json& j, const QueryError& error);

// The text of a failed statement as history entries and row messages show it: "<code>: <message>"
// for a server error ("<message>" when it has no code), any other error's own text.
std::string StatementErrorText(const Error& error);

struct ColumnMeta {
  std::string name;
  bool not_null = false;
  bool has_default = false;
  bool multi_dim_array = false;
};
void to_json(Json& j, const ColumnMeta& meta);

struct RowIdentity {
  std::string strategy;                             // "pk", "unique", "ctid" or "none"
  std::optional<std::vector<std::string>> columns;  // null for "none"
  bool editable = false;
  std::string reason;  // left out when empty
};
void to_json(Json& j, const RowIdentity& identity);

}  // namespace quorvel::models
