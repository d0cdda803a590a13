/*
 * Tests the three text functions of sql/statement.h with parameterized gtest suites. Each case
 * struct carries a name, an input and the expected result, and each instantiation's lambda turns
 * the name into the test name. The split test rebuilds each statement as a string from its span
 * before comparing. The guard test runs every case through Variants, so one expectation must hold
 * for the text as written, lower-cased, upper-cased, and embedded between harmless statements.
 * Writes, Lifts and Reads are three instantiations of one fixture, one for each kind of expected
 * outcome.
 */
#include "sql/statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::sql {
namespace {

// The name becomes the test name through the instantiation's lambda, so it must be unique in its
// suite and hold only letters, digits and underscores.
struct QueryCase {
  const char* name;
  std::string sql;
  bool is_query;
};

class IsSelectQueryTest : public testing::TestWithParam<QueryCase> {};

// Only the leading keyword decides the result, so the cases below differ in what comes before that
// keyword or right after it.
TEST_P(IsSelectQueryTest, ClassifiesByTheFirstKeyword) {
  EXPECT_EQ(IsSelectQuery(GetParam().sql), GetParam().is_query);
}

// "(SELECT 1)" and "EXPLAIN SELECT 1" count as commands because only a bare leading keyword
// counts. "selection" fails the word boundary after "select". "-- select 1" is all comment, so
// nothing is left to classify.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsSelectQueryTest,
    testing::Values(QueryCase{"line_comment_then_lower_case_select", "-- rows\nselect 1", true},
                    QueryCase{"block_comment_then_with", "/* cte */ WITH a AS (SELECT 1) TABLE a",
                              true},
                    QueryCase{"values", "  VALUES (1), (2)\n", true},
                    QueryCase{"only_a_line_comment", "-- select 1", false},
                    QueryCase{"opening_parenthesis", "(SELECT 1)", false},
                    QueryCase{"explain", "EXPLAIN SELECT 1", false},
                    QueryCase{"insert_returning", "INSERT INTO t VALUES (1) RETURNING *", false},
                    QueryCase{"word_boundary", "selection", false},
                    QueryCase{"blank", " \n\t", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Expected statements are written as text rather than offsets, so a case reads as the script it
// splits.
struct SplitCase {
  const char* name;
  std::string sql;
  std::vector<std::string> statements;
};

class SplitStatementsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStatementsTest, CutsAtSemicolonsOutsideQuotesCommentsAndRoutineBodies) {
  const SplitCase& c = GetParam();
  std::vector<std::string> statements;
  for (StatementSpan span : SplitStatements(c.sql)) {
    // substr quietly shortens a length that runs past the end, so this check keeps a bad span from
    // passing as a shorter, correct-looking statement.
    ASSERT_LE(span.offset + span.length, c.sql.size());
    statements.push_back(c.sql.substr(span.offset, span.length));
  }
  // Comparing whole vectors checks the count and order of statements as well as their text.
  EXPECT_EQ(statements, c.statements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStatementsTest,
    testing::Values(
        SplitCase{"trimmed_and_trailing_text_without_semicolon",
                  "  SELECT 1 ;\n\n\tSELECT 2  \n",
                  {"SELECT 1", "SELECT 2"}},
        SplitCase{"empty_statements_are_skipped",
                  ";; ;\n-- only a comment\n; /* block */ ;SELECT 1;;",
                  {"SELECT 1"}},
        SplitCase{"empty_text", "", {}},
        SplitCase{"leading_comments_skipped_trailing_ones_kept",
                  "-- lead\n/* block */ SELECT 1 /* tail */ ;",
                  {"SELECT 1 /* tail */"}},
        SplitCase{
            "doubled_single_quote", "SELECT 'a;''b'; SELECT 2", {"SELECT 'a;''b'", "SELECT 2"}},
        SplitCase{"escape_string_with_backslash_quote",
                  R"(SELECT E'it\'s;' AS x; select e'\\'; SELECT 3)",
                  {R"(SELECT E'it\'s;' AS x)", R"(select e'\\')", "SELECT 3"}},
        SplitCase{"backslash_is_plain_in_standard_strings",
                  R"(SELECT 'C:\'; SELECT 2)",
                  {R"(SELECT 'C:\')", "SELECT 2"}},
        SplitCase{"quoted_identifier",
                  R"(SELECT 1 AS "a;""b"; SELECT 2)",
                  {R"(SELECT 1 AS "a;""b")", "SELECT 2"}},
        SplitCase{"dollar_quotes_with_tags",
                  "SELECT $$a;b$$; SELECT $fn$ x $$;$ $Fn$; $fn$; SELECT 3",
                  {"SELECT $$a;b$$", "SELECT $fn$ x $$;$ $Fn$; $fn$", "SELECT 3"}},
        SplitCase{"parameters_are_not_quotes",
                  "PREPARE p(int) AS SELECT $1; EXECUTE p(1); SELECT 2$$;$$",
                  {"PREPARE p(int) AS SELECT $1", "EXECUTE p(1)", "SELECT 2$$;$$"}},
        SplitCase{"dollar_inside_an_identifier",
                  "SELECT a$b$; SELECT $b$",
                  {"SELECT a$b$", "SELECT $b$"}},
        SplitCase{"line_comment_hides_semicolon",
                  "SELECT 1 -- not the end;\n+ 1; SELECT 2",
                  {"SELECT 1 -- not the end;\n+ 1", "SELECT 2"}},
        SplitCase{"block_comments_nest",
                  "SELECT /* a /* b; */ still; */ 1; SELECT 2",
                  {"SELECT /* a /* b; */ still; */ 1", "SELECT 2"}},
        SplitCase{"begin_atomic_body",
                  "CREATE FUNCTION f() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n  SELECT 1;\n  "
                  "SELECT 2;\nEND;\nSELECT 3",
                  {"CREATE FUNCTION f() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n  SELECT 1;\n  "
                   "SELECT 2;\nEND",
                   "SELECT 3"}},
        SplitCase{"case_end_inside_begin_atomic",
                  "create or replace procedure p(a int) begin atomic "
                  "insert into t values (case when a > 0 then 1 else 2 end); "
                  "select case a when 1 then 'x' end; end; select 3",
                  {"create or replace procedure p(a int) begin atomic "
                   "insert into t values (case when a > 0 then 1 else 2 end); "
                   "select case a when 1 then 'x' end; end",
                   "select 3"}},
        SplitCase{"begin_outside_a_routine_is_a_transaction",
                  "BEGIN; SELECT 1; END; CREATE TABLE t (begin int); SELECT 2",
                  {"BEGIN", "SELECT 1", "END", "CREATE TABLE t (begin int)", "SELECT 2"}},
        SplitCase{"dollar_quoted_routine_body",
                  "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql; "
                  "SELECT 2",
                  {"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql",
                   "SELECT 2"}},
        SplitCase{"parentheses_hold_rule_actions",
                  "CREATE RULE r AS ON INSERT TO t DO ALSO (NOTIFY a; NOTIFY b); SELECT 1",
                  {"CREATE RULE r AS ON INSERT TO t DO ALSO (NOTIFY a; NOTIFY b)", "SELECT 1"}},
        SplitCase{"unterminated_string_runs_to_the_end",
                  "SELECT 1; SELECT 'abc; DELETE FROM t",
                  {"SELECT 1", "SELECT 'abc; DELETE FROM t"}},
        SplitCase{
            "unterminated_dollar_quote", "SELECT $x$ a; b $X$; c", {"SELECT $x$ a; b $X$; c"}},
        SplitCase{"unterminated_quoted_identifier", "SELECT \"a; b", {"SELECT \"a; b"}},
        SplitCase{"unterminated_block_comment_is_a_statement",
                  "SELECT 1; /* open /* */ ; SELECT 2",
                  {"SELECT 1", "/* open /* */ ; SELECT 2"}},
        SplitCase{
            "multibyte_text", "SELECT 'é;ü' AS ñ; SELECT 2", {"SELECT 'é;ü' AS ñ", "SELECT 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Guard results are compared as whole strings, so this text must match ReadOnlyRefusal's wording
// exactly.
constexpr char kLift[] =
    "connection is read-only (safe mode): statements that turn off read-only are blocked";

// The keyword is passed in upper case and the expectation stays upper case even for the
// lower-cased variant, so the refusal is expected to name the keyword in upper case whatever the
// input's case.
std::string Blocked(const std::string& keyword) {
  return "connection is read-only (safe mode): " + keyword + " statements are blocked";
}

// The lambda takes unsigned char so that bytes of multi-byte characters reach tolower and toupper
// as non-negative values; a negative value other than EOF is undefined for them.
std::string Cased(std::string text, int (*convert)(int)) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [convert](unsigned char c) { return static_cast<char>(convert(c)); });
  return text;
}

// A text as written, in lower and in upper case, alone and between harmless statements with
// comments and dollar quotes.
std::vector<std::string> Variants(const std::string& sql) {
  std::vector<std::string> variants;
  // Case conversion also changes string literals and quoted identifiers, so the expectations rely
  // on the guard comparing keywords and unquoted identifiers case-insensitively.
  for (const std::string& text : {sql, Cased(sql, ::tolower), Cased(sql, ::toupper)}) {
    variants.push_back(text);
    // The prefix hides semicolons in a dollar quote, a block comment and a line comment, so the
    // case starts a statement of its own only if splitting honours all three. The line feed before
    // ";" ends any line comment that closes the case text, such as "-- ')" in the hidden-string
    // case, so the suffix stays a separate statement.
    variants.push_back("SELECT $$;$$ /* ; */; -- lead;\n" + text + "\n; SELECT $x$ ; $x$ -- tail");
  }
  return variants;
}

struct GuardCase {
  const char* name;
  std::string sql;
  // nullopt means every statement may run. Because the added statements are harmless, the first
  // refusal still comes from the case text.
  std::optional<std::string> refusal;
};

class ReadOnlyRefusalTest : public testing::TestWithParam<GuardCase> {};

TEST_P(ReadOnlyRefusalTest, RefusesWritesAndLiftsInEveryStatement) {
  for (const std::string& sql : Variants(GetParam().sql)) {
    // Streaming sql names the failing variant, since the six variants share one test name.
    EXPECT_EQ(ReadOnlyRefusal(sql), GetParam().refusal) << sql;
  }
}

// "drop_after_nested_comment": the nested comment hides DELETE, so DROP is the first keyword.
// "create_in_a_read_write_script": a bare BEGIN is no lift, so the refusal comes from the second
// statement, CREATE. "row_lock_before_a_writing_cte": UPDATE after FOR is skipped, so DELETE is
// the keyword reported. "vacuum_with_parenthesis": the parenthesis counts as a word boundary.
INSTANTIATE_TEST_SUITE_P(
    Writes, ReadOnlyRefusalTest,
    testing::Values(
        GuardCase{"delete_after_line_comment", "  \n-- clean up\ndelete from t", Blocked("DELETE")},
        GuardCase{"update_after_block_comment", "/* a\n * b */ UPDATE t SET x = 1",
                  Blocked("UPDATE")},
        GuardCase{"insert_after_several_comments",
                  "-- one\n/* two */\n-- three\n  Insert into t values (1)", Blocked("INSERT")},
        GuardCase{"drop_after_nested_comment", "/* outer /* inner */ DELETE */ DROP TABLE t",
                  Blocked("DROP")},
        GuardCase{"vacuum_with_parenthesis", "VACUUM(FULL)", Blocked("VACUUM")},
        GuardCase{"truncate", "truncate t", Blocked("TRUNCATE")},
        GuardCase{"refresh", "REFRESH MATERIALIZED VIEW v", Blocked("REFRESH")},
        GuardCase{"merge", "merge into t using s on true when matched then delete",
                  Blocked("MERGE")},
        GuardCase{"grant", "GRANT SELECT ON t TO u", Blocked("GRANT")},
        GuardCase{"revoke", "REVOKE SELECT ON t FROM u", Blocked("REVOKE")},
        GuardCase{"reindex", "REINDEX TABLE t", Blocked("REINDEX")},
        GuardCase{"cluster", "CLUSTER t", Blocked("CLUSTER")},
        GuardCase{"alter", "ALTER TABLE t ADD COLUMN c int", Blocked("ALTER")},
        GuardCase{"create_in_a_read_write_script", "BEGIN; CREATE TABLE x(i int); COMMIT;",
                  Blocked("CREATE")},
        GuardCase{"write_in_a_later_statement", "SELECT 1; SELECT 2; DELETE FROM t",
                  Blocked("DELETE")},
        GuardCase{"explain_analyze", "EXPLAIN ANALYZE DELETE FROM t", Blocked("DELETE")},
        GuardCase{"explain_analyse_verbose", "explain analyse verbose insert into t values (1)",
                  Blocked("INSERT")},
        GuardCase{"explain_options", "EXPLAIN (ANALYZE, BUFFERS) UPDATE t SET a = 1",
                  Blocked("UPDATE")},
        GuardCase{"explain_create_table_as", "EXPLAIN ANALYZE CREATE TABLE x AS SELECT 1",
                  Blocked("CREATE")},
        GuardCase{"explain_writing_with",
                  "EXPLAIN (ANALYZE) WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d",
                  Blocked("DELETE")},
        GuardCase{"prepare", "PREPARE p AS DELETE FROM t", Blocked("DELETE")},
        GuardCase{"prepare_with_types", "PREPARE p (int, text) AS INSERT INTO t VALUES ($1, $2)",
                  Blocked("INSERT")},
        GuardCase{"writing_cte", "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d",
                  Blocked("DELETE")},
        GuardCase{"materialized_writing_cte",
                  "WITH u AS MATERIALIZED (UPDATE t SET a = 1 RETURNING a) SELECT 1",
                  Blocked("UPDATE")},
        GuardCase{"with_then_insert", "WITH s AS (SELECT 1 AS a) INSERT INTO t SELECT a FROM s",
                  Blocked("INSERT")},
        GuardCase{"recursive_with_then_merge",
                  "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
                  "MERGE INTO t USING r ON t.a = r.n WHEN NOT MATCHED THEN INSERT VALUES (r.n)",
                  Blocked("MERGE")},
        GuardCase{"row_lock_before_a_writing_cte",
                  "WITH l AS (SELECT * FROM t FOR UPDATE), d AS (DELETE FROM t) SELECT 1",
                  Blocked("DELETE")},
        GuardCase{"parenthesised_writing_with",
                  "(WITH d AS (DELETE FROM t RETURNING 1) SELECT * FROM d)", Blocked("DELETE")}),
    [](const auto& info) { return std::string(info.param.name); });

// "set_config_dollar_quoted_name" is refused although it names search_path, because only a single
// '...' literal counts as a name. "call_named_read_only" is refused because its text mentions
// read_only. In the escape reading of the hidden-string case, \' stays inside the string, so the
// second ' closes it. That turns the following ";" into a statement end, leaves SET
// default_transaction_read_only = off as a statement of its own, and makes the closing "-- ')" a
// comment.
INSTANTIATE_TEST_SUITE_P(
    Lifts, ReadOnlyRefusalTest,
    testing::Values(
        GuardCase{"begin_read_write", "BEGIN READ WRITE; CREATE TABLE x(i int); COMMIT;", kLift},
        GuardCase{"begin_with_several_modes", "begin isolation level serializable, read write",
                  kLift},
        GuardCase{"comment_between_read_and_write", "BEGIN TRANSACTION READ /* mode */ WRITE",
                  kLift},
        GuardCase{"start_transaction", "START TRANSACTION READ WRITE", kLift},
        GuardCase{"set_transaction", "SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ WRITE",
                  kLift},
        GuardCase{"set_session_characteristics",
                  "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", kLift},
        GuardCase{"set_default", "SET default_transaction_read_only = off", kLift},
        GuardCase{"set_default_to", "set default_transaction_read_only to false", kLift},
        GuardCase{"set_session_quoted", "SET SESSION \"default_transaction_read_only\" TO 'off'",
                  kLift},
        GuardCase{"set_local", "SET LOCAL transaction_read_only = off", kLift},
        GuardCase{"set_quoted_mixed_case", "SET \"Transaction_Read_Only\" = off", kLift},
        GuardCase{"reset_default", "RESET default_transaction_read_only", kLift},
        GuardCase{"reset_transaction", "reset transaction_read_only", kLift},
        GuardCase{"reset_all", "RESET ALL", kLift}, GuardCase{"discard_all", "DISCARD ALL", kLift},
        GuardCase{"set_config", "SELECT set_config('default_transaction_read_only', 'off', false)",
                  kLift},
        GuardCase{"set_config_qualified",
                  "SELECT pg_catalog.set_config('transaction_read_only', 'off', true)", kLift},
        GuardCase{"set_config_quoted_name",
                  "SELECT \"set_config\" /* c */ ('Transaction_Read_Only', 'off', false)", kLift},
        GuardCase{"set_config_computed_name",
                  "SELECT set_config('default_transaction_' || 'read_only', 'off', false)", kLift},
        GuardCase{"set_config_name_from_a_table",
                  "SELECT set_config(name, 'off', false) FROM pg_settings WHERE name = "
                  "'transaction_read_only'",
                  kLift},
        GuardCase{"set_config_dollar_quoted_name", "SELECT set_config($$search_path$$, 'x', false)",
                  kLift},
        GuardCase{"set_config_escape_string_name",
                  R"(SELECT set_config(E'transaction\_read_only', 'off', false))", kLift},
        GuardCase{"set_config_in_a_cte",
                  "WITH s AS (SELECT set_config('transaction_read_only','off',true)) TABLE s",
                  kLift},
        GuardCase{"do_block", "DO $$BEGIN EXECUTE 'SET default_transaction_read_only = off'; END$$",
                  kLift},
        GuardCase{"do_block_read_write",
                  "DO $body$ BEGIN EXECUTE 'SET TRANSACTION READ\n   WRITE'; END $body$", kLift},
        GuardCase{"do_block_set_config",
                  "do language plpgsql $$begin perform set_config('x.y', '1', false); end$$",
                  kLift},
        GuardCase{"call_named_read_only", "CALL lift_read_only()", kLift},
        GuardCase{"call_with_read_write", "CALL run('SET TRANSACTION READ WRITE')", kLift},
        // As a session that turned standard_conforming_strings off reads it.
        GuardCase{"hidden_in_a_string_unless_backslashes_escape",
                  R"(SELECT 'a\', ' ; SET default_transaction_read_only = off; -- ')", kLift}),
    [](const auto& info) { return std::string(info.param.name); });

// "escape_string_holding_a_write": an E string reads backslashes the same way in both readings, so
// the DELETE stays inside it. "backslash_at_the_end_of_a_string": in the escape reading the final
// \' leaves the string open to the end, so "AS path" sits inside it.
// "set_config_of_another_setting": only the first argument names the setting, so the read_only in
// the second argument does not matter. "show_read_only": SHOW is not among the lifting statements.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadOnlyRefusalTest,
    testing::Values(
        GuardCase{"select", "SELECT 1", std::nullopt},
        GuardCase{"with_select", "WITH a AS (SELECT 1) SELECT * FROM a", std::nullopt},
        GuardCase{"show_read_only", "SHOW transaction_read_only", std::nullopt},
        GuardCase{"current_setting", "SELECT current_setting('transaction_read_only')",
                  std::nullopt},
        GuardCase{"table", "TABLE t", std::nullopt},
        GuardCase{"values", "VALUES (1), (2)", std::nullopt},
        GuardCase{"explain", "EXPLAIN SELECT 1", std::nullopt},
        GuardCase{"explain_analyze_parenthesised_select", "EXPLAIN (ANALYZE) (SELECT 1)",
                  std::nullopt},
        GuardCase{"transactions",
                  "BEGIN; BEGIN READ ONLY; START TRANSACTION ISOLATION LEVEL SERIALIZABLE; "
                  "BEGIN ISOLATION LEVEL SERIALIZABLE; COMMIT; ROLLBACK; END",
                  std::nullopt},
        GuardCase{"set_transaction_read_only",
                  "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY", std::nullopt},
        GuardCase{"other_settings",
                  "SET search_path = x; SET LOCAL statement_timeout = 0; SET ROLE r; "
                  "RESET search_path; RESET ROLE; SHOW ALL",
                  std::nullopt},
        GuardCase{"write_words_in_strings_and_comments",
                  "SELECT 'DELETE'; SELECT $$ drop table $$; /* DELETE FROM t; */ SELECT 1 -- ; "
                  "UPDATE t\n",
                  std::nullopt},
        GuardCase{"escape_string_holding_a_write", R"(SELECT E'it\'s; DELETE FROM t')",
                  std::nullopt},
        GuardCase{"backslash_at_the_end_of_a_string", R"(SELECT 'C:\temp\' AS path)", std::nullopt},
        GuardCase{"row_locks", "SELECT * FROM t FOR UPDATE; SELECT * FROM t FOR NO KEY UPDATE",
                  std::nullopt},
        GuardCase{"row_locks_in_with",
                  "WITH l AS (SELECT * FROM t FOR UPDATE) SELECT * FROM l FOR NO KEY UPDATE",
                  std::nullopt},
        GuardCase{"columns_named_like_writes",
                  "WITH c AS (SELECT t.update, x AS delete FROM t) SELECT * FROM c", std::nullopt},
        GuardCase{"cursor", "DECLARE c CURSOR FOR SELECT 1; FETCH 10 FROM c; CLOSE c",
                  std::nullopt},
        GuardCase{"listen", "LISTEN ch", std::nullopt},
        GuardCase{"prepared_select", "PREPARE p AS SELECT 1; EXECUTE p; DEALLOCATE p",
                  std::nullopt},
        GuardCase{"set_config_of_another_setting",
                  "SELECT set_config('application_name', 'read_only report', false)", std::nullopt},
        GuardCase{"set_config_inside_a_string",
                  "SELECT 'set_config(''transaction_read_only'', ''off'', false)'", std::nullopt},
        GuardCase{"do_block_without_a_lift", "DO $$BEGIN RAISE NOTICE 'hello'; END$$",
                  std::nullopt},
        GuardCase{"call", "CALL refresh_report(1)", std::nullopt},
        GuardCase{"word_boundary", "SELECT * FROM updates_log", std::nullopt},
        GuardCase{"only_comments", "-- DELETE FROM t\n/* DROP TABLE t */", std::nullopt},
        GuardCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::sql
