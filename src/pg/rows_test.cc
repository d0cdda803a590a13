/*
 * Tests Rows against results built in memory with libpq's result-construction calls, so no server
 * is needed. OneRow declares one column per value, named c0, c1 and so on, all with the same fixed
 * type id, and fills a single row in which a null pointer means SQL NULL. The tests then read
 * integers, booleans, NULL and empty values, and check the exact error messages.
 */
#include "pg/rows.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorvel::pg {
namespace {

// A one-row text result built on the client: (value, NULL) per column as given.
PgResult OneRow(const std::vector<const char*>& values) {
  PgResult result(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
  std::vector<PGresAttDesc> columns(values.size());
  std::vector<std::string> names;
  // All names are built before any descriptor takes data(), so the vector no longer grows and the
  // pointers stay valid.
  for (std::size_t i = 0; i < values.size(); ++i) names.push_back("c" + std::to_string(i));
  for (std::size_t i = 0; i < values.size(); ++i) {
    columns[i] = PGresAttDesc{names[i].data(), 0, 0, 0, 25, -1, 0};
  }
  EXPECT_EQ(PQsetResultAttrs(result.get(), static_cast<int>(columns.size()), columns.data()), 1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const char* v = values[i];
    // A null value gets length -1, which marks it NULL; any other value gets its strlen.
    EXPECT_EQ(PQsetvalue(result.get(), 0, static_cast<int>(i), const_cast<char*>(v),
                         v == nullptr ? -1 : static_cast<int>(std::strlen(v))),
              1);
  }
  return result;
}

TEST(Rows, ReadsTextIntegersAndBooleansAndNamesWhatItCannotRead) {
  // Column 0 holds INT64_MIN, the lowest value int64 can hold. Column 6 is an empty but non-null
  // string, which must stay distinct from the NULL in column 3.
  Rows rows(OneRow({"-9223372036854775808", "t", "f", nullptr, "12x", "yes", ""}));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.Int(0, 0).value_or(0), INT64_MIN);
  EXPECT_TRUE(rows.Bool(0, 1).value_or(false));
  EXPECT_FALSE(rows.Bool(0, 2).value_or(true));
  EXPECT_TRUE(rows.IsNull(0, 3));
  EXPECT_EQ(rows.Text(0, 3), "");
  EXPECT_FALSE(rows.IsNull(0, 6));
  EXPECT_EQ(rows.Text(0, 6), "");

  EXPECT_EQ(rows.Int(0, 3).error().message(), "column 4: cannot read NULL as an integer");
  EXPECT_EQ(rows.Int(0, 4).error().message(), "column 5: \"12x\" is not an integer");
  EXPECT_EQ(rows.Int(0, 6).error().message(), "column 7: \"\" is not an integer");
  EXPECT_EQ(rows.Bool(0, 3).error().message(), "column 4: cannot read NULL as a boolean");
  EXPECT_EQ(rows.Bool(0, 5).error().message(), "column 6: \"yes\" is not a boolean");
}

TEST(Rows, AnEmptyResultHasNoRows) {
  EXPECT_EQ(Rows(PgResult(PQmakeEmptyPGresult(nullptr, PGRES_COMMAND_OK))).size(), 0);
  // A default-constructed PgResult also gives 0 rows.
  EXPECT_EQ(Rows(PgResult()).size(), 0);
}

}  // namespace
}  // namespace quorvel::pg
