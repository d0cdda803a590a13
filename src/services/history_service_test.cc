#include "services/history_service.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace quorvel::services {
namespace {

TEST(HistoryService, ListsNewestFirstAndClears) {
  char tmpl[] = "/tmp/quorvel-histsvc-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  auto store = history::Store::New(tmpl);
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
  EXPECT_EQ(list.body[0]["id"], 2);
  EXPECT_EQ(list.body[0]["sql"], "select 2");
  EXPECT_FALSE(list.body[0].contains("conn_id"));
  EXPECT_TRUE(registry.Call("HistoryService", "Clear", Json::array()).ok);
  EXPECT_EQ(registry.Call("HistoryService", "List", Json::array()).body, Json::array());
  std::filesystem::remove_all(tmpl);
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
