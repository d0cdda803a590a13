// The secret stores and the connection store against a real Secret Service (gnome-keyring on
// the private session bus of scripts/test), and the encrypted-file fallback beside it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "config/crypto.h"
#include "config/secretstore.h"
#include "config/secretstore_file.h"
#include "config/secretstore_keyring.h"
#include "config/store.h"
#include "core/json.h"
#include "core/random.h"
#include "history/store.h"
#include "savedquery/store.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What `secret-tool lookup service quorvel account <id>` prints: the item as other
// Secret Service clients see it.
std::string SecretToolLookup(const std::string& account) {
  std::string command = "secret-tool lookup service quorvel account '" + account + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class KeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* address = std::getenv("QUORVEL_TEST_DBUS_ADDRESS");
    if (address == nullptr || *address == '\0') GTEST_FAIL() << "run through ./scripts/test (no test keyring)";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    char tmpl[] = "/tmp/quorvel-keyring-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    config_dir_ = root_ / "config" / "quorvel";
    data_dir_ = root_ / "data" / "quorvel";
    Result<Key> key = LoadOrGenerateKey(config_dir_.string());
    ASSERT_TRUE(key) << key.error().message();
    key_ = *key;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path config_dir_;
  fs::path data_dir_;
  Key key_{};
};

TEST_F(KeyringTest, SecretsLiveUnderServiceQuorvelAndTheirIdAsAccount) {
  KeyringSecretStore store;
  const std::string id = "ssh:" + NewUuid();
  const std::string value = "pässwörd with spaces ✓";
  ASSERT_TRUE(store.Set(id, value));
  EXPECT_EQ(store.Get(id).value(), value);
  EXPECT_EQ(SecretToolLookup(id), value);
  ASSERT_TRUE(store.Set(id, "replaced"));
  EXPECT_EQ(store.Get(id).value(), "replaced");

  ASSERT_TRUE(store.Delete(id));
  Result<std::string> gone = store.Get(id);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().IsNotFound());
  EXPECT_EQ(gone.error().message(), "secret not found");
  EXPECT_TRUE(store.Delete(id));  // stored nowhere: still fine

  const std::string binary_id = NewUuid();
  ASSERT_TRUE(store.Set(binary_id, std::string("nul\0inside", 10)));
  EXPECT_EQ(store.Get(binary_id).value(), std::string("nul\0inside", 10));
  ASSERT_TRUE(store.Delete(binary_id));

  Status empty = store.Set("", "v");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "profileID is required");
  EXPECT_TRUE(KeyringUsable(kKeyringProbeTimeout));
  EXPECT_EQ(SecretToolLookup("__quorvel_keyring_probe__"), "");  // the probe cleans up
}

TEST_F(KeyringTest, AtStartFileSecretsMoveIntoTheKeyringExceptThoseThatDoNotDecrypt) {
  const fs::path file_path = config_dir_ / "secrets.json";
  const std::string moved_a = NewUuid();
  const std::string moved_b = "sslkey:" + NewUuid();
  {
    // Written during a run without a usable keyring.
    FileSecretStore file(file_path.string(), key_);
    ASSERT_TRUE(file.Set(moved_a, "secret-a"));
    ASSERT_TRUE(file.Set(moved_b, "secret-b"));
    Key other;
    other.fill(3);
    FileSecretStore foreign(file_path.string(), other);
    ASSERT_TRUE(foreign.Set("foreign", "unreadable"));
  }

  std::shared_ptr<SecretStore> store = NewSecretStore(config_dir_.string(), key_);
  ASSERT_EQ(dynamic_cast<FileSecretStore*>(store.get()), nullptr) << "the keyring was not used";
  Json left = Json::parse(ReadFile(file_path));
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.contains("foreign"));
  EXPECT_EQ(SecretToolLookup(moved_a), "secret-a");
  EXPECT_EQ(SecretToolLookup(moved_b), "secret-b");
  EXPECT_EQ(store->Get(moved_a).value(), "secret-a");
  // Not in the keyring: the file answers, and it cannot decrypt.
  EXPECT_EQ(store->Get("foreign").error().message().rfind("decrypt secret: ", 0), 0u);

  ASSERT_TRUE(store->Set("new-" + moved_a, "v"));
  EXPECT_EQ(SecretToolLookup("new-" + moved_a), "v");
  for (const std::string& id : {moved_a, moved_b, "new-" + moved_a, std::string("foreign")}) {
    EXPECT_TRUE(store->Delete(id)) << id;
  }
  EXPECT_EQ(Json::parse(ReadFile(file_path)).size(), 0u);
}

// The secret store a test runs on: the run's store with the keyring, or the encrypted file.
struct Backend {
  const char* name;
  bool keyring;
};

class SecretBackendTest : public KeyringTest, public testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    KeyringTest::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam().keyring) {
      secrets_ = NewSecretStore(config_dir_.string(), key_);
      ASSERT_EQ(dynamic_cast<FileSecretStore*>(secrets_.get()), nullptr) << "the keyring was not used";
    } else {
      secrets_ = std::make_shared<FileSecretStore>((config_dir_ / "secrets.json").string(), key_);
    }
    auto store = ConnectionStore::Open(config_dir_.string(), key_, secrets_);
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
  }

  static ConnectionProfile Profile(const std::string& name) {
    ConnectionProfile p;
    p.name = name;
    p.host = "db.example";
    p.port = 5432;
    p.database = "app";
    p.username = "me";
    return p;
  }
  // A profile carrying all its secrets, each a fresh random value.
  static ConnectionProfile WithSecrets(const std::string& name, bool ssh_key) {
    ConnectionProfile p = Profile(name);
    p.password = "pw-" + RandomHex(12);
    p.ssh_enabled = true;
    p.ssh_host = "bastion";
    p.ssh_auth_method = ssh_key ? "key" : "password";
    (ssh_key ? p.ssh_passphrase : p.ssh_password) = "ssh-" + RandomHex(12);
    p.ssl_cert = "client.crt";
    p.ssl_key = "client.key";
    p.ssl_password = "ssl-" + RandomHex(12);
    return p;
  }
  static std::vector<std::string> SecretsOf(const ConnectionProfile& p) {
    std::vector<std::string> values;
    for (const std::string* s : {&p.password, &p.ssh_password, &p.ssh_passphrase, &p.ssl_password}) {
      if (!s->empty()) values.push_back(*s);
    }
    return values;
  }
  static bool SameSecrets(const ConnectionProfile& a, const ConnectionProfile& b) {
    return a.password == b.password && a.ssh_password == b.ssh_password && a.ssh_passphrase == b.ssh_passphrase &&
           a.ssl_password == b.ssl_password;
  }

  std::shared_ptr<SecretStore> secrets_;
  std::unique_ptr<ConnectionStore> store_;
};

TEST_P(SecretBackendTest, NoSecretIsEverWrittenInTheClear) {
  auto history = history::Store::New(data_dir_.string());
  auto saved_queries = savedquery::Store::New(data_dir_.string());
  ASSERT_TRUE(history && saved_queries);

  std::vector<ConnectionProfile> kept;
  std::vector<std::string> all_secrets;
  for (bool ssh_key : {false, true}) {
    ConnectionProfile p = WithSecrets(ssh_key ? "with key" : "with password", ssh_key);
    Result<ConnectionProfile> saved = store_->Save(p);
    ASSERT_TRUE(saved) << saved.error().message();
    kept.push_back(*saved);
  }
  // An update with a new password, and a profile that is deleted again.
  kept[0].password = "pw-" + RandomHex(12);
  ASSERT_TRUE(store_->Save(kept[0]));
  ConnectionProfile gone = store_->Save(WithSecrets("deleted", true)).value();
  ASSERT_TRUE(store_->Delete(gone.id));
  for (const ConnectionProfile& p : {kept[0], kept[1], gone}) {
    for (const std::string& s : SecretsOf(p)) all_secrets.push_back(s);
  }
  history::Entry entry;
  entry.sql = "select 1";
  ASSERT_TRUE((*history)->Record(entry));
  savedquery::SavedQuery query;
  query.name = "q";
  query.sql = "select 2";
  ASSERT_TRUE((*saved_queries)->Save(query));

  std::size_t files = 0;
  for (const fs::path& dir : {config_dir_, data_dir_}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::string content = ReadFile(entry.path());
      for (const std::string& secret : all_secrets) {
        EXPECT_EQ(content.find(secret), std::string::npos) << secret << " in " << entry.path();
      }
    }
  }
  EXPECT_GE(files, 4u);  // key, connections, history, saved queries (and secrets.json on the file backend)

  Json connections = Json::parse(ReadFile(config_dir_ / "connections.json"));
  ASSERT_EQ(connections.size(), 2u);
  for (const Json& p : connections) {
    EXPECT_EQ(p.at("password"), "");
    for (const char* key : {"ssh_password", "ssh_passphrase", "sslpassword"}) EXPECT_FALSE(p.contains(key)) << key;
  }
  if (GetParam().keyring) {
    EXPECT_FALSE(fs::exists(config_dir_ / "secrets.json"));
    EXPECT_EQ(SecretToolLookup(kept[1].id), kept[1].password);
    EXPECT_EQ(SecretToolLookup("ssh:" + kept[1].id), kept[1].ssh_passphrase);
    EXPECT_EQ(SecretToolLookup("sslkey:" + kept[1].id), kept[1].ssl_password);
    EXPECT_EQ(SecretToolLookup(gone.id), "");
  }

  std::vector<ConnectionProfile> listed = store_->List().value();
  ASSERT_EQ(listed.size(), 2u);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].id, kept[i].id);
    EXPECT_TRUE(listed[i].has_password && listed[i].has_sslpassword) << i;
    EXPECT_TRUE(SameSecrets(store_->Get(listed[i].id).value(), kept[i])) << i;
  }
  for (const ConnectionProfile& p : kept) ASSERT_TRUE(store_->Delete(p.id));
}

TEST_P(SecretBackendTest, ConcurrentSavesUpdatesAndDeletesLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 5;
  std::mutex mu;
  std::map<std::string, ConnectionProfile> survivors;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto fail = [&](const std::string& what) {
        std::lock_guard lock(mu);
        failures.push_back(what);
      };
      std::map<std::string, ConnectionProfile> mine;
      for (int i = 0; i < kPerThread; ++i) {
        Result<ConnectionProfile> saved = store_->Save(WithSecrets(fmt::format("t{}-{}", t, i), i % 2 == 0));
        if (!saved) return fail(saved.error().message());
        mine[saved->id] = *saved;
        if (i % 2 == 1) {  // update: a new password, the SSH method switched with its secret
          ConnectionProfile update = *saved;
          update.password = "pw-" + RandomHex(12);
          update.ssh_auth_method = "key";
          update.ssh_password.clear();
          update.ssh_passphrase = "ssh-" + RandomHex(12);
          if (Result<ConnectionProfile> r = store_->Save(update); !r) return fail(r.error().message());
          mine[update.id] = update;
        }
        if (i % 3 == 2) {
          if (Status s = store_->Delete(saved->id); !s) return fail(s.error().message());
          mine.erase(saved->id);
        }
      }
      std::lock_guard lock(mu);
      survivors.merge(mine);
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(failures.empty()) << failures.front();

  Json file = Json::parse(ReadFile(config_dir_ / "connections.json"));
  std::set<std::string> in_file;
  for (const Json& p : file) in_file.insert(p.at("id").get<std::string>());
  std::set<std::string> expected;
  for (const auto& [id, p] : survivors) expected.insert(id);
  EXPECT_EQ(in_file, expected);
  EXPECT_EQ(file.size(), expected.size());

  auto reopened = ConnectionStore::Open(config_dir_.string(), key_, secrets_);
  ASSERT_TRUE(reopened);
  std::vector<ConnectionProfile> listed = (*reopened)->List().value();
  EXPECT_EQ(listed.size(), survivors.size());
  for (const ConnectionProfile& p : listed) {
    ASSERT_TRUE(survivors.contains(p.id));
    const ConnectionProfile& want = survivors.at(p.id);
    EXPECT_TRUE(SameSecrets((*reopened)->Get(p.id).value(), want)) << p.name;
    EXPECT_EQ(p.WithoutSecrets(), want.WithoutSecrets());
    ASSERT_TRUE((*reopened)->Delete(p.id));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretBackendTest,
                         testing::Values(Backend{"Keyring", true}, Backend{"EncryptedFile", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::config
