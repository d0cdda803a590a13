// How values become parameters and preview literals.
#include "dml/values.h"

#include <gtest/gtest.h>

namespace quorvel::dml {
namespace {

// Each case is read with ParseJsonExact; the preview is the argument in single quotes with its
// quotes doubled, or NULL when the argument is NULL.
TEST(ValuesTest, BindArgAndLitPreview) {
  struct Case {
    const char* json;
    Arg arg;
    const char* preview;
  };
  const Case cases[] = {
      {"null", std::nullopt, "NULL"},
      {"true", "true", "'true'"},
      {"false", "false", "'false'"},
      {"5", "5", "'5'"},
      {"-12", "-12", "'-12'"},
      {"9223372036854775807", "9223372036854775807", "'9223372036854775807'"},
      {"18446744073709551615", "18446744073709551615", "'18446744073709551615'"},
      {"0.5", "0.5", "'0.5'"},
      {"1e21", "1000000000000000000000", "'1000000000000000000000'"},
      {"1.5e-7", "0.00000015", "'0.00000015'"},
      {"-2.25", "-2.25", "'-2.25'"},
      {"0.1", "0.1", "'0.1'"},
      {R"("it's")", "it's", "'it''s'"},
      {R"("12.50")", "12.50", "'12.50'"},
      {R"({"a":[1,"b"],"c":null})", R"({"a":[1,"b"],"c":null})", R"('{"a":[1,"b"],"c":null}')"},
      {R"([1, 2])", "[1,2]", "'[1,2]'"},
      // Numbers a double would change keep the page's digits, also inside documents.
      {"12.50", "12.50", "'12.50'"},
      {"123456789012345678901234567890", "123456789012345678901234567890", "'123456789012345678901234567890'"},
      {R"({"k":[1,2.50]})", R"({"k":[1,2.50]})", R"('{"k":[1,2.50]}')"},
  };
  for (const auto& c : cases) {
    // The parse is taken to succeed for every case.
    const Json value = *ParseJsonExact(c.json);
    EXPECT_EQ(BindArg(value), c.arg) << c.json;
    EXPECT_EQ(LitPreview(value), c.preview) << c.json;
  }
}

// Quotes are doubled rather than backslash-escaped.
TEST(ValuesTest, NamesAreQuotedWithQuotesDoubledAndNulsDropped) {
  EXPECT_EQ(QuoteIdent("a\"b"), "\"a\"\"b\"");
  // The explicit length of 3 puts the NUL inside the name instead of ending the literal there.
  EXPECT_EQ(QuoteIdent(std::string_view("a\0b", 3)), "\"ab\"");
  // Spaces and non-ASCII letters are kept inside the quotes unchanged.
  EXPECT_EQ(Qualify("My Schema", "Ünïcode"), "\"My Schema\".\"Ünïcode\"");
}

}  // namespace
}  // namespace quorvel::dml
