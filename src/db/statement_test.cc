/*
 * Table-driven tests of WriteKeyword and IsSelectQuery; each case's text is checked against the
 * expected keyword or query flag, and its name becomes the gtest parameter name.
 */
#include "db/statement.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::db {
namespace {

// The name must be unique and made only of letters, digits and underscores, since gtest puts it in
// the test name.
struct Case {
  const char* name;
  std::string sql;
  std::string keyword;
};

class WriteKeywordTest : public testing::TestWithParam<Case> {};

TEST_P(WriteKeywordTest, FindsTheLeadingWriteKeyword) {
  EXPECT_EQ(WriteKeyword(GetParam().sql), GetParam().keyword);
}

// Cases cover comment skipping, case folding and word boundaries, plus unterminated comments that
// hide the keyword and writes after a read, inside WITH or after EXPLAIN, all expected empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteKeywordTest,
    testing::Values(
        Case{"blanks_line_comment_lower_case_delete", "  \n-- clean up\ndelete from t", "DELETE"},
        Case{"block_comment_then_update", "/* a\n * b */ UPDATE t SET x = 1", "UPDATE"},
        Case{"several_comments", "-- one\n/* two */\n-- three\n  Insert into t values (1)",
             "INSERT"},
        Case{"select_then_delete", "SELECT 1; DELETE FROM t", ""},
        Case{"word_boundary", "updates_log", ""},
        Case{"keyword_followed_by_paren", "VACUUM(FULL)", "VACUUM"},
        Case{"every_keyword_truncate", "truncate t", "TRUNCATE"},
        Case{"refresh", "REFRESH MATERIALIZED VIEW v", "REFRESH"},
        Case{"merge", "merge into t using s on true when matched then delete", "MERGE"},
        Case{"grant", "GRANT SELECT ON t TO u", "GRANT"},
        Case{"unterminated_line_comment", "-- delete from t", ""},
        Case{"unterminated_block_comment", "/* delete from t", ""},
        Case{"writing_cte_is_left_to_the_server", "WITH d AS (DELETE FROM t) SELECT 1", ""},
        Case{"explain", "EXPLAIN DELETE FROM t", ""}, Case{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct QueryCase {
  const char* name;
  std::string sql;
  bool is_query;
};

class IsSelectQueryTest : public testing::TestWithParam<QueryCase> {};

TEST_P(IsSelectQueryTest, ClassifiesByTheFirstKeyword) {
  EXPECT_EQ(IsSelectQuery(GetParam().sql), GetParam().is_query);
}

// An opening parenthesis, EXPLAIN and INSERT ... RETURNING count as commands though they return
// rows; a text that is only a comment or blank is not a query.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsSelectQueryTest,
    testing::Values(QueryCase{"line_comment_then_lower_case_select", "-- rows\nselect 1", true},
                    QueryCase{"block_comment_then_with", "/* cte */ WITH a AS (SELECT 1) TABLE a", true},
                    QueryCase{"values", "  VALUES (1), (2)\n", true},
                    QueryCase{"only_a_line_comment", "-- select 1", false},
                    QueryCase{"opening_parenthesis", "(SELECT 1)", false},
                    QueryCase{"explain", "EXPLAIN SELECT 1", false},
                    QueryCase{"insert_returning", "INSERT INTO t VALUES (1) RETURNING *", false},
                    QueryCase{"word_boundary", "selection", false},
                    QueryCase{"blank", " \n\t", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::db
