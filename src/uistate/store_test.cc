/*
 * Exercises uistate::Store against real files in a TempDir: defaults, persistence across opens,
 * permissions, damaged files kept aside, unreadable files left alone and failed writes.
 */
#include "uistate/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvel::uistate {
namespace {

namespace fs = std::filesystem;

class UiStateStoreTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_;
  // root_ is built after tmp_ because members initialize in declaration order.
  const fs::path root_{tmp_.path()};
};

TEST_F(UiStateStoreTest, StartsNormalAndRemembersAcrossOpens) {
  fs::path dir = root_ / "nested" / "quorvel";
  auto store = Store::Open(dir.string());
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_FALSE((*store)->Fullscreen());
  // Only the permission bits are compared; the directory must be exactly 0700.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE((*store)->SetFullscreen(true));
  // The expected text pins PrettyJson's two-space indent and lack of a trailing newline.
  EXPECT_EQ(testing::ReadFile(dir / "uistate.json"), "{\n  \"fullscreen\": true\n}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "uistate.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = Store::Open(dir.string());
  ASSERT_TRUE(again);
  EXPECT_TRUE((*again)->Fullscreen());
}

TEST_F(UiStateStoreTest, DamagedFileMeansNormalIsKeptAsideAndIsRewrittenValid) {
  // Invalid JSON, a non-object, a non-boolean flag and an empty file are each treated as damaged.
  for (const char* damaged : {"{not json", "[]", "{\"fullscreen\": \"yes\"}", ""}) {
    { std::ofstream(root_ / "uistate.json") << damaged; }
    auto store = Store::Open(root_.string());
    ASSERT_TRUE(store);
    EXPECT_FALSE((*store)->Fullscreen()) << damaged;
    std::vector<fs::path> backups;
    for (const auto& e : fs::directory_iterator(root_)) {
      if (e.path().filename().string().starts_with("uistate.json.corrupt-")) backups.push_back(e.path());
    }
    // Exactly one backup, since the previous pass's backup is removed below.
    ASSERT_EQ(backups.size(), 1u) << damaged;
    EXPECT_EQ(testing::ReadFile(backups[0]), damaged);
    fs::remove(backups[0]);
    ASSERT_TRUE((*store)->SetFullscreen(false));
    EXPECT_EQ(testing::ReadFile(root_ / "uistate.json"), "{\n  \"fullscreen\": false\n}");
  }
}

TEST_F(UiStateStoreTest, AFileThatCannotBeReadIsNeverOverwritten) {
  fs::create_directory(root_ / "uistate.json");  // read() fails even for root
  auto store = Store::Open(root_.string());
  ASSERT_TRUE(store);
  EXPECT_FALSE((*store)->Fullscreen());
  Status set = (*store)->SetFullscreen(true);
  ASSERT_FALSE(set);
  const std::string path = (root_ / "uistate.json").string();
  // The error names the path twice: once for the refusal and once inside the underlying read
  // error.
  EXPECT_EQ(set.error().message(), path + " could not be read, so it is left untouched: read " +
                                       path + ": Is a directory");
  // The directory is still there, so the refused write did not replace it.
  EXPECT_TRUE(fs::is_directory(root_ / "uistate.json"));
}

TEST_F(UiStateStoreTest, FailedWriteKeepsTheFlagInMemory) {
  auto store = Store::Open(root_.string());
  ASSERT_TRUE(store);
  // A non-empty directory where the file should be makes the rename fail.
  fs::create_directory(root_ / "uistate.json");
  { std::ofstream(root_ / "uistate.json" / "x") << "x"; }
  EXPECT_FALSE((*store)->SetFullscreen(true));
  // Fullscreen reports true although nothing was written.
  EXPECT_TRUE((*store)->Fullscreen());
}

TEST_F(UiStateStoreTest, UncreatableDirectoryIsAnError) {
  { std::ofstream(root_ / "file") << "x"; }
  // A regular file sits where a parent directory is needed, so create_directories fails.
  EXPECT_FALSE(Store::Open((root_ / "file" / "sub").string()));
}

}  // namespace
}  // namespace quorvel::uistate
