// CheckRequest: a staged request against the table as it is now.
#include "services/edit_checks.h"

#include <gtest/gtest.h>

namespace quorvel::services {
namespace {

// Builds a request for "s"."t" with an empty connection id, filling connection id, schema, table,
// edits, inserts and deletes in that order.
ApplyRequest Request(std::vector<dml::EditChange> edits, std::vector<dml::InsertChange> inserts,
                     std::vector<dml::DeleteChange> deletes) {
  return {"", "s", "t", std::move(edits), std::move(inserts), std::move(deletes)};
}

TEST(CheckRequestTest, RefusesColumnsAndIdentitiesTheTableNoLongerHas) {
  std::vector<db::TableColumn> columns(2);
  columns[0].name = "id";
  columns[1].name = "name";
  // pk is editable with identity columns (tableoid, id); none has no columns, is not editable and
  // carries a reason.
  const models::RowIdentity pk{"pk", std::vector<std::string>{"tableoid", "id"}, true, ""};
  const models::RowIdentity none{"none", std::nullopt, false, "Views are not editable."};
  // The edit identifies its row by tableoid and id and changes the column name.
  const dml::EditChange edit{{Json("1"), Json("7")}, {"tableoid", "id"}, {{"name", nullptr, Json("x")}}};
  // This delete identifies by id alone, so it differs from pk's (tableoid, id).
  const dml::DeleteChange by_id{{Json("7")}, {"id"}};
  struct Case {
    const char* name;
    ApplyRequest request;
    models::RowIdentity identity;
    const char* error;  // empty: accepted
  };
  // Even the none identity accepts inserts; staged identity columns must equal the current ones
  // exactly, order included, and a changed or inserted column must exist.
  const Case cases[] = {
      {"current columns and identity", Request({edit}, {{{{"name", Json("n")}}}}, {}), pk, ""},
      {"inserts need no identity", Request({}, {{{{"id", Json(3)}}}}, {}), none, ""},
      {"an inserted column that is gone", Request({}, {{{{"gone", Json(1)}}}}, {}), pk,
       R"(column "gone" no longer exists in "s"."t" — reload the table)"},
      {"a changed column that is gone",
       Request({{edit.identity, edit.identity_columns, {{"nme", nullptr, Json("x")}}}}, {}, {}), pk,
       R"(column "nme" no longer exists in "s"."t" — reload the table)"},
      {"a delete by the identity without tableoid", Request({}, {}, {by_id}), pk,
       R"(the row identity of "s"."t" is now (tableoid, id), the staged rows use (id) — reload the table)"},
      {"a table that is no longer editable", Request({edit}, {}, {}), none,
       R"(the row identity of "s"."t" is now none, the staged rows use (tableoid, id) — reload the table)"},
  };
  for (const auto& c : cases) {
    Status checked = CheckRequest(c.request, columns, c.identity);
    // An empty error string marks a case that must be accepted.
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().message();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvel::services
