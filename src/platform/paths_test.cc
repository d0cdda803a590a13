/*
 * Runs ResolveBaseDir through a table of cases for the three system names. Each case pairs a fake
 * environment and home with the expected path or, when want is null, the unknown-home error. The
 * lookup lambda reads only the case's map, so the real environment never reaches these cases. A
 * last test calls AppDir on the real environment.
 */
#include "platform/paths.h"

#include <map>

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

struct BaseDirCase {
  // Becomes the test's name suffix through the generator at the end of the instantiation.
  const char* name;
  const char* os;
  int kind;
  std::map<std::string, std::string> env;
  const char* home;
  const char* want;  // nullptr: the unknown-home error
};

class ResolveBaseDirTest : public testing::TestWithParam<BaseDirCase> {};

TEST_P(ResolveBaseDirTest, FollowsTheSystemRule) {
  const BaseDirCase& c = GetParam();
  auto env = [&](std::string_view key) -> std::optional<std::string> {
    auto it = c.env.find(std::string(key));
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  };
  // An empty home exercises the error path whenever no usable variable applies.
  Result<std::string> got = ResolveBaseDir(c.os, c.kind, env, c.home);
  if (c.want == nullptr) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              "platform: cannot resolve directory: home directory is unknown");
  } else {
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Empty map shared by the cases that set no variable.
const std::map<std::string, std::string> kNoEnv;

// Cases cover each kind on each system and 7 as an unknown kind. They also cover empty variables
// falling back to home, a relative variable used unchanged, a variable winning with no home,
// darwin ignoring XDG_CONFIG_HOME, and the home-less error.
INSTANTIATE_TEST_SUITE_P(
    Systems, ResolveBaseDirTest,
    testing::Values(
        BaseDirCase{"windows_config_fallback", "windows", 0, kNoEnv, "C:\\Users\\u",
                    "C:\\Users\\u\\AppData\\Roaming"},
        BaseDirCase{"windows_data_fallback", "windows", 1, kNoEnv, "C:\\Users\\u",
                    "C:\\Users\\u\\AppData\\Local"},
        BaseDirCase{"windows_cache_fallback", "windows", 2, kNoEnv, "C:\\Users\\u",
                    "C:\\Users\\u\\AppData\\Local"},
        BaseDirCase{"windows_config_env", "windows", 0, {{"AppData", "D:\\roam"}}, "",
                    "D:\\roam"},
        BaseDirCase{"windows_data_env", "windows", 1, {{"LocalAppData", "D:\\local"}}, "",
                    "D:\\local"},
        BaseDirCase{"windows_kind7_like_data", "windows", 7, kNoEnv, "C:\\Users\\u",
                    "C:\\Users\\u\\AppData\\Local"},
        BaseDirCase{"windows_empty_env_uses_home", "windows", 0, {{"AppData", ""}},
                    "C:\\Users\\u", "C:\\Users\\u\\AppData\\Roaming"},
        BaseDirCase{"darwin_config", "darwin", 0, {{"XDG_CONFIG_HOME", "/x"}}, "/Users/u",
                    "/Users/u/Library/Application Support"},
        BaseDirCase{"darwin_data", "darwin", 1, kNoEnv, "/Users/u",
                    "/Users/u/Library/Application Support"},
        BaseDirCase{"darwin_cache", "darwin", 2, kNoEnv, "/Users/u", "/Users/u/Library/Caches"},
        BaseDirCase{"darwin_kind7", "darwin", 7, kNoEnv, "/Users/u",
                    "/Users/u/Library/Application Support"},
        BaseDirCase{"linux_config_fallback", "linux", 0, kNoEnv, "/home/u", "/home/u/.config"},
        BaseDirCase{"linux_data_fallback", "linux", 1, kNoEnv, "/home/u", "/home/u/.local/share"},
        BaseDirCase{"linux_cache_fallback", "linux", 2, kNoEnv, "/home/u", "/home/u/.cache"},
        BaseDirCase{"linux_config_env", "linux", 0, {{"XDG_CONFIG_HOME", "/cfg"}}, "/home/u",
                    "/cfg"},
        BaseDirCase{"linux_relative_data_env", "linux", 1, {{"XDG_DATA_HOME", "rel/data"}},
                    "/home/u", "rel/data"},
        BaseDirCase{"linux_cache_env", "linux", 2, {{"XDG_CACHE_HOME", "/c"}}, "", "/c"},
        BaseDirCase{"linux_kind7_like_config", "linux", 7, {{"XDG_CONFIG_HOME", "/cfg"}}, "",
                    "/cfg"},
        BaseDirCase{"linux_empty_env_uses_home", "linux", 1, {{"XDG_DATA_HOME", ""}}, "/h",
                    "/h/.local/share"},
        BaseDirCase{"linux_no_home", "linux", 0, kNoEnv, "", nullptr},
        BaseDirCase{"windows_no_home", "windows", 1, kNoEnv, "", nullptr},
        BaseDirCase{"darwin_no_home", "darwin", 2, kNoEnv, "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// setenv changes the process environment that AppDir's getenv lookup reads, and the folder name is
// then joined with '/'.
TEST(AppDir, JoinsTheBaseWithTheFolderName) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/qv-config", 1);
  Result<std::string> dir = AppDir(kConfigDir);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, "/tmp/qv-config/quorvel");
}

}  // namespace
}  // namespace quorvel::platform
