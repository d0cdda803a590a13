/*
 * Drives HistoryService through the registry as the page does: recorded entries list newest first
 * and Clear empties them; without a store List is an empty array and Clear still succeeds.
 */
#include "services/history_service.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvel::services {
namespace {

TEST(HistoryService, ListsNewestFirstAndClears) {
  testing::TempDir dir;
  auto store = history::Store::Open(dir.path());
  ASSERT_TRUE(store);
  HistoryService service(store->get());
  bridge::Registry registry;
  service.Register(registry);
  for (const char* sql : {"select 1", "select 2"}) {
    history::Entry e;
    e.sql = sql;
    ASSERT_TRUE((*store)->Record(e));
  }
  bridge::Reply list = registry.Call("HistoryService", "List", Json::array());
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.body.size(), 2u);
  // The second record gets id 2, so the first listed element is the later one.
  EXPECT_EQ(list.body[0]["id"], 2);
  EXPECT_EQ(list.body[0]["sql"], "select 2");
  // An entry recorded without a connection carries no conn_id key.
  EXPECT_FALSE(list.body[0].contains("conn_id"));
  EXPECT_TRUE(registry.Call("HistoryService", "Clear", Json::array()).ok);
  EXPECT_EQ(registry.Call("HistoryService", "List", Json::array()).body, Json::array());
}

TEST(HistoryService, WithoutAStoreTheListIsEmptyAndClearSucceeds) {
  HistoryService service(nullptr);
  bridge::Registry registry;
  service.Register(registry);
  EXPECT_EQ(registry.Call("HistoryService", "List", Json::array()).body, Json::array());
  EXPECT_TRUE(registry.Call("HistoryService", "Clear", Json::array()).ok);
}

}  // namespace
}  // namespace quorvel::services
