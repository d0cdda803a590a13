// Result cells in their JSON form, and the names of result column types.
//
// Cells arrive in PostgreSQL's text output (DateStyle ISO is ensured by the executor); each
// becomes the JSON value docs/query-values.md lists: NULL null, booleans, exact integers,
// floats as numbers (NaN and infinities as strings), numeric as a string with every digit,
// bytea as standard Base64, json/jsonb as the document, date and time stamps as RFC 3339,
// arrays of those as JSON arrays, everything else as the server's text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvel::pg {

// A type's object id, as libpq reports a result column's type.
using Oid = unsigned int;

// One row as the server wrote it: each cell's text (nullopt: NULL), valid during the call that
// hands it over.
using CellTexts = std::span<const std::optional<std::string_view>>;

// The column type name of the built-in type `type` ("int4", "text[]", ...), or "oid:<type>"
// for any type not in the table (user types, enums, other built-ins).
std::string DataTypeName(Oid type);

// The JSON value of one non-NULL cell of type `type` given in text format.
Json DecodeCell(Oid type, std::string_view text);

// Appends the JSON text of the same cell to `out`: exactly CompactJson(DecodeCell(type, text)),
// without a document in between (but for a json or jsonb cell with an object whose keys are out
// of the document's order or repeat).
void AppendCellJson(std::string& out, Oid type, std::string_view text);

}  // namespace quorvel::pg
