// Quoting of names and values in SQL text that the program generates.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::sql {

// `name` in double quotes with every inner double quote doubled, whatever its letters:
// QuoteIdent("a\"b") is "a""b".
std::string QuoteIdent(std::string_view name);

// QuoteIdent(schema) + "." + QuoteIdent(name).
std::string QuoteQualified(std::string_view schema, std::string_view name);

// `text` in single quotes with every inner single quote doubled: QuoteLiteral("it's") is
// 'it''s'. Meant for servers with standard_conforming_strings on (the default), where a
// backslash has no special meaning inside such a literal.
std::string QuoteLiteral(std::string_view text);

}  // namespace quorvel::sql
