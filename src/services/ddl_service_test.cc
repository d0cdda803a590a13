/*
 * Tests the parts of DDLService that need no database: CleanStatements over a table of cases,
 * Preview's joined SQL and its JSON, the input checks Execute makes before reaching its null
 * provider, and reading DDLRequest from the page's JSON.
 */
#include "services/ddl_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::services {
namespace {

using Items = std::vector<std::string>;

// name becomes the test's suffix through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so it
// may hold only letters, digits and underscores.
struct CleanCase {
  const char* name;
  Items in;
  Items want;
};

class CleanStatementsTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanStatementsTest, TrimsDropsOneSemicolonAndEmptyItems) {
  EXPECT_EQ(CleanStatements(GetParam().in), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanStatementsTest,
    ::testing::Values(CleanCase{"spaces_semicolon_and_an_empty_item",
                                {"  CREATE TABLE t (id int);  ", ""},
                                {"CREATE TABLE t (id int)"}},
                      CleanCase{"two_semicolons_keep_one", {"DROP TABLE t;;"}, {"DROP TABLE t;"}},
                      CleanCase{"space_before_the_semicolon_goes_too",
                                {"\tDROP TABLE t \n;\n"},
                                {"DROP TABLE t"}},
                      CleanCase{"several_statements_in_one_item_stay_one",
                                {"SELECT 1; SELECT 2;"},
                                {"SELECT 1; SELECT 2"}},
                      CleanCase{"a_lone_semicolon_and_blanks_are_dropped", {" ; ", "\n", ";"}, {}},
                      CleanCase{"order_is_kept", {"b;", "a"}, {"b", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DDLServicePreview, JoinsWithABlankLineAndEndsInOneSemicolonWithoutAnyConnection) {
  // A null provider is enough because Preview never reaches a database.
  DDLService service(nullptr);
  // The inner space before ";" goes with the semicolon, and the blank item is dropped, so count is
  // 1.
  auto one = service.Preview({.statements = {"  ALTER TABLE t ADD c int ;  ", ""}});
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_EQ(one->sql, "ALTER TABLE t ADD c int;");
  EXPECT_EQ(one->count, 1);

  auto two = service.Preview({.statements = {"CREATE TABLE a ()", "CREATE TABLE b ();"}});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->sql, "CREATE TABLE a ();\n\nCREATE TABLE b ();");
  EXPECT_EQ(Json(*two), (Json{{"sql", two->sql},
                              {"statements", {"CREATE TABLE a ()", "CREATE TABLE b ()"}},
                              {"count", 2}}));
}

TEST(DDLServicePreview, NothingLeftIsAnError) {
  DDLService service(nullptr);
  EXPECT_EQ(service.Preview({.statements = {" ; ", ""}}).error().message(),
            "no statements to preview");
  // Execute with no statements fails on the empty batch before the null provider is checked.
  EXPECT_EQ(service.Execute({.statements = {}}).error().message(), "no statements to execute");
}

TEST(DDLServiceExecute, ANegativeOrTooLargeLockTimeoutIsRefused) {
  DDLService service(nullptr);
  // -1 and 2^31 lie just outside the accepted range 0 to 2147483647, one on each side.
  for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{1} << 31}) {
    auto run = service.Execute({.statements = {"SELECT 1"}, .lock_timeout_ms = bad});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message(),
              "lockTimeoutMs must be between 0 and 2147483647, not " + std::to_string(bad));
  }
}

TEST(DDLRequest, ReadsThePageKeysAndRefusesWrongTypes) {
  auto request = Json::parse(R"({"connId":"c1","statements":["a","b"]})").get<DDLRequest>();
  EXPECT_EQ(request.conn_id, "c1");
  EXPECT_EQ(request.statements, (Items{"a", "b"}));
  EXPECT_EQ(request.lock_timeout_ms, kDefaultLockTimeoutMs);
  // An explicit lockTimeoutMs of 0 is kept rather than replaced by the default.
  EXPECT_EQ(Json::parse(R"({"statements":[],"lockTimeoutMs":0})").get<DDLRequest>().lock_timeout_ms,
            0);
  // Each input is a key of the wrong type or a non-object; 1.5 for an integer field also counts as
  // a type error.
  for (const char* bad :
       {R"({"statements":"DROP TABLE t"})", R"({"statements":[],"lockTimeoutMs":1.5})",
        R"({"statements":[1]})", R"(["x"])"}) {
    EXPECT_THROW(Json::parse(bad).get<DDLRequest>(), Json::type_error) << bad;
  }
}

}  // namespace
}  // namespace quorvel::services
