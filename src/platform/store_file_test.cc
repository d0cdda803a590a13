/*
 * Runs one parameterised test over six prepared states of "store.json" to pin down how
 * StoreFile::Load, Usable and Write behave together. Each Case's setup shapes the file or its
 * folder. The test then keeps a copy of the bytes and loads through a parser that accepts only the
 * text "[1]". It checks what the parser received and whether exactly one "store.json.corrupt-"
 * copy holding the old bytes appeared. Loads that succeed must then accept a write; refused ones
 * must answer Usable and Write with one sentence built from the load error and leave the file or
 * directory as it was.
 */
#include "platform/store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "testing/file_rights.h"
#include "testing/temp_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before setup returns.
void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The files in `dir` whose names start with `prefix`.
std::vector<fs::path> Starting(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Only the prefix is matched, so whatever suffix the copy's name carries does not matter.
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

// The four ends a load can reach; the test body runs a different set of checks for each.
enum class Outcome {
  kEmpty,       // loads, nothing parsed, writable
  kParsed,      // loads the content, writable
  kMovedAside,  // loads empty after keeping the damaged file, writable
  kRefused,     // does not load; writes refused, the file left as it was
};

struct Case {
  const char* name;
  // Prepares "store.json" in the folder.
  std::function<void(const fs::path& dir, const fs::path& file)> setup;
  bool without_root_rights;  // load as a thread without the override of permission bits
  Outcome want;
  const char* want_cause = "";  // for kRefused: part of the load error
};

class StoreFileTest : public ::testing::TestWithParam<Case> {
 protected:
  // gtest builds a new fixture for every parameter, so each case gets its own empty folder.
  testing::TempDir tmp_;
};

TEST_P(StoreFileTest, LoadsOrKeepsTheFileAndWritesOnlyWhatLoaded) {
  const fs::path dir = tmp_.path();
  const fs::path file = dir / "store.json";
  GetParam().setup(dir, file);
  // Taken before Load so the moved-aside copy, or the untouched file, can be compared byte for
  // byte afterwards.
  const std::string before = testing::ReadFile(file.string());

  std::vector<std::string> parsed;
  // Records each content it accepts, so `parsed` shows whether Load handed the file to it. Any
  // other text fails with "not a list of one", which the last case expects inside its load error.
  StoreParser parse = [&](const std::string& content) -> Status {
    if (content != "[1]") return Fail("not a list of one");
    parsed.push_back(content);
    return {};
  };
  StoreFile store(file.string());
  Status loaded;
  if (GetParam().without_root_rights) {
    // Lives only in this block, so the permission override is dropped just while Load runs; a run
    // as root then still meets the chmod limits set up by the cases.
    testing::WithoutFileOverride rights;
    ASSERT_TRUE(rights.ok());
    loaded = store.Load(parse);
  } else {
    loaded = store.Load(parse);
  }
  ::chmod(dir.c_str(), 0700);

  const Outcome want = GetParam().want;
  EXPECT_EQ(parsed, want == Outcome::kParsed ? std::vector<std::string>{"[1]"}
                                             : std::vector<std::string>{});
  // Exactly one copy for kMovedAside and none otherwise; in the read-only-folder case the damaged
  // file cannot be moved, so no copy may appear there either.
  EXPECT_EQ(Starting(dir, "store.json.corrupt-").size(), want == Outcome::kMovedAside ? 1u : 0u);
  if (want == Outcome::kMovedAside) {
    EXPECT_EQ(testing::ReadFile(Starting(dir, "store.json.corrupt-")[0].string()), before);
  }

  // A successful load must leave the store usable and let a write replace the whole content: "[2]"
  // must read back exactly.
  if (want != Outcome::kRefused) {
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_TRUE(store.Usable());
    ASSERT_TRUE(store.Write("[2]"));
    EXPECT_EQ(testing::ReadFile(file.string()), "[2]");
    return;
  }
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message().find(GetParam().want_cause), std::string::npos)
      << loaded.error().message();
  EXPECT_NE(loaded.error().message().find(file.string()), std::string::npos);
  // The path, a fixed phrase, then the load error; for the directory case this is
  // "<dir>/store.json could not be read, so it is left untouched: " followed by a message
  // containing "Is a directory".
  const std::string refusal =
      file.string() + " could not be read, so it is left untouched: " + loaded.error().message();
  Status usable = store.Usable();
  ASSERT_FALSE(usable);
  EXPECT_EQ(usable.error().message(), refusal);
  Status written = store.Write("[2]");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), refusal);
  // A directory standing in for the file has no bytes to compare, so the check is that nothing was
  // created inside it.
  if (fs::is_directory(file)) {
    EXPECT_TRUE(fs::is_empty(file));
  } else {
    EXPECT_EQ(testing::ReadFile(file.string()), before);
  }
}

// Each instance is named after its Case::name, so a failure names the file state that caused it.
INSTANTIATE_TEST_SUITE_P(
    Files, StoreFileTest,
    ::testing::Values(
        Case{"missing", [](const fs::path&, const fs::path&) {}, false, Outcome::kEmpty},
        Case{"readable", [](const fs::path&, const fs::path& f) { Put(f, "[1]"); }, false,
             Outcome::kParsed},
        Case{"damaged", [](const fs::path&, const fs::path& f) { Put(f, "[1, {broken"); }, false,
             Outcome::kMovedAside},
        Case{"directory_in_its_place",
             [](const fs::path&, const fs::path& f) { fs::create_directory(f); }, false,
             Outcome::kRefused, "Is a directory"},
        Case{"permission_denied",
             [](const fs::path&, const fs::path& f) {
               // The content is valid, but mode 0 leaves no read rights, so the refusal comes from
               // opening the file, not from the parser.
               Put(f, "[1]");
               ::chmod(f.c_str(), 0);
             },
             true, Outcome::kRefused, "Permission denied"},
        Case{"damaged_in_a_folder_it_cannot_be_moved_in",
             [](const fs::path& d, const fs::path& f) {
               // Content the parser rejects, in a folder made 0500 (no write), so moving it aside
               // fails and the load is refused; the test body sets the folder back to 0700 right
               // after Load.
               Put(f, "{broken");
               ::chmod(d.c_str(), 0500);
             },
             true, Outcome::kRefused,
             "is damaged (not a list of one) and could not be moved aside"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::platform
