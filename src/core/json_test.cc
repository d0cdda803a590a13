#include "core/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace quorvel {
namespace {

// Written straight to text, a string reads exactly as the document writes it, whatever it
// holds.
TEST(AppendJsonString, WritesWhatTheDocumentWrites) {
  const std::string cases[] = {
      "",
      "plain_name",
      "Order Items",
      "say \"hi\"",
      "back\\slash",
      "tab\tnew\nline\x01",
      "del\x7f",
      "Größe 表",
      std::string("bad \xff\xfe utf-8"),
      std::string("cut \xe2\x82", 6),
      std::string("nul \0 and \x1f \b\f\r /", 17),
      "two \xc3\xa9 three \xe2\x82\xac four \xf0\x9f\x98\x80 max \xf4\x8f\xbf\xbf",
      "overlong \xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf",
      "surrogate \xed\xa0\x80 beyond \xf4\x90\x80\x80 lead \xf5\x80",
      "stray \x80\xbf tail",
      "cut \xf0\x9f\x98",
      "\xe9",
  };
  for (const std::string& text : cases) {
    std::string out = "x";
    AppendJsonString(out, text);
    EXPECT_EQ(out, "x" + CompactJson(Json(text))) << text;
    EXPECT_TRUE(ParseJson(out.substr(1))) << out;
  }
}

// A JSON text is written as the document it parses to would be written; text that is not JSON
// leaves the output as it was.
TEST(AppendJsonText, WritesWhatTheDocumentOfTheTextWrites) {
  const std::string documents[] = {
      R"( {"a" : [1, -0, 1.50, 1e2, -9223372036854775809, 18446744073709551615, true, null],
           "b": {"c": "\u00e9\/\u0000\ud83d\ude00", "d": {}, "e": []}} )",
      R"({"b": 1, "a": {"d": 1, "c": 2}})",
      R"({"a": 1, "a": 2})",
      R"({"a": [{"y": 1, "x": 2}]})",
      R"("s")",
      "-0.0",
      "[]",
  };
  for (const std::string& text : documents) {
    std::string out = "x";
    EXPECT_TRUE(AppendJsonText(out, text)) << text;
    EXPECT_EQ(out, "x" + CompactJson(Json::parse(text))) << text;
  }
  const std::string invalid[] = {
      "", "{", R"({"a": 1,})", R"({"b": 1, "a": )", "[1e400]", R"("\ud800")", "1 2",
      "[1] // c", "\"caf\xe9\"",
  };
  for (const std::string& text : invalid) {
    std::string out = "x";
    EXPECT_FALSE(AppendJsonText(out, text)) << text;
    EXPECT_EQ(out, "x") << text;
  }
}

// Numbers are written as the document writes them.
TEST(AppendJsonNumber, WritesWhatTheDocumentWrites) {
  for (double value : {0.0, -0.0, 1.0, 0.1, 1e15, 1e16, 5e-324, -2.5e-07, 1e300}) {
    std::string out;
    AppendJsonNumber(out, value);
    EXPECT_EQ(out, CompactJson(Json(value))) << value;
  }
  std::string out;
  AppendJsonNumber(out, std::numeric_limits<double>::quiet_NaN());
  AppendJsonNumber(out, INT64_MIN);
  AppendJsonNumber(out, UINT64_MAX);
  EXPECT_EQ(out, "null-922337203685477580818446744073709551615");
}

}  // namespace
}  // namespace quorvel
