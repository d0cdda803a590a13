/*
 * Tests the key file and the sealed format. Each KeyFileTest gets a fresh temporary directory.
 * Those tests cover first creation with its modes, reuse, wrong lengths, refused permissions left
 * unchanged, a race of forked processes, and a directory at the key path. The Crypto tests check
 * that sealing is randomized and reversible, check the sealed length, and run a table of texts
 * Decrypt must refuse, each with a given message prefix.
 */
#include "config/crypto.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

class KeyFileTest : public ::testing::Test {
 protected:
  // tmp_ is declared before root_, so it is constructed first; root_ reads tmp_.path().
  testing::TempDir tmp_;
  const fs::path root_{tmp_.path()};
};

TEST_F(KeyFileTest, FirstStartCreatesAPrivateKeyThatLaterStartsReuse) {
  // Neither directory exists yet, so the first call must create them before it can write the key.
  fs::path dir = root_ / "config" / "quorvel";
  Result<Key> first = LoadOrGenerateKey(dir.string());
  ASSERT_TRUE(first) << first.error().message();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "quorvel.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Result<Key> second = LoadOrGenerateKey(dir.string());
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*first, Key{});
}

TEST_F(KeyFileTest, AKeyFileOfTheWrongLengthIsRefused) {
  // A 0-byte file is refused as well: an existing empty file is not treated as missing.
  for (std::size_t length : {0u, 31u, 33u, 64u}) {
    std::ofstream(root_ / "quorvel.key", std::ios::binary | std::ios::trunc) << std::string(length, 'k');
    Result<Key> key = LoadOrGenerateKey(root_.string());
    ASSERT_FALSE(key) << length;
    EXPECT_EQ(key.error().message(), "key file " + (root_ / "quorvel.key").string() + " has invalid length " +
                                         std::to_string(length) + " (expected 32)");
  }
}

TEST_F(KeyFileTest, AKeyFileOpenToOthersIsRefusedAndLeftAsItIs) {
  ASSERT_TRUE(LoadOrGenerateKey(root_.string()));
  const fs::path path = root_ / "quorvel.key";
  // Each mode sets a group or other bit. After each refusal, the test checks that the mode was
  // left as set.
  for (mode_t mode : {0644, 0640, 0604, 0602}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    Result<Key> key = LoadOrGenerateKey(root_.string());
    ASSERT_FALSE(key) << mode;
    EXPECT_EQ(key.error().message(), fmt::format("key file {0} is open to group or others (mode {1:04o}); make it "
                                                 "private with: chmod 600 {0}",
                                                 path.string(), mode));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
}

// Processes started at once on a fresh directory: one creates the key, every one returns it.
TEST_F(KeyFileTest, ProcessesStartingAtOnceAllEndWithTheOneStoredKey) {
  constexpr int kProcesses = 6;
  // Each of the five rounds uses a new directory, so every round races on creating the key.
  for (int round = 0; round < 5; ++round) {
    const fs::path dir = root_ / fmt::format("round{}", round) / "quorvel";
    int start[2];
    // The start pipe is a gate: children block on reading it until the parent closes its write
    // end, then all call at about the same moment.
    ASSERT_EQ(::pipe(start), 0);
    std::vector<std::pair<pid_t, int>> children;  // pid and the read end of its result pipe
    for (int i = 0; i < kProcesses; ++i) {
      int result[2];
      ASSERT_EQ(::pipe(result), 0);
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(start[1]);
        char go;
        (void)::read(start[0], &go, 1);  // returns when the parent closes its end
        Result<Key> key = LoadOrGenerateKey(dir.string());
        // The key goes through the child's result pipe, and the exit code reports failure. _exit
        // skips the exit handlers and static destructors inherited from the parent.
        if (key) (void)::write(result[1], key->data(), key->size());
        ::_exit(key ? 0 : 1);
      }
      ::close(result[1]);
      // The parent closes its write end, so a child that fails leaves the read below at end of
      // file instead of blocking.
      children.emplace_back(pid, result[0]);
    }
    ::close(start[0]);
    ::close(start[1]);
    std::string stored;
    for (auto [pid, fd] : children) {
      std::string got(kKeySize, '\0');
      // The child writes 32 bytes at once, below the pipe's atomic limit, so one read receives
      // them whole.
      ssize_t n = ::read(fd, got.data(), got.size());
      ::close(fd);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
      ASSERT_EQ(n, static_cast<ssize_t>(kKeySize));
      // The stored file is read once, after the first child has exited, and every child's key must
      // equal it.
      if (stored.empty()) stored = testing::ReadFile((dir / "quorvel.key").string());
      EXPECT_EQ(got, stored) << "round " << round;
    }
    // Only the key file remains; any leftover temporary file would show up here.
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename(), "quorvel.key") << "left behind: " << entry.path();
    }
  }
}

TEST_F(KeyFileTest, AnUnreadableKeyPathIsAReadError) {
  // A directory at the key path cannot be read as a file; the error must carry the read prefix.
  fs::create_directory(root_ / "quorvel.key");
  Result<Key> key = LoadOrGenerateKey(root_.string());
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message().rfind("read key file: ", 0), 0u) << key.error().message();
}

// Fills a key with one repeated byte, giving tests fixed and distinct keys.
Key KeyOf(char c) {
  Key key;
  key.fill(static_cast<unsigned char>(c));
  return key;
}

TEST(Crypto, EqualValuesEncryptDifferentlyAndBothDecrypt) {
  Key key = KeyOf('a');
  // The cases cover empty text, an embedded NUL (length given), a long value and multibyte UTF-8.
  for (std::string plain : {std::string(), std::string("s3cret"), std::string("nul\0inside", 10),
                            std::string(5000, 'z'), std::string("pässwörd ✓")}) {
    Result<std::string> one = Encrypt(plain, key);
    Result<std::string> two = Encrypt(plain, key);
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    // find("") always matches at 0, so for empty input the test searches for "\x01", a byte that
    // never appears in Base64 output.
    EXPECT_EQ(one->find(plain.empty() ? "\x01" : plain), std::string::npos);
    EXPECT_EQ(Decrypt(*one, key).value(), plain);
    EXPECT_EQ(Decrypt(*two, key).value(), plain);
  }
}

TEST(Crypto, TheFormatIsBase64OfNonceCiphertextAndTag) {
  Result<std::string> sealed = Encrypt("abc", KeyOf('k'));
  ASSERT_TRUE(sealed);
  // 12 + 3 + 16 = 31 bytes -> 44 Base64 characters with one "=".
  EXPECT_EQ(sealed->size(), 44u);
  // 31 is not a multiple of 3, so the encoding ends in padding.
  EXPECT_EQ(sealed->back(), '=');
}

struct BadText {
  const char* name;
  std::string text;
  // Compared as a prefix, through rfind(..., 0).
  std::string message_prefix;
};

class DecryptFailure : public ::testing::TestWithParam<BadText> {};

TEST_P(DecryptFailure, IsReportedWithItsCause) {
  Result<std::string> plain = Decrypt(GetParam().text, KeyOf('a'));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message().rfind(GetParam().message_prefix, 0), 0u) << plain.error().message();
}

std::string Tampered() {
  std::string sealed = Encrypt("value", KeyOf('a')).value();
  // The first 16 characters encode the nonce, so character 20 falls in the ciphertext, and the tag
  // check fails.
  sealed[20] = sealed[20] == 'A' ? 'B' : 'A';
  return sealed;
}

// "OtherKey" is sealed with 'b' and opened with 'a'. "ElevenBytes" decodes to 11 bytes, and
// "NonceOnly" to 12, enough for a nonce but not for a tag. "BadLength" has 5 characters, and
// "PaddingInside" has "=" before its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptFailure,
    ::testing::Values(BadText{"OtherKey", Encrypt("value", KeyOf('b')).value(), "decrypt: "},
                      BadText{"Tampered", Tampered(), "decrypt: "},
                      BadText{"ElevenBytes", "AAAAAAAAAAAAAAA=", "ciphertext too short"},
                      BadText{"Empty", "", "ciphertext too short"},
                      BadText{"NonceOnly", "AAAAAAAAAAAAAAAA", "decrypt: "},
                      BadText{"NotBase64", "!!!!", "base64 decode: "},
                      BadText{"BadLength", "AAAAA", "base64 decode: "},
                      BadText{"PaddingInside", "AA=A", "base64 decode: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::config
