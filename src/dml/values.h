// Names and values as the planned statements write them.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "dml/change.h"

namespace quorvel::dml {

// `name` in double quotes, every double quote inside doubled and every NUL removed.
std::string QuoteIdent(std::string_view name);

// QuoteIdent(schema) + "." + QuoteIdent(table).
std::string Qualify(std::string_view schema, std::string_view table);

// The parameter a value is sent as: NULL for null; "true"/"false"; a number in plain decimal
// text (never an exponent: 1e21 is 1 and 21 zeros; a double in its shortest round-trip digits);
// a number ParseJsonExact kept as text digit for digit; a string as it is; an array or object
// as its compact JSON text (exact numbers inside written as their text).
Arg BindArg(const Json& value);

// NULL when BindArg gives NULL, else the parameter text as a single-quoted literal (quotes
// doubled): 5 previews as '5'.
std::string LitPreview(const Json& value);

// The plain text of a value in messages: a string unchanged, null as "<nil>", anything else as
// BindArg writes it.
std::string PlainText(const Json& value);

}  // namespace quorvel::dml
