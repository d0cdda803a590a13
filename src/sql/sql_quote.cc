/*
 * Wraps text in one quote character and doubles each occurrence of that character inside.
 * QuoteIdent uses double quotes, QuoteLiteral single quotes, and QuoteQualified joins two quoted
 * names with a dot.
 */
#include "sql/sql_quote.h"

namespace quorvel::sql {
namespace {

std::string Enclose(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (char c : text) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

}  // namespace

std::string QuoteIdent(std::string_view name) { return Enclose(name, '"'); }

std::string QuoteQualified(std::string_view schema, std::string_view name) {
  return QuoteIdent(schema) + "." + QuoteIdent(name);
}

std::string QuoteLiteral(std::string_view text) { return Enclose(text, '\''); }

}  // namespace quorvel::sql
