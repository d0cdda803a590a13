/*
 * Tests Store against a real temporary folder with a fake clock. The fixture opens a store in a
 * "quorvel" subfolder using now_ as the time, and a test can call Open again to load what the
 * first store wrote. The tests cover id assignment and store-set times, the exact pretty-printed
 * file and its 0600 mode, and keys left out when empty. They also cover blank names, explicit ids
 * across a reopen, case-insensitive listing order, deletion, a damaged file, an unreadable file
 * and a failed write.
 */
#include "savedquery/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/file_rights.h"
#include "testing/temp_dir.h"

namespace quorvel::savedquery {
namespace {

namespace fs = std::filesystem;

class SavedQueryStoreTest : public ::testing::Test {
 protected:
  // The folder does not exist yet, so this first open also checks that New creates it.
  void SetUp() override { store_ = Open(); }

  std::unique_ptr<Store> Open() {
    // The clock reads now_ on each call, so a test that assigns now_ changes the times that later
    // saves receive.
    auto store = Store::New(dir_.string(), [this] { return now_; });
    EXPECT_TRUE(store) << store.error().message();
    // Returns null after recording the failure, rather than stopping the test from inside a
    // helper.
    return store ? std::move(*store) : nullptr;
  }
  static SavedQuery Query(std::string name, std::string folder = "", std::int64_t id = 0) {
    SavedQuery q;
    q.id = id;
    q.name = std::move(name);
    q.sql = "select 1";
    q.folder = std::move(folder);
    return q;
  }
  fs::path File() const { return dir_ / "saved_queries.json"; }

  testing::TempDir tmp_;  // first, so that it outlives the store
  const fs::path root_{tmp_.path()};
  // A subfolder of the temporary folder, so New has to create it.
  const fs::path dir_ = root_ / "quorvel";
  std::int64_t now_ = 1000;
  std::unique_ptr<Store> store_;
};

TEST_F(SavedQueryStoreTest, CreatesWithStoreTimesAndUpdatesInPlace) {
  // The padding shows names are stored untrimmed; the caller's times 5 and 6 must be replaced by
  // 1000.
  SavedQuery q = Query("  report  ", "Sales");
  q.created_at_ms = 5;
  q.updated_at_ms = 6;
  q.tags = {"b", "a"};
  q.description = "monthly";
  Result<SavedQuery> first = store_->Save(q);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->name, "  report  ");  // stored untrimmed
  EXPECT_EQ(first->created_at_ms, 1000);
  EXPECT_EQ(first->updated_at_ms, 1000);
  EXPECT_EQ(store_->Save(Query("second")).value().id, 2);

  now_ = 2000;
  // An update carrying id 1 with no tags, description or folder: every field is replaced, so the
  // tags and "Sales" folder are cleared while created_at_ms stays 1000.
  SavedQuery change = Query("renamed", "", 1);
  change.created_at_ms = 1;
  Result<SavedQuery> updated = store_->Save(change);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->created_at_ms, 1000);
  EXPECT_EQ(updated->updated_at_ms, 2000);
  EXPECT_TRUE(updated->tags.empty());

  // Insertion order, to_json's key order and two-space indentation; folder, tags and description
  // are absent because the update cleared them and the second query never had them.
  EXPECT_EQ(testing::ReadFile(File()), R"([
  {
    "id": 1,
    "name": "renamed",
    "sql": "select 1",
    "created_at_ms": 1000,
    "updated_at_ms": 2000
  },
  {
    "id": 2,
    "name": "second",
    "sql": "select 1",
    "created_at_ms": 1000,
    "updated_at_ms": 1000
  }
])");
  struct stat st {};
  // Only the permission bits are compared: owner read and write, nothing for group or others.
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SavedQueryStoreTest, TagsFolderAndDescriptionAreWrittenOnlyWhenSet) {
  SavedQuery q = Query("tagged", "f");
  q.tags = {"x", "y"};
  q.description = "d";
  ASSERT_TRUE(store_->Save(q));
  Json file = Json::parse(testing::ReadFile(File()));
  EXPECT_EQ(file[0]["tags"], Json::array({"x", "y"}));
  EXPECT_EQ(file[0]["folder"], "f");
  EXPECT_EQ(file[0]["description"], "d");

  // "tags": [] parses to an empty vector, so it is left out on write like a field that was never
  // set.
  SavedQuery bare = Json::parse(R"({"name": "bare", "sql": "s", "tags": []})").get<SavedQuery>();
  ASSERT_TRUE(store_->Save(bare));
  file = Json::parse(testing::ReadFile(File()));
  for (const char* key : {"tags", "folder", "description"}) EXPECT_FALSE(file[1].contains(key)) << key;
}

TEST_F(SavedQueryStoreTest, ABlankNameChangesNothing) {
  ASSERT_TRUE(store_->Save(Query("kept")));
  std::string before = testing::ReadFile(File());
  // Empty, spaces only and tab-newline are all blank.
  for (const char* name : {"", "   ", "\t\n"}) {
    Result<SavedQuery> saved = store_->Save(Query(name));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "saved query requires a name");
  }
  EXPECT_EQ(testing::ReadFile(File()), before);
  EXPECT_EQ(store_->List().value().size(), 1u);
}

TEST_F(SavedQueryStoreTest, AMadeUpIdCreatesAQueryUnderExactlyThatId) {
  ASSERT_TRUE(store_->Save(Query("one")));
  // 40 is stored as given and raises the counter, so the next is 41; the lower id 7 does not lower
  // it, so the one after is 42.
  EXPECT_EQ(store_->Save(Query("made up", "", 40)).value().id, 40);
  EXPECT_EQ(store_->Save(Query("next")).value().id, 41);
  EXPECT_EQ(store_->Save(Query("low", "", 7)).value().id, 7);
  EXPECT_EQ(store_->Save(Query("after low")).value().id, 42);

  // A second store on the same file loads all five queries; the largest id is 42, so the next new
  // one gets 43.
  auto reopened = Open();
  EXPECT_EQ(reopened->List().value().size(), 5u);
  EXPECT_EQ(reopened->Save(Query("after restart")).value().id, 43);
}

TEST_F(SavedQueryStoreTest, ListsByFolderThenNameIgnoringCaseAndKeepsTiesInOrder) {
  struct Item {
    const char* folder;
    const char* name;
  };
  // Folders differ only in case, and two of them begin with "Ä"/"ä" to exercise lowering beyond
  // ASCII.
  for (Item item : {Item{"reports", "b"}, Item{"Reports", "A"}, Item{"", "z"}, Item{"REPORTS", "a"},
                    Item{"admin", "x"}, Item{"", "Y"}, Item{"Ärger", "n"}, Item{"ärger", "M"}}) {
    ASSERT_TRUE(store_->Save(Query(item.name, item.folder)));
  }
  std::vector<std::string> order;
  std::vector<SavedQuery> listed = store_->List().value();
  for (const SavedQuery& q : listed) order.push_back(q.folder + "/" + q.name);
  // Top level first with "Y" before "z" by lowered name; "Reports/A" and "REPORTS/a" tie and keep
  // save order; the two ärger folders come last and tie only when the C.UTF-8 locale folds "Ä", so
  // "M" precedes "n".
  EXPECT_EQ(order, (std::vector<std::string>{"/Y", "/z", "admin/x", "Reports/A", "REPORTS/a", "reports/b",
                                             "ärger/M", "Ärger/n"}));
}

TEST_F(SavedQueryStoreTest, DeletingRemovesOneQueryAndAnUnknownIdTouchesNothing) {
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(store_->Save(Query(name)));
  // Removes the middle query, so the survivors keep their relative order.
  ASSERT_TRUE(store_->Delete(2));
  std::string after = testing::ReadFile(File());
  Json file = Json::parse(after);
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[0]["name"], "a");
  EXPECT_EQ(file[1]["name"], "c");

  // Sets the modification time to the clock's epoch, so any rewrite by the next call would show.
  fs::last_write_time(File(), fs::file_time_type{});
  EXPECT_TRUE(store_->Delete(99));
  EXPECT_EQ(fs::last_write_time(File()), fs::file_time_type{});  // not rewritten
  EXPECT_EQ(testing::ReadFile(File()), after);
}

TEST_F(SavedQueryStoreTest, ADamagedFileIsKeptAsideAndTheListStartsEmpty) {
  // An object instead of an array fails to parse as a list, so the file counts as damaged; SetUp's
  // store already created the folder.
  std::ofstream(File(), std::ios::trunc) << "{\"id\": 3}";
  auto store = Open();
  EXPECT_TRUE(store->List().value().empty());
  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(dir_)) {
    // rfind with position 0 is a prefix test.
    if (e.path().filename().string().rfind("saved_queries.json.corrupt-", 0) == 0) backups.push_back(e.path());
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(testing::ReadFile(backups[0]), "{\"id\": 3}");
  // Ids restart at 1 because nothing from the moved-aside file was loaded.
  EXPECT_EQ(store->Save(Query("new")).value().id, 1);
  EXPECT_EQ(Json::parse(testing::ReadFile(File())).size(), 1u);
}

TEST_F(SavedQueryStoreTest, AFileThatCannotBeReadIsLeftUntouchedAndEveryCallSaysSo) {
  ASSERT_TRUE(store_->Save(Query("mine")));
  const std::string kept = testing::ReadFile(File());
  ::chmod(File().c_str(), 0);
  std::unique_ptr<Store> store;
  {
    testing::WithoutFileOverride rights;
    ASSERT_TRUE(rights.ok());
    store = Open();
  }
  ASSERT_NE(store, nullptr);
  // The path, the fixed phrase, then StoreFile's load error "open <path>: Permission denied";
  // Save, Delete and List must each return exactly this.
  const std::string want = File().string() + " could not be read, so it is left untouched: open " +
                           File().string() + ": Permission denied";
  Result<SavedQuery> saved = store->Save(Query("other"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), want);
  Status deleted = store->Delete(1);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), want);
  auto listed = store->List();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), want);
  // The file still holds the first store's bytes unchanged.
  EXPECT_EQ(testing::ReadFile(File()), kept);
}

TEST_F(SavedQueryStoreTest, AWriteErrorIsReturnedAndTheChangeKeptInMemory) {
  // Created after SetUp, so New loaded a missing file and the store is usable; only the write
  // fails.
  fs::create_directories(File() / "blocker");  // the rename cannot replace it
  Result<SavedQuery> saved = store_->Save(Query("unsaved"));
  ASSERT_FALSE(saved);
  // The unsaved query is still in memory and therefore listed.
  EXPECT_EQ(store_->List().value().size(), 1u);
}

}  // namespace
}  // namespace quorvel::savedquery
