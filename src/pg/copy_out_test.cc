/*
 * Checks ParseCopyLine against a table where each case is a raw line and the cells expected after
 * splitting on tabs and decoding escapes, with NULL as nullopt.
 */
#include "pg/copy_out.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::pg {
namespace {

using Cells = std::vector<std::optional<std::string>>;

// Copies each view into an owned string, since the views point into `line`, which is destroyed
// when Parse returns.
Cells Parse(std::string line) {
  std::vector<std::optional<std::string_view>> views;
  // `line` converts to std::span<char> because it is a non-const std::string; the parser rewrites
  // it in place.
  ParseCopyLine(line, views);
  Cells out;
  for (const auto& view : views) out.push_back(view ? std::optional<std::string>(*view) : std::nullopt);
  return out;
}

// Lines of COPY's text format, with the escapes the server writes and those it only reads.
TEST(CopyOutTest, LinesSplitIntoCellsWithEveryEscapeDecoded) {
  struct Case {
    const char* what;
    std::string line;
    Cells cells;
  };
  const std::vector<Case> cases = {
      {"one empty cell", "", {""}},
      {"NULL and the empty text", "\\N\t\t", {std::nullopt, "", ""}},
      {"a backslash before N is text", "\\\\N\t\\\\\tN", {"\\N", "\\", "N"}},
      {"control escapes", "\\b\\f\\n\\r\\t\\v", {"\b\f\n\r\t\v"}},
      {"octal", "\\101\\0611\t\\7", {"A11", "\a"}},
      {"hex", "\\x41\\x4a2\\xg", {"AJ2xg"}},
      {"any other character stands for itself", "\\q\\.", {"q."}},
      {"a lone backslash at the end stays", "ab\\", {"ab\\"}},
      {"non-ASCII passes unchanged", "ünï\tcodé ✓", {"ünï", "codé ✓"}},
      {"NULL needs the whole cell", "\\Nx\tx\\N", {"Nx", "xN"}},
  };
  for (const auto& c : cases) {
    // Names the failing case in any EXPECT_EQ message.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parse(c.line), c.cells);
  }
}

}  // namespace
}  // namespace quorvel::pg
