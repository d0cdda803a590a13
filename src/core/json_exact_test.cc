// ParseJsonExact keeps the digits a double would change and nothing else.
#include <gtest/gtest.h>

#include "core/json.h"

namespace quorvel {
namespace {

TEST(ParseJsonExact, KeepsTheTextOfNumbersADoubleWouldChange) {
  // Each text differs from the shortest digits its double prints: 1.0 prints as 1 and 12.50 as
  // 12.5, so trailing zeros alone are enough to keep the text.
  for (const char* text : {"12.50", "3.14159265358979323846", "123456789012345678901234", "-0.10", "1.0"}) {
    auto doc = ParseJsonExact(text);
    ASSERT_TRUE(doc) << text;
    ASSERT_TRUE(IsExactNumber(*doc)) << text;
    EXPECT_EQ(ExactNumberText(*doc), text);
    EXPECT_EQ(CompactJsonExact(*doc), text);
  }
}

// Integer texts never reach number_float and stay plain numbers; 1e+21 normalizes to the same
// digits and place as the printed 1e21, so it stays a double.
TEST(ParseJsonExact, LeavesNumbersADoubleKeepsAsTheyAre) {
  struct Case {
    const char* text;
    const char* expected;  // the document as Json::parse reads this text
  };
  const Case cases[] = {
      {"12.5", "12.5"},
      {"1e-7", "1e-7"},
      {"1e+21", "1e21"},
      {"0.1", "0.1"},
      {"-2.25", "-2.25"},
      {"9223372036854775807", "9223372036854775807"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.5", "1.5"},
  };
  for (const auto& c : cases) {
    auto doc = ParseJsonExact(c.text);
    ASSERT_TRUE(doc) << c.text;
    EXPECT_FALSE(IsExactNumber(*doc)) << c.text;
    EXPECT_EQ(*doc, Json::parse(c.expected)) << c.text;
  }
}

TEST(ParseJsonExact, ReadsNestedDocumentsAndRefusesBadText) {
  // 0.25 stays a double while 2.50 and 12.50 are kept as text; every object's keys are already in
  // sorted order, so the compact output matches the input byte for byte.
  const char* text = R"({"args":[{"n":[1,0.25,true,null,"s",{"x":2.50}],"value":12.50}]})";
  auto doc = ParseJsonExact(text);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(IsExactNumber((*doc)["args"][0]["value"]));
  EXPECT_EQ((*doc)["args"][0]["n"][1], 0.25);
  EXPECT_EQ(CompactJsonExact(*doc), text);
  // Truncated text makes the parser throw, and that exception comes back as a "parse json: "
  // error.
  auto bad = ParseJsonExact("{\"a\":");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("parse json: ")) << bad.error().message();
}

}  // namespace
}  // namespace quorvel
