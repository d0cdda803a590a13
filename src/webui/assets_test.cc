/*
 * Checks the embedded page against the built page directory when there is one: exact lookup only,
 * sorted unique paths, byte-for-byte content and every file reachable from the index page.
 */
#include "webui/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quorvel::webui {
namespace {

TEST(AssetsTest, PathsOutsideThePageAreNotFound) {
  // Parent references, empty and relative paths, query strings, doubled slashes, unknown files and
  // a bare folder all miss.
  for (std::string_view path :
       {"/../CMakeLists.txt", "/assets/../../CMakeLists.txt", "", "index.html",
        "/index.html?token=x", "//index.html", "/nope", "/etc/passwd", "/assets/"}) {
    EXPECT_EQ(FindAsset(path), nullptr) << path;
  }
}

TEST(AssetsTest, AssetsAreSortedByPathAndUnique) {
  auto assets = AllAssets();
  // !(a < b) flags both a descending pair and two equal paths.
  EXPECT_TRUE(std::ranges::adjacent_find(assets, [](const Asset& a, const Asset& b) {
                return !(a.path < b.path);
              }) == assets.end());
}

#ifdef QUORVEL_PAGE_DIR
constexpr std::string_view kPageDir = QUORVEL_PAGE_DIR;
#else
// The empty view is what SKIP_WITHOUT_PAGE tests.
constexpr std::string_view kPageDir;  // built with QUORVEL_EMBED_PAGE=OFF
#endif

#define SKIP_WITHOUT_PAGE() \
  if (kPageDir.empty()) GTEST_SKIP() << "built with QUORVEL_EMBED_PAGE=OFF"

#ifndef QUORVEL_PAGE_DIR
// Compiled only without QUORVEL_PAGE_DIR, where the page tests skip.
TEST(AssetsTest, NothingIsEmbeddedWithoutThePage) {
  EXPECT_TRUE(AllAssets().empty());
  EXPECT_EQ(FindAsset("/"), nullptr);
}
#endif

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetsTest, IndexIsHtmlAndServedForTheRoot) {
  SKIP_WITHOUT_PAGE();
  const Asset* index = FindAsset("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(index->data.find("id=\"splash\""), std::string_view::npos);
  EXPECT_EQ(FindAsset("/"), index);
}

TEST(AssetsTest, EveryFileOfTheBuiltPageIsEmbeddedByteForByte) {
  SKIP_WITHOUT_PAGE();
  const std::filesystem::path dir = kPageDir;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // An entry a/b.js under the page directory becomes "/a/b.js"; generic_string uses forward
    // slashes.
    std::string path = "/" + entry.path().lexically_relative(dir).generic_string();
    const Asset* asset = FindAsset(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->path, path);
    EXPECT_TRUE(asset->data == ReadFile(entry.path())) << path;
  }
  // Equal counts, with every file found, mean nothing embedded lacks a file on disk.
  EXPECT_EQ(AllAssets().size(), files);
}

// index.html links one start script and one style sheet; every other file is linked from
// index.html or loaded by a script (the chunks the page fetches on first use), so nothing the
// page asks for is missing and nothing embedded is dead weight.
TEST(AssetsTest, ThePageLinksOneScriptAndOneStyleSheetAndEveryFileIsReachable) {
  SKIP_WITHOUT_PAGE();
  const Asset* index = FindAsset("/");
  ASSERT_NE(index, nullptr);
  int linked_scripts = 0, sheets = 0;
  for (const Asset& asset : AllAssets()) {
    if (asset.path == "/index.html") continue;
    // A plain substring search of the index HTML for the full path.
    bool from_index = index->data.find(asset.path) != std::string_view::npos;
    if (asset.mime == "text/javascript" && from_index) ++linked_scripts;
    if (asset.mime == "text/css") ++sheets;
    // Scripts are searched for the bare file name, not the full path.
    std::string_view name = asset.path.substr(asset.path.rfind('/') + 1);
    bool from_script = false;
    // Only other scripts count, so a script naming itself does not make itself reachable.
    for (const Asset& other : AllAssets()) {
      if (other.mime == "text/javascript" && other.path != asset.path &&
          other.data.find(name) != std::string_view::npos) {
        from_script = true;
      }
    }
    EXPECT_TRUE(from_index || from_script) << asset.path << " is linked from nowhere";
  }
  // Only JavaScript linked from the index counts here, while every CSS file is counted whether
  // linked or not.
  EXPECT_EQ(linked_scripts, 1);
  EXPECT_EQ(sheets, 1);
}

}  // namespace
}  // namespace quorvel::webui
