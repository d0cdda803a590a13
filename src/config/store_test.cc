#include "config/store.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "config/fake_secret_store.h"
#include "config/secretstore_file.h"
#include "testing/file_rights.h"
#include "testing/temp_dir.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

ConnectionProfile Profile(std::string name) {
  ConnectionProfile p;
  p.name = std::move(name);
  p.host = "db.example";
  p.port = 5432;
  p.database = "app";
  p.username = "me";
  return p;
}

class ConnectionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_.fill(7);
    Reopen();
  }

  void Reopen() {
    store_.reset();
    auto store = ConnectionStore::Open(dir_.string(), key_, secrets_);
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
  }
  fs::path File() const { return dir_ / "connections.json"; }
  std::vector<ConnectionProfile> All() { return store_->List().value(); }
  std::vector<fs::path> Backups() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind("connections.json.corrupt-", 0) == 0) found.push_back(e.path());
    }
    return found;
  }

  testing::TempDir tmp_;  // first, so that it outlives the store
  const fs::path dir_{tmp_.path()};
  Key key_{};
  std::shared_ptr<FakeSecretStore> secrets_ = std::make_shared<FakeSecretStore>();
  std::unique_ptr<ConnectionStore> store_;
};

TEST_F(ConnectionStoreTest, AMissingFileListsEmptyAndTheFirstSaveCreatesIt) {
  EXPECT_TRUE(All().empty());
  EXPECT_FALSE(fs::exists(File()));
  ConnectionProfile p = Profile("first");
  p.password = "pw";
  Result<ConnectionProfile> saved = store_->Save(p);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(saved->id.size(), 36u);
  EXPECT_EQ(saved->id[14], '4');
  EXPECT_EQ(saved->password, "pw");

  std::string text = testing::ReadFile(File());
  EXPECT_EQ(text, "[\n  {\n    \"id\": \"" + saved->id +
                      "\",\n    \"name\": \"first\",\n    \"host\": \"db.example\",\n    \"port\": 5432,\n"
                      "    \"database\": \"app\",\n    \"username\": \"me\",\n    \"password\": \"\",\n"
                      "    \"ssl_mode\": \"\"\n  }\n]");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store_->Get(saved->id).value(), *saved);
}

TEST_F(ConnectionStoreTest, AnUnparseableFileIsMovedAsideAndTheListStartsEmpty) {
  for (std::string damaged : {"", "{", "{}", "[1]", R"([{"name": "x", "port": "5432"}])"}) {
    for (const fs::path& b : Backups()) fs::remove(b);
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << damaged;
    Result<std::vector<ConnectionProfile>> list = store_->List();
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_TRUE(list->empty());
    EXPECT_FALSE(fs::exists(File()));
    std::vector<fs::path> backups = Backups();
    ASSERT_EQ(backups.size(), 1u) << damaged;
    std::string stamp = backups[0].filename().string().substr(std::string("connections.json.corrupt-").size());
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    EXPECT_GT(stamp.size(), 15u);
    EXPECT_EQ(testing::ReadFile(backups[0]), damaged);
  }
  ASSERT_TRUE(store_->Save(Profile("fresh")));
  EXPECT_EQ(All().size(), 1u);
}

TEST_F(ConnectionStoreTest, AFileThatCannotBeReadFailsEveryCallAndIsNeverWritten) {
  Result<ConnectionProfile> mine = store_->Save(Profile("mine"));
  ASSERT_TRUE(mine) << mine.error().message();
  const std::string kept = testing::ReadFile(File());
  ::chmod(File().c_str(), 0);
  const std::string want = "read connections file: open " + File().string() + ": Permission denied";
  testing::WithoutFileOverride rights;
  ASSERT_TRUE(rights.ok());
  Result<std::vector<ConnectionProfile>> listed = store_->List();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), want);
  ConnectionProfile other = Profile("other");
  other.password = "secret";
  Result<ConnectionProfile> saved = store_->Save(other);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), want);
  Status deleted = store_->Delete(mine->id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), want);
  ::chmod(File().c_str(), 0600);
  EXPECT_EQ(testing::ReadFile(File()), kept);
  EXPECT_TRUE(Backups().empty());
}

TEST_F(ConnectionStoreTest, AnInvalidProfileChangesNothing) {
  ASSERT_TRUE(store_->Save(Profile("kept")));
  std::string before = testing::ReadFile(File());
  for (int port : {0, 65536}) {
    ConnectionProfile p = Profile("bad");
    p.port = port;
    p.password = "pw";
    Result<ConnectionProfile> saved = store_->Save(p);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "validate profile: port must be between 1 and 65535");
  }
  EXPECT_EQ(testing::ReadFile(File()), before);
  EXPECT_TRUE(secrets_->values.empty());
}

struct SecretCase {
  const char* name;
  bool ssh_enabled;
  const char* method;
  std::optional<std::string> ssh_secret;  // what "ssh:<id>" holds afterwards
};

class SecretIdsTest : public ConnectionStoreTest, public ::testing::WithParamInterface<SecretCase> {};

TEST_P(SecretIdsTest, EachSecretHasItsOwnIdAndOnlyOneSshSecretIsKept) {
  ConnectionProfile p = Profile("with secrets");
  p.password = "db-pw";
  p.ssl_cert = "c.crt";
  p.ssl_key = "c.key";
  p.ssl_password = "key-pw";
  p.ssh_enabled = GetParam().ssh_enabled;
  p.ssh_auth_method = GetParam().method;
  p.ssh_password = "ssh-pw";
  p.ssh_passphrase = "ssh-phrase";
  Result<ConnectionProfile> saved = store_->Save(p);
  ASSERT_TRUE(saved) << saved.error().message();
  const std::string& id = saved->id;

  std::map<std::string, std::string> want = {{id, "db-pw"}, {"sslkey:" + id, "key-pw"}};
  if (GetParam().ssh_secret) want["ssh:" + id] = *GetParam().ssh_secret;
  EXPECT_EQ(secrets_->values, want);

  ConnectionProfile got = store_->Get(id).value();
  EXPECT_EQ(got.password, "db-pw");
  EXPECT_EQ(got.ssl_password, "key-pw");
  const bool key_method = std::string(GetParam().method) == "key";
  EXPECT_EQ(got.ssh_passphrase, key_method ? GetParam().ssh_secret.value_or("") : "");
  EXPECT_EQ(got.ssh_password, key_method ? "" : GetParam().ssh_secret.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(Methods, SecretIdsTest,
                         ::testing::Values(SecretCase{"Password", true, "password", "ssh-pw"},
                                           SecretCase{"Key", true, "key", "ssh-phrase"},
                                           SecretCase{"OtherMethod", true, "agent", "ssh-pw"},
                                           SecretCase{"SshOff", false, "key", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UpdateCase {
  const char* name;
  bool ssh_enabled;
  const char* method;
  const char* ssh_password;
  const char* ssh_passphrase;
  std::optional<std::string> ssh_secret;  // what "ssh:<id>" holds afterwards
};

class SshUpdateTest : public ConnectionStoreTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(SshUpdateTest, AStaleSshSecretIsClearedWhenTheMethodChanges) {
  ConnectionProfile p = Profile("tunnel");
  p.ssh_enabled = true;
  p.ssh_auth_method = "password";
  p.ssh_password = "old";
  std::string id = store_->Save(p).value().id;

  ConnectionProfile update = store_->Get(id).value();
  update.ssh_enabled = GetParam().ssh_enabled;
  update.ssh_auth_method = GetParam().method;
  update.ssh_password = GetParam().ssh_password;
  update.ssh_passphrase = GetParam().ssh_passphrase;
  ASSERT_TRUE(store_->Save(update));

  auto it = secrets_->values.find("ssh:" + id);
  if (GetParam().ssh_secret) {
    ASSERT_NE(it, secrets_->values.end());
    EXPECT_EQ(it->second, *GetParam().ssh_secret);
  } else {
    EXPECT_EQ(it, secrets_->values.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SshUpdateTest,
    ::testing::Values(UpdateCase{"SameMethodEmptyKeeps", true, "password", "", "", "old"},
                      UpdateCase{"SameMethodNewPassword", true, "password", "new", "", "new"},
                      UpdateCase{"ToKeyWithoutPassphraseClears", true, "key", "", "", std::nullopt},
                      UpdateCase{"ToKeyKeepingOnlyThePasswordClears", true, "key", "old", "", std::nullopt},
                      UpdateCase{"ToKeyWithPassphrase", true, "key", "", "phrase", "phrase"},
                      UpdateCase{"DisabledClears", false, "password", "", "", std::nullopt},
                      UpdateCase{"DisabledWithPasswordStillClears", false, "password", "old", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionStoreTest, EmptySecretsOnUpdateKeepTheStoredOnes) {
  ConnectionProfile p = Profile("keep");
  p.password = "db-pw";
  p.ssl_cert = "c";
  p.ssl_key = "k";
  p.ssl_password = "key-pw";
  ConnectionProfile saved = store_->Save(p).value();

  ConnectionProfile update = saved.WithoutSecrets();
  update.host = "other.example";
  Result<ConnectionProfile> again = store_->Save(update);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->password, "");  // returned as passed in
  ConnectionProfile got = store_->Get(saved.id).value();
  EXPECT_EQ(got.host, "other.example");
  EXPECT_EQ(got.password, "db-pw");
  EXPECT_EQ(got.ssl_password, "key-pw");

  update.password = "new-pw";
  ASSERT_TRUE(store_->Save(update));
  EXPECT_EQ(store_->Get(saved.id).value().password, "new-pw");
}

TEST_F(ConnectionStoreTest, UpdatesKeepTheirPlaceAndUnknownIdsAreRefused) {
  std::vector<std::string> ids;
  for (const char* name : {"a", "b", "c"}) ids.push_back(store_->Save(Profile(name)).value().id);
  ConnectionProfile b = store_->Get(ids[1]).value();
  b.name = "b2";
  ASSERT_TRUE(store_->Save(b));
  std::vector<std::string> names;
  for (const ConnectionProfile& p : All()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b2", "c"}));

  ConnectionProfile ghost = Profile("ghost");
  ghost.id = "no-such-id";
  EXPECT_EQ(store_->Save(ghost).error().message(), "connection \"no-such-id\" not found for update");
  EXPECT_EQ(store_->Get("no-such-id").error().message(), "connection \"no-such-id\" not found");
  EXPECT_TRUE(store_->Get("no-such-id").error().IsNotFound());
}

TEST_F(ConnectionStoreTest, AGroupHasTheColourLastSavedForIt) {
  auto save = [&](const char* name, const char* group, const char* color) {
    ConnectionProfile p = Profile(name);
    p.group = group;
    p.color = color;
    return store_->Save(p).value().id;
  };
  save("a", "Prod", "blue");
  save("b", "  Prod\t", "green");
  save("c", "prod", "yellow");
  save("d", "", "pink");
  save("e", "Prod ", "red");
  std::map<std::string, std::string> colours;
  for (const ConnectionProfile& p : All()) colours[p.name] = p.color;
  EXPECT_EQ(colours, (std::map<std::string, std::string>{
                         {"a", "red"}, {"b", "red"}, {"c", "yellow"}, {"d", "pink"}, {"e", "red"}}));
  save("f", "Prod", "");
  for (const ConnectionProfile& p : All()) {
    if (p.name != "c" && p.name != "d") {
      EXPECT_EQ(p.color, "") << p.name;
    }
  }
  save("g", "   ", "black");  // a blank group recolours nothing
  EXPECT_EQ(All()[3].color, "pink");
}

TEST_F(ConnectionStoreTest, DeleteRemovesTheProfileAndItsSecrets) {
  ConnectionProfile p = Profile("gone");
  p.password = "pw";
  p.ssh_enabled = true;
  p.ssh_password = "ssh";
  p.ssl_cert = "c";
  p.ssl_key = "k";
  p.ssl_password = "kp";
  std::string id = store_->Save(p).value().id;
  std::string other = store_->Save(Profile("stays")).value().id;
  std::string before = testing::ReadFile(File());

  Status unknown = store_->Delete("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "connection \"nope\" not found");
  EXPECT_EQ(testing::ReadFile(File()), before);

  ASSERT_TRUE(store_->Delete(id));
  EXPECT_TRUE(secrets_->values.empty());
  std::vector<ConnectionProfile> left = All();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, other);
  EXPECT_TRUE(store_->Delete(other));  // no secrets stored for it: still fine
}

struct SecretFailure {
  const char* name;
  const char* failing_prefix;  // "" for the profile id itself
  const char* list_message;
  const char* get_message;
};

class SecretFailureTest : public ConnectionStoreTest, public ::testing::WithParamInterface<SecretFailure> {};

TEST_P(SecretFailureTest, ReadErrorsOtherThanNotFoundAbort) {
  ConnectionProfile p = Profile("prod db");
  p.ssh_enabled = true;
  std::string id = store_->Save(p).value().id;
  secrets_->failures.emplace(GetParam().failing_prefix + id, Error("keyring locked"));
  EXPECT_EQ(store_->List().error().message(), GetParam().list_message);
  EXPECT_EQ(store_->Get(id).error().message(), GetParam().get_message);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, SecretFailureTest,
    ::testing::Values(SecretFailure{"Password", "", "get secret for \"prod db\": keyring locked", "get secret: keyring locked"},
                      SecretFailure{"Ssh", "ssh:", "get ssh secret for \"prod db\": keyring locked",
                                  "get ssh secret: keyring locked"},
                    SecretFailure{"Ssl", "sslkey:", "get ssl secret for \"prod db\": keyring locked",
                                  "get ssl secret: keyring locked"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionStoreTest, WriteErrorsOfTheSecretStoreAreWrapped) {
  ConnectionProfile p = Profile("x");
  p.ssh_enabled = true;
  p.ssh_password = "old";
  std::string id = store_->Save(p).value().id;
  secrets_->failures.emplace("ssh:" + id, Error("denied"));
  p.id = id;
  p.ssh_password = "new";
  EXPECT_EQ(store_->Save(p).error().message(), "store ssh secret: denied");
  p.ssh_password.clear();
  p.ssh_enabled = false;
  EXPECT_EQ(store_->Save(p).error().message(), "clear stale ssh secret: denied");
  EXPECT_EQ(store_->Delete(id).error().message(), "delete ssh secret: denied");
  EXPECT_TRUE(All().empty());  // the file was written before the secrets went
}

// Older files kept the password in the file, encrypted with the local key.
TEST_F(ConnectionStoreTest, OpeningMovesLegacyPasswordsIntoTheSecretStore) {
  std::string sealed = Encrypt("legacy-pw", key_).value();
  Key other;
  other.fill(9);
  std::string foreign = Encrypt("unreadable", other).value();
  Json file = Json::array({
      {{"id", "p1"}, {"name", "legacy"}, {"host", "h"}, {"port", 5432}, {"database", "d"}, {"username", "u"},
       {"password", sealed}},
      {{"id", "p2"}, {"name", "foreign"}, {"host", "h"}, {"port", 5432}, {"database", "d"}, {"username", "u"},
       {"password", foreign}},
  });
  std::ofstream(File()) << file.dump(2);
  Reopen();
  EXPECT_EQ(secrets_->values, (std::map<std::string, std::string>{{"p1", "legacy-pw"}}));
  Json rewritten = Json::parse(testing::ReadFile(File()));
  EXPECT_EQ(rewritten[0]["password"], "");
  EXPECT_EQ(rewritten[1]["password"], "");
  EXPECT_EQ(store_->Get("p1").value().password, "legacy-pw");
  EXPECT_EQ(store_->Get("p2").value().password, "");

  // Nothing that decrypts: the file is left as it is.
  file[0]["password"] = foreign;
  std::ofstream(File(), std::ios::trunc) << file.dump(2);
  Reopen();
  EXPECT_EQ(testing::ReadFile(File()), file.dump(2));
}

TEST_F(ConnectionStoreTest, AFailedMigrationStopsTheOpen) {
  Json file = Json::array({{{"id", "p1"}, {"name", "legacy"}, {"password", Encrypt("pw", key_).value()}}});
  std::ofstream(File()) << file.dump(2);
  secrets_->failures.emplace("p1", Error("keyring refused"));
  auto store = ConnectionStore::Open(dir_.string(), key_, secrets_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message(), "migrate secrets: migrate secret for \"legacy\": keyring refused");
  EXPECT_EQ(testing::ReadFile(File()), file.dump(2));
}

// Limits the size of files this process writes, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST_F(ConnectionStoreTest, AFailedWriteLeavesThePreviousFileWhole) {
  ConnectionProfile p = Profile("small");
  p.password = "pw";
  ConnectionProfile saved = store_->Save(p).value();
  std::string before = testing::ReadFile(File());

  ConnectionProfile big = Profile(std::string(20000, 'n'));
  big.password = "big-pw";
  big.ssl_cert = "c";
  big.ssl_key = "k";
  big.ssl_password = "big-key-pw";
  ConnectionProfile grown = saved;
  grown.name = std::string(20000, 'g');
  {
    FileSizeLimit limit(4096);
    Result<ConnectionProfile> created = store_->Save(big);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message().rfind("write connections file: write ", 0), 0u) << created.error().message();
    Result<ConnectionProfile> updated = store_->Save(grown);
    ASSERT_FALSE(updated);
  }
  EXPECT_EQ(testing::ReadFile(File()), before);
  EXPECT_EQ(All().size(), 1u);
  // The profile that was never written leaves no secrets behind.
  EXPECT_EQ(secrets_->values, (std::map<std::string, std::string>{{saved.id, "pw"}}));
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace quorvel::config
