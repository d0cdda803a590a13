/*
 * Tests Store only through its public calls and by reading history.json from disk. The tests cover
 * id assignment and ordering, the exact file layout and permissions, trimming to the maximum, id
 * continuity across restarts and Clear, damaged and unreadable files, and directory and write
 * errors. The fixture points each store at a directory two levels below a fresh temporary root, so
 * New itself must create that directory.
 */
#include "history/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/file_rights.h"
#include "testing/temp_dir.h"

namespace quorvel::history {
namespace {

namespace fs = std::filesystem;

class HistoryStoreTest : public ::testing::Test {
 protected:
  // Uses EXPECT because the helper returns a value. On failure it reports the error and returns
  // nullptr.
  std::unique_ptr<Store> Open(int max = kDefaultMaxEntries) {
    auto store = Store::New(dir_.string(), max);
    EXPECT_TRUE(store) << store.error().message();
    return store ? std::move(*store) : nullptr;
  }
  // Builds a successful entry holding only the SQL. Every other field keeps its default, including
  // id 0.
  static Entry Run(std::string sql) {
    Entry e;
    e.sql = std::move(sql);
    e.success = true;
    return e;
  }
  static std::vector<std::int64_t> Ids(const std::vector<Entry>& entries) {
    std::vector<std::int64_t> ids;
    for (const Entry& e : entries) ids.push_back(e.id);
    return ids;
  }

  // Collects the files whose names start with "history.json.corrupt-". The rfind call with
  // position 0 is a prefix test.
  std::vector<fs::path> Backups() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind("history.json.corrupt-", 0) == 0) found.push_back(e.path());
    }
    return found;
  }

  testing::TempDir tmp_;
  const fs::path root_{tmp_.path()};
  // This directory does not exist until New creates it, so the mode checks below see New's own
  // mode.
  const fs::path dir_ = root_ / "data" / "quorvel";
};

TEST_F(HistoryStoreTest, RecordsUnderNewIdsNewestFirstInAPrivateFile) {
  auto store = Open();
  Entry first = Run("select 1");
  first.id = 99;  // replaced by the store
  first.conn_id = "c1";
  first.started_at_ms = 1700000000123;
  first.duration_ms = 12;
  first.row_count = 1;
  first.is_select = true;
  ASSERT_TRUE(store->Record(first));
  Entry failed = Run("drop table x");
  failed.success = false;
  failed.error_msg = "42P01: table \"x\" does not exist";
  failed.source = "designer";
  ASSERT_TRUE(store->Record(failed));
  ASSERT_TRUE(store->Record(Run("select 3")));

  std::vector<Entry> list = store->List().value();
  // Ids are assigned 1, 2 and 3 in the order of the Record calls, and List returns them newest
  // first.
  EXPECT_EQ(Ids(list), (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_EQ(list[2].conn_id, "c1");
  EXPECT_EQ(list[1].source, "designer");

  // The file holds the entries oldest first, with keys in to_json's order. The empty conn_id,
  // error_msg and source fields are absent.
  EXPECT_EQ(testing::ReadFile(dir_ / "history.json"),
            R"([
  {
    "id": 1,
    "sql": "select 1",
    "conn_id": "c1",
    "started_at_ms": 1700000000123,
    "duration_ms": 12,
    "success": true,
    "row_count": 1,
    "is_select": true
  },
  {
    "id": 2,
    "sql": "drop table x",
    "started_at_ms": 0,
    "duration_ms": 0,
    "success": false,
    "error_msg": "42P01: table \"x\" does not exist",
    "row_count": 0,
    "is_select": false,
    "source": "designer"
  },
  {
    "id": 3,
    "sql": "select 3",
    "started_at_ms": 0,
    "duration_ms": 0,
    "success": true,
    "row_count": 0,
    "is_select": false
  }
])");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "history.json").c_str(), &st), 0);
  // Masks the mode down to its permission bits before comparing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

struct TrimCase {
  const char* name;
  int max;          // as passed to New
  int kept;         // the maximum in force
};

class TrimTest : public HistoryStoreTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimTest, KeepsTheNewestEntriesUpToTheMaximum) {
  auto store = Open(GetParam().max);
  const int kept = GetParam().kept;
  // Records one entry more than the maximum. For example, in the Three case four records give ids
  // 1 to 4, and ids 2 to 4 remain.
  for (int i = 1; i <= kept + 1; ++i) ASSERT_TRUE(store->Record(Run("select " + std::to_string(i))));
  std::vector<Entry> list = store->List().value();
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kept));
  EXPECT_EQ(list.front().id, kept + 1);
  EXPECT_EQ(list.back().id, 2);  // the first one was dropped
  Json file = Json::parse(testing::ReadFile(dir_ / "history.json"));
  ASSERT_EQ(file.size(), static_cast<std::size_t>(kept));
  // The file is oldest first, so its first element is the second statement recorded.
  EXPECT_EQ(file[0]["sql"], "select 2");
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i - 1].id, list[i].id);
}

// The Zero and Negative cases check the fallback to kDefaultMaxEntries, and each runs 501 records.
INSTANTIATE_TEST_SUITE_P(Maximums, TrimTest,
                         ::testing::Values(TrimCase{"Default", 500, 500}, TrimCase{"Zero", 0, 500},
                                           TrimCase{"Negative", -3, 500}, TrimCase{"Three", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, IdsContinueAfterARestartAndAfterClear) {
  {
    auto store = Open();
    // Ending the scope destroys the first store before a new one reads the same file.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(store->Record(Run("q")));
  }
  auto store = Open();
  EXPECT_EQ(store->List().value().size(), 4u);
  ASSERT_TRUE(store->Record(Run("after restart")));
  // The four reloaded ids make the next id 5.
  EXPECT_EQ(store->List().value().front().id, 5);

  ASSERT_TRUE(store->Clear());
  EXPECT_TRUE(store->List().value().empty());
  EXPECT_EQ(testing::ReadFile(dir_ / "history.json"), "null");
  ASSERT_TRUE(store->Record(Run("after clear")));
  // Clear empties the list but not the counter, so the next id is 6, not 1.
  EXPECT_EQ(store->List().value().front().id, 6);  // not reused while the store lives

  ASSERT_TRUE(store->Clear());
  // The reopened store finds no entries, so its counter starts again at 0. Ids are kept unique
  // only while one store lives.
  auto restarted = Open();
  EXPECT_TRUE(restarted->List().value().empty());
  EXPECT_TRUE(Backups().empty());  // null is an empty history, not a damaged one
  ASSERT_TRUE(restarted->Record(Run("fresh")));
  EXPECT_EQ(restarted->List().value().front().id, 1);
}

TEST_F(HistoryStoreTest, ADamagedFileIsKeptAsideAndTheHistoryStartsEmpty) {
  // Four damaged inputs: an object instead of an array, truncated JSON, an id of the wrong type,
  // and an empty file. Each pass writes the file anew and opens a new store.
  for (std::string damaged : {"{\"id\": 4}", "[{", "[{\"id\": \"seven\"}]", ""}) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "history.json", std::ios::trunc) << damaged;
    auto store = Open();
    EXPECT_TRUE(store->List().value().empty()) << damaged;
    std::vector<fs::path> backups = Backups();
    ASSERT_EQ(backups.size(), 1u) << damaged;
    EXPECT_EQ(testing::ReadFile(backups[0]), damaged);
    // Removing the backup lets the next pass expect exactly one.
    fs::remove(backups[0]);
    ASSERT_TRUE(store->Record(Run("select 1")));
    EXPECT_EQ(store->List().value().front().id, 1);
    EXPECT_EQ(Json::parse(testing::ReadFile(dir_ / "history.json")).size(), 1u);
  }
}

TEST_F(HistoryStoreTest, AFileThatCannotBeReadIsLeftUntouchedAndEveryCallSaysSo) {
  fs::create_directories(dir_);
  const std::string kept = "[{\"id\": 7, \"sql\": \"select 7\"}]";
  std::ofstream(dir_ / "history.json") << kept;
  ::chmod((dir_ / "history.json").c_str(), 0);
  std::unique_ptr<Store> store;
  {
    testing::WithoutFileOverride rights;
    ASSERT_TRUE(rights.ok());
    store = Open();
  }
  ASSERT_NE(store, nullptr);
  const std::string path = (dir_ / "history.json").string();
  // All three calls must return this same text, which is StoreFile's wording wrapped around the
  // open error.
  const std::string want = path + " could not be read, so it is left untouched: open " + path +
                           ": Permission denied";
  Status recorded = store->Record(Run("select 1"));
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().message(), want);
  Status cleared = store->Clear();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message(), want);
  auto listed = store->List();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), want);
  // Unlike a damaged file, an unreadable one is neither rewritten nor moved aside.
  EXPECT_EQ(testing::ReadFile(dir_ / "history.json"), kept);
  EXPECT_TRUE(Backups().empty());
}

TEST_F(HistoryStoreTest, AnUncreatableDirectoryIsTheOnlyError) {
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "x";
  // A path below a regular file cannot be created as a directory, so New fails.
  auto store = Store::New((root_ / "file" / "quorvel").string());
  EXPECT_FALSE(store);
}

TEST_F(HistoryStoreTest, AWriteErrorIsReturnedButTheEntryIsKept) {
  auto store = Open();
  // A non-empty directory at the file's path makes the write fail after the entry is added in
  // memory.
  fs::create_directories(dir_ / "history.json" / "blocker");  // the rename cannot replace it
  Status s = store->Record(Run("select 1"));
  ASSERT_FALSE(s);
  EXPECT_EQ(store->List().value().size(), 1u);
  // The blocker is still in place, so Clear's rewrite fails as well.
  EXPECT_FALSE(store->Clear());
}

}  // namespace
}  // namespace quorvel::history
