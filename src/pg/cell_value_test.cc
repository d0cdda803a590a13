/*
 * Tests that each cell becomes the JSON the page receives, and that AppendCellJson writes exactly
 * CompactJson of what DecodeCell builds for the same cell. One fixture runs under a comma-decimal
 * locale, so float reading and writing are shown not to depend on it. The table test feeds edge
 * cases of every decoded type, malformed literals and invalid UTF-8, then checks that the written
 * text still parses as JSON.
 */
#include "pg/cell_value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quorvel::pg {
namespace {

// Runs each test under a locale whose decimal separator is a comma, as the desktop window
// does after GTK's setlocale under LANG=de_DE.UTF-8; the previous locale comes back after.
class CommaDecimalLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is copied into a std::string before switching, because the pointer setlocale
    // returns may be overwritten by the next call.
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/lib/install.sh generates it)";
    }
    // Confirms the switch took effect, so the number cases really run with a comma separator.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

struct NumberCase {
  const char* type;
  Oid oid;
  const char* text;
  // Compact JSON text; a quoted value means the cell became a string.
  const char* json;  // the cell as the page receives it
};

TEST_F(CommaDecimalLocale, NumbersAreReadAndWrittenWithADecimalPoint) {
  // The int8 extremes show that exact 64-bit integers survive, numeric stays a string with every
  // digit, and NaN and Infinity become strings.
  const NumberCase cases[] = {
      {"float4", 700, "1.5", "1.5"},
      {"float4", 700, "-0.25", "-0.25"},
      {"float8", 701, "3.141592653589793", "3.141592653589793"},
      {"float8", 701, "-2.5e-07", "-2.5e-07"},
      {"float8", 701, "1e+100", "1e+100"},
      {"float8", 701, "Infinity", "\"Infinity\""},
      {"float8", 701, "NaN", "\"NaN\""},
      {"float8[]", 1022, "{1.5,-0.125,NULL}", "[1.5,-0.125,null]"},
      {"numeric", 1700, "12345678901234567890.0123456789", "\"12345678901234567890.0123456789\""},
      {"numeric[]", 1231, "{0.5,-7.25}", "[\"0.5\",\"-7.25\"]"},
      {"int8", 20, "-9223372036854775808", "-9223372036854775808"},
      {"int8", 20, "9223372036854775807", "9223372036854775807"},
      {"int4", 23, "-2147483648", "-2147483648"},
  };
  // Each case is checked both ways: through the document and written straight to text.
  for (const NumberCase& c : cases) {
    EXPECT_EQ(CompactJson(DecodeCell(c.oid, c.text)), c.json) << c.type << " " << c.text;
    std::string written;
    AppendCellJson(written, c.oid, c.text);
    EXPECT_EQ(written, c.json) << c.type << " " << c.text;
  }
  // A float cell is a JSON number, not the text it came as.
  EXPECT_TRUE(DecodeCell(701, "1.5").is_number_float());
  // 1.5 is exact in binary, so an equality check on the double is sound.
  EXPECT_EQ(DecodeCell(701, "1.5").get<double>(), 1.5);
}

TEST(DecodeCell, TextThatIsNotAFloatKeepsItsText) {
  // from_chars must consume the whole text, so "1,5" (which would stop at the comma after reading
  // 1), trailing letters and an empty text all stay strings instead of becoming partial numbers.
  for (const char* text : {"1,5", "1.5x", ""}) {
    EXPECT_EQ(DecodeCell(701, text), Json(text)) << text;
  }
}

TEST(DecodeCell, InvalidUtf8TextIsKeptAndWrittenWithReplacementCharacters) {
  // A byte sequence that is not UTF-8 (as a SQL_ASCII database passes it through).
  const std::string text = "caf\xe9 \xff ok";
  // The document keeps the raw bytes; only writing it replaces each invalid byte with U+FFFD.
  Json cell = DecodeCell(25, text);
  EXPECT_EQ(cell.get<std::string>(), text);
  EXPECT_EQ(CompactJson(Json::array({cell})), "[\"caf\xef\xbf\xbd \xef\xbf\xbd ok\"]");
}

struct TextCase {
  Oid type;
  std::string text;
};

// Written straight to text, every cell is exactly the document's text: the same JSON value,
// byte for byte as the page received it when rows went through documents.
TEST(AppendCellJson, WritesTheTextOfTheDocumentDecodeCellGives) {
  // Covers integers too large for int64 kept as text, bytea with bad escapes, json that is
  // malformed or has trailing text, arrays with explicit bounds or broken literals (which must
  // stay whole strings), nested and empty arrays, quoted array elements with escapes, and a type
  // id outside the table.
  const TextCase cases[] = {
      {16, "t"}, {16, "f"},
      {20, "-9223372036854775808"}, {20, "9223372036854775807"}, {21, "-32768"},
      {23, "2147483647"}, {26, "4294967295"}, {23, "12x"}, {20, "99999999999999999999"},
      {700, "1.5"}, {700, "-0.25"}, {700, "3.4028235e+38"}, {701, "0.1"}, {701, "-0"},
      {701, "3.141592653589793"}, {701, "-2.5e-07"}, {701, "1e+100"}, {701, "1e+15"},
      {701, "1e+16"}, {701, "123456789012345680"}, {701, "5e-324"}, {701, "2"},
      {701, "NaN"}, {701, "Infinity"}, {701, "-Infinity"}, {701, "1,5"}, {701, ""},
      {1700, "12345678901234567890.0123456789"}, {1700, "NaN"},
      {17, "\\xdeadbeef00"}, {17, ""}, {17, "\\x"}, {17, "\\xzz"},
      {114, R"({"b": [1, 2.5, null, -0.0], "a": "x\u00e9\n"})"}, {3802, R"("s")"},
      {3802, "12345678901234567890123"}, {114, "{not json"},
      {114, R"( {"a" : {"x": [1, -0, 1.50, 1e2, -9223372036854775809, 18446744073709551615,
                 "\u00e9\/\u0000\ud83d\ude00", true, false, null], "y": {}, "z": []},
              "b" : [[], {}], "b\u0000": "", "\u00e9": 1} )"},
      {114, R"({"a": 1, "a": 2})"}, {114, R"({"a": {"d": 1, "c": 2}})"}, {114, R"({"b": 1, "a": )"},
      {114, R"({"a": 1,})"}, {114, "[1e400]"}, {114, R"("\ud800")"}, {114, "\"caf\xe9\""},
      {114, " null "}, {3802, "-0.0"}, {114, "1 2"}, {114, ""}, {114, "[1] // c"},
      {1082, "2024-02-29"}, {1082, "infinity"},
      {1114, "2024-02-29 13:14:15.123456"}, {1114, "2024-02-29 13:14:15 BC"},
      {1114, "-infinity"},
      {1184, "2024-02-29 13:14:15+09"}, {1184, "2024-02-29 13:14:15.5+05:30"},
      {1184, "1900-01-01 00:00:00+00:19:32"}, {1184, "2024-02-29 13:14:15"},
      {1083, "13:14:15.5"}, {1186, "1 day 02:03:04"},
      {2950, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {25, "héllo \"q\" \\n\t\x01 \x7f 表"}, {25, "caf\xe9 \xff ok"}, {25, ""}, {1043, "x/y"},
      {1042, "ab  "}, {19, "abc"}, {18, "a"}, {99999, "user type"},
      {1000, "{t,f,NULL}"}, {1005, "{1,-2}"}, {1007, "{{1,2},{3,4}}"}, {1007, "{}"},
      {1007, "{{},{}}"}, {1007, "[0:1]={5,6}"}, {1007, "{1,x}"},
      {1009, R"({"a,b","c\"d",NULL,"NULL",""," x y ","\\"})"}, {1009, "{a,b"},
      {1009, R"({"a)"}, {1009, "{a}x"}, {1009, "{"}, {1016, "{9223372036854775807,NULL}"},
      {1021, "{1.5,NaN}"}, {1022, "{0.1,-Infinity}"}, {1231, "{1.10,NULL}"},
      {3807, R"({"{\"a\":1}",NULL,"[1,"})"}, {199, R"({"\"s\""})"},
      {1185, R"({"2024-02-29 13:14:15+09",infinity})"}, {1115, R"({"2024-02-29 13:14:15"})"},
      {1182, "{2024-02-29}"}, {1001, R"({"\\x0102",NULL})"},
      {2951, "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}"},
      {1015, "{caf\xe9,\"x\xff\"}"}, {1028, "{1,2}"},
  };
  for (const TextCase& c : cases) {
    const Json decoded = DecodeCell(c.type, c.text);
    // The prefix shows that AppendCellJson only appends: when a json cell fails to parse, the
    // writer rolls back to its own mark, not to an empty string.
    std::string out = "[0,";
    AppendCellJson(out, c.type, c.text);
    ASSERT_EQ(out.substr(0, 3), "[0,");
    // TextWriter starts with no separator pending, so the cell's text begins right after the
    // prefix.
    std::string written = out.substr(3);
    // Closing the array gives "[0,<cell>]", which parses only if the appended text is one valid
    // JSON value.
    EXPECT_EQ(written, CompactJson(decoded)) << c.type << " " << c.text;
    // Invalid UTF-8 is repaired as the document repairs it, so the text is still JSON.
    EXPECT_FALSE(Json::parse(out + "]", nullptr, false).is_discarded()) << c.type << " " << written;
  }
}

}  // namespace
}  // namespace quorvel::pg
