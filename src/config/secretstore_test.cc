/*
 * Exercises the secret stores without a real desktop session. The SecretDirTest fixture clears the
 * bus-related environment and points XDG_RUNTIME_DIR into a temporary directory. UnansweredBusTest
 * then sets the session bus address either to a socket that accepts but never replies, or to a
 * path that does not exist. FakeSecretStore, driven through its values and failures maps and its
 * deletes counter, supplies both sides of FallthroughSecretStore.
 */
#include "config/secretstore.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "config/secretstore_file.h"
#include "config/secretstore_keyring.h"
#include "core/json.h"
#include "testing/fake_secret_store.h"
#include "testing/temp_dir.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

Key TestKey(char c = 'k') {
  Key key;
  key.fill(static_cast<unsigned char>(c));
  return key;
}

class SecretDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No desktop session: nothing to find a session bus through.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    // Keeping the runtime directory inside the temporary root means no bus socket from the user's
    // real session is found there.
    fs::create_directory(root_ / "runtime");
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  }
  testing::TempDir tmp_;
  // Declared after tmp_, so it is initialised from an already created directory; members
  // initialise in declaration order.
  const fs::path root_{tmp_.path()};
};

using FileSecretStoreTest = SecretDirTest;

TEST_F(FileSecretStoreTest, RoundTripsEncryptedValuesInAPrivateFile) {
  FileSecretStore store((root_ / "secrets.json").string(), TestKey());
  ASSERT_TRUE(store.Set("b-id", "hunter2"));
  // Built with an explicit length of 8, so the value carries a NUL byte through encryption and
  // back.
  ASSERT_TRUE(store.Set("a-id", std::string("with\0nul", 8)));
  ASSERT_TRUE(store.Set("b-id", "replaced"));
  EXPECT_EQ(store.Get("b-id").value(), "replaced");
  EXPECT_EQ(store.Get("a-id").value(), std::string("with\0nul", 8));
  // The ids come back in ascending order, although b-id was stored first.
  EXPECT_EQ(store.ListIds(), (std::vector<std::string>{"a-id", "b-id"}));

  std::string text = testing::ReadFile(root_ / "secrets.json");
  EXPECT_EQ(text.find("replaced"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  Json doc = Json::parse(text);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc.size(), 2u);
  // The file text is exactly the object dumped with two-space indentation, and its mode is 0600.
  EXPECT_EQ(text, doc.dump(2));
  EXPECT_EQ(fs::status(root_ / "secrets.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Another store over the same file with another key cannot read it.
  FileSecretStore other((root_ / "secrets.json").string(), TestKey('x'));
  Result<std::string> wrong = other.Get("a-id");
  ASSERT_FALSE(wrong);
  // rfind with position 0 tests for a prefix; the wrong key fails inside Decrypt, and Get wraps
  // that error.
  EXPECT_EQ(wrong.error().message().rfind("decrypt secret: decrypt: ", 0), 0u) << wrong.error().message();
}

TEST_F(FileSecretStoreTest, MissingIdsAndEmptyIds) {
  FileSecretStore store((root_ / "secrets.json").string(), TestKey());
  Result<std::string> missing = store.Get("none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());
  EXPECT_EQ(missing.error().message(), "secret not found");
  EXPECT_TRUE(store.Delete("none"));
  // Deleting from a store whose file does not exist leaves no file behind.
  EXPECT_FALSE(fs::exists(root_ / "secrets.json"));  // nothing to delete, nothing written

  Status empty = store.Set("", "v");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "profileID is required");

  ASSERT_TRUE(store.Set("x", "v"));
  ASSERT_TRUE(store.Delete("x"));
  EXPECT_TRUE(store.Get("x").error().IsNotFound());
  EXPECT_TRUE(store.ListIds().empty());
}

TEST_F(FileSecretStoreTest, ADamagedFileFailsEveryOperationAndIsKept) {
  // Each kind of damage trips a different check in ReadLocked: invalid JSON, a top-level array,
  // and a non-string value.
  for (std::string damaged : {"{", "[1,2]", "{\"a\": 5}"}) {
    std::ofstream(root_ / "secrets.json", std::ios::trunc) << damaged;
    FileSecretStore store((root_ / "secrets.json").string(), TestKey());
    Result<std::string> get = store.Get("a");
    Status set = store.Set("a", "v");
    Status del = store.Delete("a");
    ASSERT_TRUE(!get && !set && !del) << damaged;
    for (const Error& e : {get.error(), set.error(), del.error()}) {
      EXPECT_EQ(e.message().rfind("parse secrets file: ", 0), 0u) << e.message();
    }
    EXPECT_TRUE(store.ListIds().empty());
    // The failing Set and Delete left the damaged bytes in place.
    EXPECT_EQ(testing::ReadFile(root_ / "secrets.json"), damaged);
  }
}

TEST(FallthroughSecretStore, ReadsFallBackOnlyOnNotFoundAndWritesGoToThePrimary) {
  auto primary = std::make_shared<quorvel::testing::FakeSecretStore>();
  auto secondary = std::make_shared<quorvel::testing::FakeSecretStore>();
  FallthroughSecretStore store(primary, secondary);
  primary->values["both"] = "primary";
  secondary->values["both"] = "secondary";
  secondary->values["old"] = "from file";
  // A primary error other than not-found must hide the secondary's value for the same id.
  primary->failures.emplace("broken", Error("bus gone"));
  secondary->values["broken"] = "unreachable";
  secondary->failures.emplace("bad-file", Error("parse secrets file: x"));

  EXPECT_EQ(store.Get("both").value(), "primary");
  EXPECT_EQ(store.Get("old").value(), "from file");
  EXPECT_EQ(store.Get("broken").error().message(), "bus gone");
  EXPECT_EQ(store.Get("bad-file").error().message(), "parse secrets file: x");
  // An id missing from both stores still comes back as not-found.
  EXPECT_TRUE(store.Get("none").error().IsNotFound());

  ASSERT_TRUE(store.Set("new", "v"));
  EXPECT_EQ(primary->values.at("new"), "v");
  EXPECT_FALSE(secondary->values.contains("new"));
}

TEST(FallthroughSecretStore, DeleteTriesBothAndReportsThePrimaryFirst) {
  auto primary = std::make_shared<quorvel::testing::FakeSecretStore>();
  auto secondary = std::make_shared<quorvel::testing::FakeSecretStore>();
  FallthroughSecretStore store(primary, secondary);
  primary->values["id"] = "p";
  secondary->values["id"] = "s";
  ASSERT_TRUE(store.Delete("id"));
  EXPECT_TRUE(primary->values.empty());
  EXPECT_TRUE(secondary->values.empty());

  primary->failures.emplace("x", Error("primary failed"));
  secondary->failures.emplace("x", Error("secondary failed"));
  EXPECT_EQ(store.Delete("x").error().message(), "primary failed");
  // Two deletes reached the secondary, one for id and one for x, so it is tried even when the
  // primary fails.
  EXPECT_EQ(secondary->deletes, 2);
  primary->failures.clear();
  // Once the primary succeeds, the secondary's error is the one returned.
  EXPECT_EQ(store.Delete("x").error().message(), "secondary failed");
}

// A listening socket that never answers: the bus address of a session bus that hangs.
class SilentSocket {
 public:
  explicit SilentSocket(const fs::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    // Copies at most one byte less than sun_path, and addr was zeroed, so the path stays
    // NUL-terminated; a longer path is cut short.
    p.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
  }
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

using NewSecretStoreTest = SecretDirTest;

TEST_F(NewSecretStoreTest, WithoutASessionBusSecretsGoToTheEncryptedFile) {
  std::shared_ptr<SecretStore> store = NewSecretStore(root_.string(), TestKey());
  // The probe fails without a bus, so the result is the bare file store, not a fallthrough
  // wrapper.
  ASSERT_NE(dynamic_cast<FileSecretStore*>(store.get()), nullptr);
  ASSERT_TRUE(store->Set("profile-1", "pw-plain"));
  EXPECT_EQ(store->Get("profile-1").value(), "pw-plain");
  std::string text = testing::ReadFile(root_ / "secrets.json");
  // Ids are written as plain JSON keys, while values are encrypted.
  EXPECT_NE(text.find("profile-1"), std::string::npos);
  EXPECT_EQ(text.find("pw-plain"), std::string::npos);

  // The next start finds it again.
  EXPECT_EQ(NewSecretStore(root_.string(), TestKey())->Get("profile-1").value(), "pw-plain");
}

struct DeadBus {
  const char* name;
  bool listen;  // a socket that accepts connections but never speaks
};

// The session bus is the parameter's dead bus: a socket that accepts but never speaks, or a path
// where none exists.
class UnansweredBusTest : public SecretDirTest, public ::testing::WithParamInterface<DeadBus> {
 protected:
  void SetUp() override {
    SecretDirTest::SetUp();
    ASSERT_TRUE(silent_.ok());
    // For a missing bus the socket still exists at root_/bus, but the address points into a
    // directory that does not exist, so connecting fails at once.
    fs::path bus = GetParam().listen ? root_ / "bus" : root_ / "no-such-dir" / "bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1);
  }
  // Base members such as root_ are initialised before this one, so the socket path is ready.
  SilentSocket silent_{root_ / "bus"};
};

TEST_P(UnansweredBusTest, TheProbeGivesUpAndTheFileIsUsed) {
  // 300 ms keeps the probe short; on the silent socket it has to time out.
  EXPECT_FALSE(KeyringUsable(std::chrono::milliseconds(300)));
  std::shared_ptr<SecretStore> store = NewSecretStore(root_.string(), TestKey(), std::chrono::milliseconds(300));
  ASSERT_NE(dynamic_cast<FileSecretStore*>(store.get()), nullptr);
  ASSERT_TRUE(store->Set("id", "v"));
  EXPECT_EQ(store->Get("id").value(), "v");
}

TEST_P(UnansweredBusTest, KeyringCallsGiveUpWithAClearErrorAndAHungServiceCostsOneWait) {
  KeyringSecretStore store(std::chrono::milliseconds(300));
  Result<std::string> got = store.Get("id");
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().IsNotFound());
  // A missing bus yields libsecret's own connection error rather than the timeout, so only the
  // silent socket case checks the message.
  if (!GetParam().listen) return;  // a missing bus fails at once with its own error
  EXPECT_EQ(got.error().message(), "secret store not answering (no reply within 300 ms)");
  EXPECT_EQ(got.error().code(), Error::Code::kTimeout);
  // The first call still hangs: the next ones give up without waiting again.
  const auto start = std::chrono::steady_clock::now();
  Status set = store.Set("id", "v");
  Status deleted = store.Delete("id");
  // Both calls together finish within one limit because the abandoned Get keeps overdue_ above
  // zero.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "secret store not answering (no reply within 300 ms)");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().code(), Error::Code::kTimeout);
}

// Each test instance is named after its DeadBus name.
INSTANTIATE_TEST_SUITE_P(Buses, UnansweredBusTest,
                         ::testing::Values(DeadBus{"MissingSocket", false}, DeadBus{"SilentSocket", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SecretDirTest, KeyringStoreWithoutABusReportsItsErrorsButStillChecksIds) {
  KeyringSecretStore store;
  Status empty = store.Set("", "v");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "profileID is required");
  Result<std::string> get = store.Get("id");
  ASSERT_FALSE(get);
  // Without a bus the error is not not-found, so a fallthrough store over this one returns it
  // instead of reading the file.
  EXPECT_FALSE(get.error().IsNotFound());
}

}  // namespace
}  // namespace quorvel::config
