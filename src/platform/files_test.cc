/*
 * Tests the file helpers in a fresh temporary directory. ReadWholeFile is tried on a large file
 * with a NUL byte, a missing file and a directory. MakePrivateDir is tried on a three-level path
 * with a trailing slash, the same existing tree, and a regular file. MoveAside is tried on a
 * damaged file, then on the path once it is gone.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_;
  const fs::path root_{tmp_.path()};
};

TEST_F(FilesTest, ReadsWholeFilesAndTellsAMissingOneApart) {
  // 100000 bytes spans several 16384-byte reads, so the chunks must be joined in order; the NUL at
  // index 5 must survive.
  std::string content(100000, 'x');
  content[5] = '\0';
  std::ofstream(root_ / "f", std::ios::binary) << content;
  Result<std::string> read = ReadWholeFile((root_ / "f").string());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, content);

  Result<std::string> missing = ReadWholeFile((root_ / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());

  Result<std::string> dir = ReadWholeFile(root_.string());
  ASSERT_FALSE(dir);
  // A directory opens but cannot be read, and that error is not kNotFound.
  EXPECT_FALSE(dir.error().IsNotFound());
}

TEST_F(FilesTest, MakesEveryMissingLevelPrivate) {
  fs::path dir = root_ / "a" / "b" / "c";
  // The trailing slash gives an empty last part, which MakePrivateDir skips.
  ASSERT_TRUE(MakePrivateDir(dir.string() + "/"));
  for (fs::path p : {root_ / "a", root_ / "a" / "b", dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_TRUE(MakePrivateDir(dir.string()));  // already there

  std::ofstream(root_ / "file") << "x";
  Status not_dir = MakePrivateDir((root_ / "file").string());
  ASSERT_FALSE(not_dir);
  // mkdir on the existing file gives EEXIST, so the failure comes from the later stat check, with
  // exactly this message.
  EXPECT_EQ(not_dir.error().message(), "mkdir " + (root_ / "file").string() + ": not a directory");
}

TEST_F(FilesTest, MovesADamagedFileAsideUnderATimeStamp) {
  std::ofstream(root_ / "state.json") << "{broken";
  Result<std::string> backup = MoveAside((root_ / "state.json").string());
  ASSERT_TRUE(backup) << backup.error().message();
  std::string prefix = (root_ / "state.json.corrupt-").string();
  ASSERT_EQ(backup->rfind(prefix, 0), 0u);
  // Everything after the prefix must be digits, the nanosecond time stamp.
  EXPECT_EQ(backup->substr(prefix.size()).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "state.json"));
  std::ifstream in(*backup);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "{broken");
  // The file has already moved, so a second rename of the same path fails.
  EXPECT_FALSE(MoveAside((root_ / "state.json").string()));
}

}  // namespace
}  // namespace quorvel::platform
