/*
 * Checks the batch runner's two text helpers as these cases expect them: ShortenText trims a
 * blocking session's query and cuts it by whole UTF-8 characters, and ErrorSqlState returns a
 * SQLSTATE only when a server error text ends with it in parentheses.
 */
#include "pg/batch.h"

#include <gtest/gtest.h>

#include <string>

#include "pg/pgconn.h"

namespace quorvel::pg {
namespace {

TEST(ShortenText, TrimsAndCutsWholeCharactersWithAnEllipsis) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  };
  for (const Case& c : {
           // max counts characters, not bytes: "ééééé" is ten bytes yet is cut after the third é,
           // while "abcdef" at exactly 6 gets no ellipsis.
           Case{"  SELECT * FROM t \n", 200, "SELECT * FROM t"},
           Case{" \t\n", 200, ""},
           Case{"abcdef", 6, "abcdef"},
           Case{"abcdefg", 6, "abcdef…"},
           Case{"ééééé", 3, "ééé…"},  // two bytes each: never cut inside one
           Case{std::string(300, 'x'), kHolderQueryChars, std::string(200, 'x') + "…"},
       }) {
    EXPECT_EQ(ShortenText(c.in, c.max), c.want) << c.in;
  }
}

TEST(ErrorSqlState, ReadsTheCodeOfAServerErrorOnly) {
  EXPECT_EQ(ErrorSqlState("ERROR: canceling statement due to lock timeout (SQLSTATE 55P03)"),
            "55P03");
  EXPECT_EQ(ErrorSqlState("FATAL: terminating connection (SQLSTATE 57P01)"), "57P01");
  // A code that is short, is followed by more text, or is absent gives an empty string.
  for (const char* other : {"timeout expired", "server closed the connection unexpectedly",
                            "(SQLSTATE 55P0)", "ERROR: x (SQLSTATE 55P03) and more", ""}) {
    EXPECT_EQ(ErrorSqlState(other), "") << other;
  }
}

}  // namespace
}  // namespace quorvel::pg
