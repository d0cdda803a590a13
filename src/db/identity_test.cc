// The identity decision over catalogue facts.
#include "db/identity.h"

#include <gtest/gtest.h>

namespace quorvel::db {
namespace {

using Cols = std::vector<std::string>;

// Each case passes one relkind, primary key and candidate list to DecideIdentity, then checks
// strategy, columns and reason, and that both editable and the presence of columns hold exactly
// when the strategy is not "none".
TEST(DecideIdentityTest, FirstRuleThatApplies) {
  struct Case {
    const char* name;
    const char* relkind;
    Cols pk;
    std::vector<UniqueCandidate> uniques;
    const char* strategy;
    Cols columns;
    const char* reason;
  };
  // A nullable one-column candidate comes before an all-NOT-NULL pair, so without a primary key
  // "code" must be passed over and the pair chosen; with a primary key the candidates are ignored.
  const std::vector<UniqueCandidate> nullable_then_two{{{"code"}, false}, {{"a", "b"}, true}};
  const Case cases[] = {
      {"primary key in key order", "r", {"a", "b"}, nullable_then_two, "pk", {"a", "b"}, ""},
      {"first unique key that is all NOT NULL", "r", {}, nullable_then_two, "unique", {"a", "b"}, ""},
      {"a unique key decides for a materialized view", "m", {}, {{{"id"}, true}}, "unique", {"id"}, ""},
      {"empty candidate skipped", "r", {}, {{{}, true}}, "ctid", {"ctid", "xmin"}, ""},
      {"plain table without a key", "r", {}, {{{"code"}, false}}, "ctid", {"ctid", "xmin"}, ""},
      {"partitioned", "p", {}, {}, "none", {}, "Partitioned table without a primary key — not editable."},
      {"view", "v", {}, {}, "none", {}, "Views are not editable."},
      {"foreign", "f", {}, {}, "none", {}, "Foreign tables are not editable."},
      {"materialized view", "m", {}, {}, "none", {}, "Materialized views are not editable."},
      {"anything else", "S", {}, {}, "none", {}, "No primary key or unique constraint — not editable."},
  };
  for (const auto& c : cases) {
    models::RowIdentity id = DecideIdentity(c.relkind, c.pk, c.uniques);
    EXPECT_EQ(id.strategy, c.strategy) << c.name;
    // value_or maps absent columns to an empty list so "none" cases compare with {}; the last
    // check separately requires them to be absent, not merely empty.
    EXPECT_EQ(id.columns.value_or(Cols{}), c.columns) << c.name;
    EXPECT_EQ(id.editable, std::string(c.strategy) != "none") << c.name;
    EXPECT_EQ(id.reason, c.reason) << c.name;
    EXPECT_EQ(id.columns.has_value(), std::string(c.strategy) != "none") << c.name;
  }
}

}  // namespace
}  // namespace quorvel::db
