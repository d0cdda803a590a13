// The planner's statement texts, parameters and previews, byte for byte.
#include "dml/planner.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "dml/values.h"

namespace quorvel::dml {
namespace {

// Plain Json::parse, so numbers here are ordinary JSON numbers rather than ParseJsonExact text.
Json J(const char* text) { return Json::parse(text); }

TEST(PlannerTest, UpdateWritesNullThroughAParameterAndQuotesThePreview) {
  // Cells are {column, original, value}: a NULL value still binds as a parameter ($2 as nullopt)
  // in SET, and the identity continues the numbering at $3.
  auto st = BuildUpdate("public", "t", {J(R"("7")")}, {"id"},
                        {{"name", J("null"), J(R"("O'Brien")")}, {"note", J(R"("x")"), J("null")}});
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->kind, "update");
  EXPECT_EQ(st->sql, R"(UPDATE "public"."t" SET "name" = $1, "note" = $2 WHERE "id" = $3)");
  EXPECT_EQ(st->args, (std::vector<Arg>{"O'Brien", std::nullopt, "7"}));
  EXPECT_EQ(st->preview, R"(UPDATE "public"."t" SET "name" = 'O''Brien', "note" = NULL WHERE "id" = '7')");
  EXPECT_EQ(st->expected_rows, 1);
}

TEST(PlannerTest, CtidDeleteMatchesPositionAndLastWriter) {
  // Json("(0,3)") builds a string directly; ctid and xmin are just identity column names to the
  // planner, bound as text.
  auto st = BuildDelete("s", "t", {Json("(0,3)"), J(R"("731")")}, {"ctid", "xmin"});
  ASSERT_TRUE(st);
  EXPECT_EQ(st->sql, R"(DELETE FROM "s"."t" WHERE "ctid" = $1 AND "xmin" = $2)");
  EXPECT_EQ(st->args, (std::vector<Arg>{"(0,3)", "731"}));
  EXPECT_EQ(st->preview, R"(DELETE FROM "s"."t" WHERE "ctid" = '(0,3)' AND "xmin" = '731')");
}

TEST(PlannerTest, NullIdentityValueMatchesWithIsNullAndUsesNoParameter) {
  // The null value uses no parameter, so "b" is $1.
  auto st = BuildDelete("s", "t", {J("null"), J("3")}, {"a", "b"});
  ASSERT_TRUE(st);
  EXPECT_EQ(st->sql, R"(DELETE FROM "s"."t" WHERE "a" IS NULL AND "b" = $1)");
  EXPECT_EQ(st->preview, R"(DELETE FROM "s"."t" WHERE "a" IS NULL AND "b" = '3')");
  EXPECT_EQ(st->args, (std::vector<Arg>{"3"}));
}

TEST(PlannerTest, InsertsWithAndWithoutColumns) {
  // No columns: the preview equals the SQL and nothing is bound.
  Statement empty = BuildInsert("public", "t", {});
  EXPECT_EQ(empty.sql, R"(INSERT INTO "public"."t" DEFAULT VALUES)");
  EXPECT_EQ(empty.preview, empty.sql);
  EXPECT_TRUE(empty.args.empty());

  // Double quotes in names are doubled, non-ASCII names pass byte for byte, and a JSON object
  // binds as its compact text.
  Statement st = BuildInsert("we\"ird", "Täble x", {{"a\"b", J("true")}, {"doc", J(R"({"k":[1,2]})")}});
  EXPECT_EQ(st.sql, R"(INSERT INTO "we""ird"."Täble x" ("a""b", "doc") VALUES ($1, $2))");
  EXPECT_EQ(st.preview, R"(INSERT INTO "we""ird"."Täble x" ("a""b", "doc") VALUES ('true', '{"k":[1,2]}'))");
  EXPECT_EQ(st.args, (std::vector<Arg>{"true", R"({"k":[1,2]})"}));
}

TEST(PlannerTest, PlanningErrors) {
  struct Case {
    const char* name;
    std::vector<Json> identity;
    std::vector<std::string> columns;
    std::vector<CellChange> changes;
    const char* error;
  };
  const CellChange cell{"name", J("null"), J(R"("x")")};
  // Each case trips one check of BuildUpdate; the messages must match byte for byte, counts
  // included.
  const Case cases[] = {
      {"no changed cells", {J(R"("7")")}, {"id"}, {}, "update with no changed columns"},
      {"fewer values than columns", {J(R"("1")")}, {"a", "b"}, {cell}, "identity column/value mismatch (2 cols, 1 vals)"},
      {"no identity columns", {}, {}, {cell}, "row has no identity columns"},
  };
  for (const auto& c : cases) {
    auto st = BuildUpdate("public", "t", c.identity, c.columns, c.changes);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().message(), c.error) << c.name;
  }
  // BuildDelete shares the identity checks.
  auto del = BuildDelete("public", "t", {}, {});
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().message(), "row has no identity columns");
}

TEST(PlannerTest, PlanListsDeletesThenUpdatesThenInserts) {
  std::vector<EditChange> edits{{{J(R"("1")")}, {"id"}, {{"n", J("1"), J("2")}}}};
  std::vector<InsertChange> inserts{{{{"n", J("3")}}}};
  std::vector<DeleteChange> deletes{{{J(R"("2")")}, {"id"}}};
  // The plan order comes from the statement kind, not from the order of the arguments.
  auto plan = BuildPlan("public", "t", edits, inserts, deletes);
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_EQ(plan->size(), 3u);
  EXPECT_EQ((*plan)[0].kind, "delete");
  EXPECT_EQ((*plan)[1].kind, "update");
  EXPECT_EQ((*plan)[2].kind, "insert");
  // Converting a Statement to JSON keeps only kind, preview and expectedRows; sql and args stay
  // out.
  EXPECT_EQ(Json((*plan)[1]), J(R"({"kind":"update","preview":"UPDATE \"public\".\"t\" SET \"n\" = '2' WHERE \"id\" = '1'","expectedRows":1})"));
}

TEST(PlannerTest, PlanRefusesARowStagedForEditAndDeletion) {
  // The identity text "7" and the number 7 bind alike: the same row.
  std::vector<EditChange> edits{{{J(R"("7")")}, {"id"}, {{"n", J("1"), J("2")}}}};
  // The first delete, id 8, is another row; the conflict is the second.
  std::vector<DeleteChange> deletes{{{J("8")}, {"id"}}, {{J("7")}, {"id"}}};
  auto plan = BuildPlan("public", "t", edits, {}, deletes);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message(), "row (id=7) is staged both for an edit and for deletion — keep one of them");
  // Another row, or the same values under other identity columns, is no conflict.
  deletes.pop_back();
  EXPECT_TRUE(BuildPlan("public", "t", edits, {}, deletes));
  // The text 7 under the column code is a different row from id 7.
  EXPECT_TRUE(BuildPlan("public", "t", edits, {}, {{{J(R"("7")")}, {"code"}}}));
}

TEST(PlannerTest, FirstPlanningErrorEndsThePlan) {
  std::vector<EditChange> edits{{{J(R"("1")")}, {"id"}, {}}};
  // The edit has no changes, so BuildUpdate fails; the one empty insert would have been DEFAULT
  // VALUES, but only the error is returned.
  auto plan = BuildPlan("public", "t", edits, {{}}, {});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message(), "update with no changed columns");
}

TEST(PlannerTest, SelectsByIdentity) {
  // Column names are quoted with their quotes doubled.
  Query q = BuildSelectByIdentity("public", "t", {"a\"b", "id"}, {"id"}, {J(R"("7")")});
  EXPECT_EQ(q.sql, R"(SELECT "a""b", "id" FROM "public"."t" WHERE "id" = $1)");
  EXPECT_EQ(q.args, (std::vector<Arg>{"7"}));
  // Expressions go in unquoted, as written.
  Query e = BuildSelectExprsByIdentity("public", "t", {R"("doc"::text)"}, {"ctid", "xmin"}, {Json("(0,1)"), J(R"("5")")});
  EXPECT_EQ(e.sql, R"(SELECT "doc"::text FROM "public"."t" WHERE "ctid" = $1 AND "xmin" = $2)");
}

TEST(PlannerTest, IdentityLabel) {
  // A number shows as its bound text, and the value missing for b shows <nil>.
  EXPECT_EQ(IdentityLabel({"id"}, {J("7")}), "(id=7)");
  EXPECT_EQ(IdentityLabel({"a", "b"}, {J(R"("x y")")}), "(a=x y, b=<nil>)");
}

}  // namespace
}  // namespace quorvel::dml
