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

struct QueryResult {
  std::optional<std::vector<QueryColumn>> columns;  // null for a command
  std::optional<std::vector<Row>> rows;             // null for a command and a streamed result
  std::int64_t row_count = 0;
  std::int64_t execution_time_ms = 0;
  bool is_select = false;
  bool streamed = false;   // left out when false
  bool truncated = false;  // left out when false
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
