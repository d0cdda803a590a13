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
