// A Secret Service that stops answering (a private gnome-keyring, stopped with SIGSTOP): keyring
// calls give up with a clear error within their limit, and the connection store still lists
// every profile. A program of its own, because a process keeps the first session bus it uses.
#include <cstdlib>

#include <gtest/gtest.h>

#include "config/crypto.h"
#include "config/secretstore.h"
#include "config/secretstore_file.h"
#include "config/secretstore_keyring.h"
#include "config/store.h"
#include "private_keyring.h"
#include "process.h"

namespace quorvel::config {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

ConnectionProfile Profile(const std::string& name) {
  ConnectionProfile p;
  p.name = name;
  p.host = "db.example";
  p.port = 5432;
  p.database = "app";
  p.username = "me";
  p.password = "pw-" + name;
  return p;
}

TEST(HungKeyring, CallsGiveUpWithAClearErrorWithinTheLimitAndTheListStaysWhole) {
  testing::PrivateKeyring keyring;
  ASSERT_TRUE(keyring.ok()) << keyring.log();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
  testing::TempDir dir;
  Key key = LoadOrGenerateKey(dir.path()).value();
  std::shared_ptr<SecretStore> secrets = NewSecretStore(dir.path(), key);
  ASSERT_EQ(dynamic_cast<FileSecretStore*>(secrets.get()), nullptr) << "the keyring was not used";
  auto store = ConnectionStore::Open(dir.path(), key, secrets).value();
  std::vector<std::string> ids;
  for (const char* name : {"a", "b", "c"}) ids.push_back(store->Save(Profile(name)).value().id);
  ASSERT_EQ(store->Get(ids[1]).value().password, "pw-b");

  keyring.Freeze();
  const std::string not_answering = "secret store not answering (no reply within 5000 ms)";
  const auto started = Clock::now();
  Result<std::vector<ConnectionProfile>> listed = store->List();
  const auto waited = Clock::now() - started;
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 3u);
  for (const ConnectionProfile& p : *listed) {
    EXPECT_NE(p.secret_error.find(not_answering), std::string::npos) << p.name << ": " << p.secret_error;
  }
  // One wait for the whole list, not one per secret (nine secrets would be 45 s).
  EXPECT_GE(waited, kKeyringCallLimit);
  EXPECT_LT(waited, kKeyringCallLimit + seconds(5));
  // The file is not held while the keyring hangs: a profile without secrets still saves.
  ConnectionProfile plain = Profile("plain");
  plain.password.clear();
  Result<ConnectionProfile> saved = store->Save(plain);
  ASSERT_TRUE(saved) << saved.error().message();
  Result<ConnectionProfile> got = store->Get(ids[0]);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "get secret: " + not_answering);
  EXPECT_TRUE(got.error().Is(Error::Code::kTimeout));  // the page sees code "timeout"

  keyring.Thaw();
  EXPECT_TRUE(testing::Eventually(
      [&] {
        Result<ConnectionProfile> again = store->Get(ids[0]);
        return again && again->password == "pw-a";
      },
      seconds(15)));
  for (const std::string& id : ids) EXPECT_TRUE(store->Delete(id));
  EXPECT_TRUE(store->Delete(saved->id));
}

}  // namespace
}  // namespace quorvel::config
