/*
 * Drives SavedQueryService only through the bridge registry, as the page would: arguments go in as
 * a JSON array and replies are read from ok and body. One test runs against a real store in a
 * temporary directory; the other checks the answers given when there is no store.
 */
#include "services/saved_query_service.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvel::services {
namespace {

TEST(SavedQueryService, SavesListsAndDeletesForThePage) {
  testing::TempDir dir;
  auto store = savedquery::Store::Open(dir.path());
  ASSERT_TRUE(store);
  SavedQueryService service(store->get());
  bridge::Registry registry;
  service.Register(registry);

  bridge::Reply saved = registry.Call("SavedQueryService", "Save",
                                      Json::array({{{"id", 0}, {"name", "q"}, {"sql", "select 1"}, {"tags", {"t"}}}}));
  ASSERT_TRUE(saved.ok) << saved.body.dump();
  // A request with id 0 into a fresh store comes back with id 1 and a positive creation time.
  EXPECT_EQ(saved.body["id"], 1);
  EXPECT_GT(saved.body["created_at_ms"].get<std::int64_t>(), 0);

  // A name of a single space is refused; the reply has ok false and the store's message in body.
  bridge::Reply blank = registry.Call("SavedQueryService", "Save", Json::array({{{"name", " "}}}));
  ASSERT_FALSE(blank.ok);
  EXPECT_EQ(blank.body["message"], "saved query requires a name");

  EXPECT_EQ(registry.Call("SavedQueryService", "List", Json::array()).body.size(), 1u);
  EXPECT_TRUE(registry.Call("SavedQueryService", "Delete", Json::array({1})).ok);
  // Deleting an id that was never saved still succeeds.
  EXPECT_TRUE(registry.Call("SavedQueryService", "Delete", Json::array({12345678901234LL})).ok);
  EXPECT_EQ(registry.Call("SavedQueryService", "List", Json::array()).body, Json::array());
}

TEST(SavedQueryService, WithoutAStoreNothingIsKeptAndNothingFails) {
  SavedQueryService service(nullptr);
  bridge::Registry registry;
  service.Register(registry);
  bridge::Reply saved = registry.Call("SavedQueryService", "Save", Json::array({{{"name", "q"}, {"sql", "s"}}}));
  ASSERT_TRUE(saved.ok);
  // The reply is the default record, not the name and sql that were sent.
  EXPECT_EQ(saved.body, Json::parse(R"({"id":0,"name":"","sql":"","created_at_ms":0,"updated_at_ms":0})"));
  EXPECT_EQ(registry.Call("SavedQueryService", "List", Json::array()).body, Json::array());
  EXPECT_TRUE(registry.Call("SavedQueryService", "Delete", Json::array({3})).ok);
}

}  // namespace
}  // namespace quorvel::services
