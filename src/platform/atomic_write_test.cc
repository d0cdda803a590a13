/*
 * Tests AtomicWriteFile in a fresh temporary directory for each test. The cases cover
 * create-then-replace with binary content and a mode, empty content, a missing directory, a
 * failing rename, a failing write, and eight threads writing one target. After each failure the
 * tests check that the old target is intact and that TempFiles finds no leftover name containing
 * ".tmp-".
 */
#include "platform/atomic_write.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class AtomicWriteFileTest : public ::testing::Test {
 protected:
  // Names in the directory that look like leftover temporary files.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // Matches the ".tmp-" infix that TempFile::Create puts in every temporary name.
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  }

  testing::TempDir tmp_;
  // dir_ is declared after tmp_ so that tmp_ is already built when dir_ is initialised from it.
  const fs::path dir_{tmp_.path()};
};

TEST_F(AtomicWriteFileTest, CreatesAndReplacesWithTheGivenMode) {
  fs::path target = dir_ / "state.json";
  ASSERT_TRUE(AtomicWriteFile(target.string(), "first", 0600));
  // The content holds a NUL byte, given with an explicit length of 7 so the string is not cut at
  // it; all 7 bytes must come back.
  ASSERT_TRUE(AtomicWriteFile(target.string(), std::string("sec\0ond", 7), 0600));
  EXPECT_EQ(testing::ReadFile(target), std::string("sec\0ond", 7));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Only the permission bits are compared; the file-type bits are masked off.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AtomicWriteFileTest, EmptyContentGivesAnEmptyFile) {
  fs::path target = dir_ / "empty";
  ASSERT_TRUE(AtomicWriteFile(target.string(), "", 0640));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicWriteFileTest, MissingDirectoryFailsAndCreatesNothing) {
  fs::path target = dir_ / "absent" / "file.json";
  Status s = AtomicWriteFile(target.string(), "x", 0600);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("No such file or directory"), std::string::npos)
      << s.error().message();
  // Creating the temporary fails first, and the missing parent is never made, so the test
  // directory stays empty.
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(AtomicWriteFileTest, FailedRenameKeepsTheOldContentAndLeavesNoTempFile) {
  // A non-empty directory at the target path cannot be replaced by a file.
  fs::path target = dir_ / "busy";
  // Renaming a file over a non-empty directory fails. The directory and its content must survive,
  // and the temporary must be unlinked.
  fs::create_directory(target);
  {
    std::ofstream(target / "keep.txt") << "old content";
  }
  Status s = AtomicWriteFile(target.string(), "new content", 0600);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("rename"), std::string::npos) << s.error().message();
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(testing::ReadFile(target / "keep.txt"), "old content");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AtomicWriteFileTest, FailedWriteKeepsTheOldContentAndLeavesNoTempFile) {
  fs::path target = dir_ / "data.json";
  ASSERT_TRUE(AtomicWriteFile(target.string(), "kept", 0600));
  // A file-size limit makes write() fail with EFBIG, as a full disk would with ENOSPC.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 1024;
  // SIGXFSZ is ignored so that going past the limit makes write return an error instead of ending
  // the process. The limit and the handler are both restored before any assertion can return.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Against the 1024-byte limit, the first write stores 1024 bytes and the loop's next write
  // fails, so the error comes from the write step.
  Status s = AtomicWriteFile(target.string(), std::string(1 << 20, 'x'), 0600);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("write"), std::string::npos) << s.error().message();
  EXPECT_EQ(testing::ReadFile(target), "kept");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AtomicWriteFileTest, ConcurrentWritersEachLeaveAWholeFile) {
  fs::path target = dir_ / "race.json";
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // Each thread writes 64 KiB of its own letter 10 times. Whichever rename lands last, the file
    // must be one whole body.
    writers.emplace_back([&, i] {
      std::string body(64 * 1024, static_cast<char>('a' + i));
      for (int n = 0; n < 10; ++n) ASSERT_TRUE(AtomicWriteFile(target.string(), body, 0600));
    });
  }
  for (auto& t : writers) t.join();
  std::string final_body = testing::ReadFile(target);
  ASSERT_EQ(final_body.size(), 64u * 1024);
  // Searching for any character other than the first finds nothing only when every byte is the
  // same, which rules out mixed bodies.
  EXPECT_EQ(final_body.find_first_not_of(final_body[0]), std::string::npos);
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace
}  // namespace quorvel::platform
