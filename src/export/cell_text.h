// The text of one result cell in the forms the export formats write. A cell is a JSON value:
// null (NULL), a string (the server's text form of the value, written bare), a boolean, a number,
// an array (a PostgreSQL array when its column's type is an array type) or an object (a JSON
// document). A string in a "bool" column may be the server's "t" or "f".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvel::exports {

// The plain text of a cell for CSV and Markdown, nullopt for NULL. Booleans are "true" or
// "false", floats the shortest decimal text that reads back the same (never in exponent form),
// arrays in array columns PostgreSQL array literals, other arrays and objects compact JSON.
std::optional<std::string> CellText(const Json& cell, std::string_view data_type);

// The SQL literal of a cell: NULL; TRUE or FALSE; a number of a numeric column bare; anything
// else (NaN and the infinities included) its CellText in single quotes with quotes doubled.
// Backslashes stay as they are (standard-conforming strings).
std::string SqlLiteral(const Json& cell, std::string_view data_type);

// CellText of a string cell holding the server's text `text` (nullopt: a NULL cell), without a
// copy: the text itself, or "true" and "false" for a "bool" column's "t" and "f".
std::optional<std::string_view> ServerCellText(std::optional<std::string_view> text, std::string_view data_type);

// SqlLiteral of the same string cell.
std::string ServerSqlLiteral(std::optional<std::string_view> text, std::string_view data_type);

}  // namespace quorvel::exports
