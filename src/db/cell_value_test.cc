#include "db/cell_value.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quorvel::db {
namespace {

// Runs each test under a locale whose decimal separator is a comma, as the desktop window
// does after GTK's setlocale under LANG=de_DE.UTF-8; the previous locale comes back after.
class CommaDecimalLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/lib/install.sh generates it)";
    }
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
  const char* json;  // the cell as the page receives it
};

TEST_F(CommaDecimalLocale, NumbersAreReadAndWrittenWithADecimalPoint) {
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
  for (const NumberCase& c : cases) {
    EXPECT_EQ(CompactJson(DecodeCell(c.oid, c.text)), c.json) << c.type << " " << c.text;
  }
  // A float cell is a JSON number, not the text it came as.
  EXPECT_TRUE(DecodeCell(701, "1.5").is_number_float());
  EXPECT_EQ(DecodeCell(701, "1.5").get<double>(), 1.5);
}

TEST(DecodeCell, TextThatIsNotAFloatKeepsItsText) {
  for (const char* text : {"1,5", "1.5x", ""}) {
    EXPECT_EQ(DecodeCell(701, text), Json(text)) << text;
  }
}

TEST(DecodeCell, InvalidUtf8TextIsKeptAndWrittenWithReplacementCharacters) {
  // A byte sequence that is not UTF-8 (as a SQL_ASCII database passes it through).
  const std::string text = "caf\xe9 \xff ok";
  Json cell = DecodeCell(25, text);
  EXPECT_EQ(cell.get<std::string>(), text);
  EXPECT_EQ(CompactJson(Json::array({cell})), "[\"caf\xef\xbf\xbd \xef\xbf\xbd ok\"]");
}

}  // namespace
}  // namespace quorvel::db
