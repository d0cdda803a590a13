// The row changes the table data view stages, as the page sends them, and the statements they
// are planned into. A "value" is any JSON value; numbers keep every digit the page wrote when
// the call was read with ParseJsonExact (core/json.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quorvel::dml {

// A statement parameter: NULL, or text the server converts to the type it needs.
using Arg = std::optional<std::string>;

struct CellChange {
  std::string column;
  Json original;  // the cell when the page was loaded (only the concurrency check reads it)
  Json value;     // the new value; null writes NULL
};

// One updated row, addressed by its identity values (text, as the page got them) under the
// identity columns the page was given.
struct EditChange {
  std::vector<Json> identity;
  std::vector<std::string> identity_columns;
  std::vector<CellChange> changes;
};

struct InsertCol {
  std::string column;
  Json value;  // null inserts NULL
};

// One new row; columns not listed take their defaults.
struct InsertChange {
  std::vector<InsertCol> columns;
};

struct DeleteChange {
  std::vector<Json> identity;
  std::vector<std::string> identity_columns;
};

// Strict readers (core/json_fields.h): a key of the wrong type throws Json::type_error naming
// it; absent keys and null leave the default.
void from_json(const Json& j, CellChange& change);
void from_json(const Json& j, EditChange& change);
void from_json(const Json& j, InsertCol& col);
void from_json(const Json& j, InsertChange& change);
void from_json(const Json& j, DeleteChange& change);

// One planned statement. Only kind, preview and expectedRows are sent to the page.
struct Statement {
  std::string kind;  // "insert", "update" or "delete"
  std::string sql;   // with numbered parameters $1, $2, ...
  std::vector<Arg> args;
  std::string preview;  // the statement with each parameter written as its literal
  std::int64_t expected_rows = 1;
};
void to_json(Json& j, const Statement& statement);

}  // namespace quorvel::dml
