/*
 * Checks ReplacingFile in a temporary folder. A commit puts all the written text, including a
 * write larger than the buffer, in place of an old file and gives it the expected mode. A writer
 * dropped before Commit leaves the old file and no temporary file. A missing folder gives a create
 * error that names the temporary path.
 */
#include "export/replacing_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvel::exports {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts the entries of a folder, to show that no temporary file is left beside the target.
std::size_t Entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ReplacingFileTest, CommitReplacesTheTargetWithEverythingWritten) {
  quorvel::testing::TempDir dir;
  fs::path target = fs::path(dir.path()) / "out.csv";
  std::ofstream(target) << "old";
  auto file = ReplacingFile::Create(target.string());
  ASSERT_TRUE(file) << file.error().message();
  // Larger than three buffers, so it is written straight through rather than buffered.
  std::string big(3 * kWriteBufferBytes + 17, 'x');
  ASSERT_TRUE((*file)->Write("head,"));
  ASSERT_TRUE((*file)->Write(big));
  ASSERT_TRUE((*file)->Write("tail"));
  // Before Commit, the target still holds its old text.
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(fs::path((*file)->temp_path()).parent_path(), target.parent_path());
  ASSERT_TRUE((*file)->Commit());
  EXPECT_EQ(Read(target), "head," + big + "tail");
  // Destroying a committed writer removes nothing, which leaves only the target.
  file->reset();
  EXPECT_EQ(Entries(dir.path()), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The umask can only be read by setting it, so the old mask is set back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(ReplacingFileTest, AWriterDroppedBeforeCommitLeavesTheTargetAlone) {
  quorvel::testing::TempDir dir;
  fs::path target = fs::path(dir.path()) / "out.csv";
  std::ofstream(target) << "old";
  {
    auto file = ReplacingFile::Create(target.string());
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->Write(std::string(2 * kWriteBufferBytes, 'y')));
    EXPECT_TRUE(fs::exists((*file)->temp_path()));
  }
  // The dropped writer removed its temporary file, so only the untouched target remains.
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(ReplacingFileTest, AFolderThatIsNotThereIsAClearError) {
  auto file = ReplacingFile::Create("/nonexistent-folder/out.csv");
  ASSERT_FALSE(file);
  // The temporary name is a dot, the target's file name, a random part and ".part", placed in the
  // target's folder.
  EXPECT_TRUE(file.error().message().starts_with("create /nonexistent-folder/.out.csv.")) << file.error().message();
  EXPECT_TRUE(file.error().message().ends_with(": No such file or directory")) << file.error().message();
}

}  // namespace
}  // namespace quorvel::exports
