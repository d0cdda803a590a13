/*
 * Checks both quoting functions against a table of inputs with their expected quoted forms. Only
 * the matching quote character is doubled; the other quote, backslashes, spaces, case and
 * multibyte UTF-8 pass through unchanged.
 */
#include "sql/sql_quote.h"

#include <gtest/gtest.h>

namespace quorvel::sql {
namespace {

struct QuoteCase {
  const char* in;
  const char* ident;
  const char* literal;
};

TEST(SqlQuote, DoublesTheQuoteCharacterAndNothingElse) {
  const QuoteCase cases[] = {
      {"plain", "\"plain\"", "'plain'"},
      {"", "\"\"", "''"},
      {"Mixed Case", "\"Mixed Case\"", "'Mixed Case'"},
      {"a\"b", "\"a\"\"b\"", "'a\"b'"},
      {"it's", "\"it's\"", "'it''s'"},
      {"\"''\"", "\"\"\"''\"\"\"", "'\"''''\"'"},
      {"back\\slash", "\"back\\slash\"", "'back\\slash'"},
      {"größe", "\"größe\"", "'größe'"},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(QuoteIdent(c.in), c.ident) << c.in;
    EXPECT_EQ(QuoteLiteral(c.in), c.literal) << c.in;
  }
  // Each part is quoted on its own, so the space and the inner quote stay within their own pair.
  EXPECT_EQ(QuoteQualified("my schema", "t\"1"), "\"my schema\".\"t\"\"1\"");
}

}  // namespace
}  // namespace quorvel::sql
