#include "core/json.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvel
