/*
 * Checks that TempDir makes a distinct private directory and removes it without following links
 * inside, and that ReadFile returns exact bytes or "".
 */
#include "testing/temp_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsAFreshEmptyDirectoryUnderTmpRemovedWithItsContent) {
  // This second directory holds a file reachable only through the symlink made below, so its
  // survival shows remove_all did not descend into the link.
  TempDir outside;
  std::ofstream(fs::path(outside.path()) / "linked") << "stays";
  std::string kept;
  {
    TempDir dir;
    kept = dir.path();
    // rfind with position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(kept.rfind("/tmp/", 0), 0u) << kept;
    EXPECT_NE(kept.back(), '/');
    EXPECT_NE(kept, outside.path());
    ASSERT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // private to the user

    fs::create_directories(fs::path(kept) / "a" / "b");
    std::ofstream(fs::path(kept) / "a" / "b" / "file") << "x";
    fs::create_directory_symlink(outside.path(), fs::path(kept) / "a" / "link");
  }
  EXPECT_FALSE(fs::exists(kept));
  // A link inside is removed, not followed.
  EXPECT_EQ(ReadFile(outside.path() + "/linked"), "stays");
}

// One ReadFile case; name becomes the gtest parameter name.
struct ReadCase {
  const char* name;
  std::string written;  // what the file holds; ignored when `make` is not a file
  // kMissing creates nothing at the path.
  enum { kFile, kMissing, kDirectory } make;
  std::string expected;
};

class ReadFileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFileTest, ReturnsTheWholeFileOrNothing) {
  TempDir dir;
  const std::string path = dir.path() + "/f";
  if (GetParam().make == ReadCase::kFile) {
    std::ofstream(path, std::ios::binary) << GetParam().written;
  } else if (GetParam().make == ReadCase::kDirectory) {
    fs::create_directory(path);
  }
  EXPECT_EQ(ReadFile(path), GetParam().expected);
}

// The binary case covers NUL, CR LF and a high byte, built with an explicit length of 5 so the
// leading NUL does not end the string; Large is 1 << 20 = 1,048,576 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFileTest,
    ::testing::Values(ReadCase{"Text", "a\nb\n", ReadCase::kFile, "a\nb\n"},
                      ReadCase{"BinaryWithNulAndCrLf", std::string("\0x\r\n\xff", 5), ReadCase::kFile,
                               std::string("\0x\r\n\xff", 5)},
                      ReadCase{"Empty", "", ReadCase::kFile, ""},
                      ReadCase{"Large", std::string(1 << 20, 'q'), ReadCase::kFile, std::string(1 << 20, 'q')},
                      ReadCase{"Missing", "", ReadCase::kMissing, ""},
                      ReadCase{"Directory", "", ReadCase::kDirectory, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::testing
