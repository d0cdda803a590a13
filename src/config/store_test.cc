/*
 * Exercises ConnectionStore end to end against a temporary directory, mostly with an in-memory
 * fake secret store whose `values` map shows what was stored and whose `failures` map makes chosen
 * secret ids fail. Each fixture test opens a fresh store in SetUp, then drives Save, Get, List and
 * Delete and checks both the returned values and the bytes left in "connections.json".
 * Parameterised suites cover the secret-id scheme, SSH secret updates, forget flags and read
 * failures. Standalone tests use the real file-backed secret store, legacy password migration and
 * a file-size limit that makes writes fail.
 */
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

#include "config/secretstore_file.h"
#include "core/json.h"
#include "testing/fake_secret_store.h"
#include "testing/file_rights.h"
#include "testing/temp_dir.h"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

// Builds a profile that passes validation, with no secrets and no id, so each Save of it creates a
// new entry.
ConnectionProfile Profile(std::string name) {
  ConnectionProfile p;
  p.name = std::move(name);
  p.host = "db.example";
  p.port = 5432;
  p.database = "app";
  p.username = "me";
  return p;
}

// Every test gets its own temporary directory, key and fake secret store; Reopen can be called
// again to rerun Open's migration over a file the test wrote.
class ConnectionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed non-zero key, so values a test encrypts with `key_` decrypt in the store that Reopen
    // opens.
    key_.fill(7);
    Reopen();
  }

  void Reopen() {
    // Drops the previous store before opening the next, so only one store works on the directory
    // at a time.
    store_.reset();
    auto store = ConnectionStore::Open(dir_.string(), key_, secrets_);
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
  }
  fs::path File() const { return dir_ / "connections.json"; }
  // Throws through value() if List fails, which turns an unexpected read error into a test
  // failure.
  std::vector<ConnectionProfile> All() { return store_->List().value(); }
  std::vector<fs::path> Backups() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // rfind with position 0 is a prefix test: it matches only names that start with
      // "connections.json.corrupt-".
      if (e.path().filename().string().rfind("connections.json.corrupt-", 0) == 0) found.push_back(e.path());
    }
    return found;
  }

  testing::TempDir tmp_;  // first, so that it outlives the store
  const fs::path dir_{tmp_.path()};
  Key key_{};
  // Shared with the store, so tests read `values` and set `failures` after the store has been
  // opened.
  std::shared_ptr<quorvel::testing::FakeSecretStore> secrets_ = std::make_shared<quorvel::testing::FakeSecretStore>();
  std::unique_ptr<ConnectionStore> store_;
};

// No file is created until something is saved; listing over a missing file is not an error.
TEST_F(ConnectionStoreTest, AMissingFileListsEmptyAndTheFirstSaveCreatesIt) {
  EXPECT_TRUE(All().empty());
  EXPECT_FALSE(fs::exists(File()));
  ConnectionProfile p = Profile("first");
  p.password = "pw";
  Result<ConnectionProfile> saved = store_->Save(p);
  ASSERT_TRUE(saved) << saved.error().message();
  // A canonical UUID is 36 characters with hyphens; index 14 is the version digit, and '4' marks a
  // random UUID.
  ASSERT_EQ(saved->id.size(), 36u);
  EXPECT_EQ(saved->id[14], '4');
  EXPECT_EQ(saved->password, "pw");

  std::string text = testing::ReadFile(File());
  // Pins the exact layout: two-space indent, no trailing newline, the password key present but
  // blank, ssl_mode defaulted to prefer, and unset optional fields left out.
  EXPECT_EQ(text, "[\n  {\n    \"id\": \"" + saved->id +
                      "\",\n    \"name\": \"first\",\n    \"host\": \"db.example\",\n    \"port\": 5432,\n"
                      "    \"database\": \"app\",\n    \"username\": \"me\",\n    \"password\": \"\",\n"
                      "    \"ssl_mode\": \"prefer\"\n  }\n]");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ConnectionProfile got = store_->Get(saved->id).value();
  EXPECT_TRUE(got.has_password);
  // Apart from the secrets, the profile read back equals the one Save returned.
  EXPECT_EQ(got.WithoutSecrets(), saved->WithoutSecrets());
  EXPECT_EQ(got.password, "pw");
}

TEST_F(ConnectionStoreTest, AnUnparseableFileIsMovedAsideAndTheListStartsEmpty) {
  // Covers an empty file, truncated JSON, an object instead of an array, an array of non-objects
  // and a profile whose port is a string; each must be treated as unparseable.
  for (std::string damaged : {"", "{", "{}", "[1]", R"([{"name": "x", "port": "5432"}])"}) {
    // Clears earlier backups so each case checks that exactly one new backup was made.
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
    // A nanosecond count since the epoch has well over 15 digits, while a count of seconds would
    // have about 10.
    EXPECT_GT(stamp.size(), 15u);
    EXPECT_EQ(testing::ReadFile(backups[0]), damaged);
  }
  // After the damaged file is moved aside, a save creates a fresh file normally.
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
  // The failing reads below are only checked once this guard reports that it is in effect.
  ASSERT_TRUE(rights.ok());
  Result<std::vector<ConnectionProfile>> listed = store_->List();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), want);
  ConnectionProfile other = Profile("other");
  other.password = "secret";
  Result<ConnectionProfile> saved = store_->Save(other);
  ASSERT_FALSE(saved);
  // Save and Delete fail on the read before writing, with the same message as List.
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
  // The two values just outside the accepted range of 1 to 65535.
  for (int port : {0, 65536}) {
    ConnectionProfile p = Profile("bad");
    p.port = port;
    p.password = "pw";
    Result<ConnectionProfile> saved = store_->Save(p);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "validate profile: port must be between 1 and 65535");
  }
  EXPECT_EQ(testing::ReadFile(File()), before);
  // Validation runs before any secret is stored, so a refused profile leaves the secret store
  // empty too.
  EXPECT_TRUE(secrets_->values.empty());
}

struct SecretCase {
  const char* name;
  bool ssh_enabled;
  const char* method;
  // Which SSH value Save should keep for the auth method, or nullopt when no "ssh:" secret should
  // exist.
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
  // Both SSH values are set, so the test shows which one the method selects.
  p.ssh_password = "ssh-pw";
  p.ssh_passphrase = "ssh-phrase";
  Result<ConnectionProfile> saved = store_->Save(p);
  ASSERT_TRUE(saved) << saved.error().message();
  const std::string& id = saved->id;

  // The database password is stored under the bare id and the SSL key password under "sslkey:" +
  // id.
  std::map<std::string, std::string> want = {{id, "db-pw"}, {"sslkey:" + id, "key-pw"}};
  if (GetParam().ssh_secret) want["ssh:" + id] = *GetParam().ssh_secret;
  EXPECT_EQ(secrets_->values, want);

  ConnectionProfile got = store_->Get(id).value();
  EXPECT_EQ(got.password, "db-pw");
  EXPECT_EQ(got.ssl_password, "key-pw");
  const bool key_method = std::string(GetParam().method) == "key";
  // Get returns the single SSH secret in the passphrase field for the "key" method and in the
  // password field for any other method.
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
  // Starts from an SSH password "old" stored under "ssh:" + id with the password method.
  std::string id = store_->Save(p).value().id;

  // Get fills in the secrets, so `update` carries "old" unless the case overwrites it.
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

  // WithoutSecrets blanks every secret field, as a client that never received them would send.
  ConnectionProfile update = saved.WithoutSecrets();
  update.host = "other.example";
  Result<ConnectionProfile> again = store_->Save(update);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->password, "");  // returned as passed in
  ConnectionProfile got = store_->Get(saved.id).value();
  EXPECT_EQ(got.host, "other.example");
  EXPECT_EQ(got.password, "db-pw");
  EXPECT_EQ(got.ssl_password, "key-pw");

  // A non-empty value replaces the stored secret.
  update.password = "new-pw";
  ASSERT_TRUE(store_->Save(update));
  EXPECT_EQ(store_->Get(saved.id).value().password, "new-pw");
}

TEST_F(ConnectionStoreTest, TheListSaysWhichSecretsAreStoredAndCarriesNone) {
  ConnectionProfile p = Profile("all secrets");
  p.password = "db-pw";
  p.ssl_cert = "c";
  p.ssl_key = "k";
  p.ssl_password = "key-pw";
  p.ssh_enabled = true;
  p.ssh_auth_method = "key";
  p.ssh_passphrase = "phrase";
  // The key method with a passphrase fills the SSH slot, so has_ssh_password stays false for this
  // profile.
  ConnectionProfile with = store_->Save(p).value();
  ConnectionProfile q = Profile("ssh password only");
  q.ssh_enabled = true;
  q.ssh_password = "ssh-pw";
  // Leaves the auth method at the profile's default; the test shows that its SSH password is
  // reported through has_ssh_password.
  ConnectionProfile without = store_->Save(q).value();

  std::vector<ConnectionProfile> listed = All();
  ASSERT_EQ(listed.size(), 2u);
  for (const ConnectionProfile& l : listed) {
    // The list carries no secret values at all; only the has_* flags reveal what is stored.
    EXPECT_EQ(l.password + l.ssh_password + l.ssh_passphrase + l.ssl_password, "") << l.name;
  }
  EXPECT_TRUE(listed[0].has_password && listed[0].has_ssh_passphrase && listed[0].has_sslpassword);
  EXPECT_FALSE(listed[0].has_ssh_password);
  EXPECT_TRUE(listed[1].has_ssh_password);
  EXPECT_FALSE(listed[1].has_password || listed[1].has_ssh_passphrase || listed[1].has_sslpassword);
  // Converting to JSON keeps the has_ flags and a blank password, and writes no ssh_passphrase
  // key.
  Json sent = listed[0];
  EXPECT_EQ(sent["password"], "");
  EXPECT_EQ(sent["has_password"], true);
  EXPECT_FALSE(sent.contains("ssh_passphrase"));

  ConnectionProfile got = store_->Get(with.id).value();
  EXPECT_EQ(got.password, "db-pw");
  EXPECT_EQ(got.ssh_passphrase, "phrase");
  EXPECT_EQ(got.ssl_password, "key-pw");
  EXPECT_TRUE(got.has_password);
  // Saving a listed profile back (as renaming a group does) keeps every secret.
  ConnectionProfile regrouped = listed[0];
  regrouped.group = "renamed";
  // The listed profile has blank secrets, so this save is an update that relies on the
  // keep-on-empty rule.
  ASSERT_TRUE(store_->Save(regrouped));
  got = store_->Get(with.id).value();
  EXPECT_EQ(got.password + "|" + got.ssh_passphrase + "|" + got.ssl_password, "db-pw|phrase|key-pw");
  // The file holds no page-only key.
  std::string file = testing::ReadFile(File());
  // The has_* flags, secret_error and forget_* fields are not written to the file.
  for (const char* key : {"has_", "secret_error", "forget_"}) EXPECT_EQ(file.find(key), std::string::npos) << key;
}

struct ForgetCase {
  const char* name;
  void (*change)(ConnectionProfile&);
  // Keys are the secret ids with the profile id cut off the end.
  std::map<std::string, std::string> left;  // secret-id prefix ("" for the password) -> value
};

class ForgetTest : public ConnectionStoreTest, public ::testing::WithParamInterface<ForgetCase> {};

TEST_P(ForgetTest, AForgetFlagRemovesTheStoredSecretAndAnEmptyValueAloneKeepsIt) {
  ConnectionProfile p = Profile("forget");
  p.password = "db-pw";
  p.ssl_cert = "c";
  p.ssl_key = "k";
  p.ssl_password = "key-pw";
  p.ssh_enabled = true;
  p.ssh_password = "ssh-pw";
  // Stores all three secrets: password, SSH password and SSL key password.
  ConnectionProfile saved = store_->Save(p).value();
  ConnectionProfile update = saved.WithoutSecrets();
  GetParam().change(update);
  Result<ConnectionProfile> again = store_->Save(update);
  ASSERT_TRUE(again) << again.error().message();
  // The returned profile has its forget flags cleared, whatever was passed in.
  EXPECT_FALSE(again->forget_password || again->forget_ssh_secret || again->forget_sslpassword);
  std::map<std::string, std::string> left;
  // Each secret id ends with the profile id, so cutting that length off leaves the prefix; for
  // example "ssh:" + a 36-character id has length 40, and its first 4 characters give "ssh:".
  for (const auto& [id, value] : secrets_->values) left[id.substr(0, id.size() - saved.id.size())] = value;
  EXPECT_EQ(left, GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgetTest,
    ::testing::Values(
        ForgetCase{"NoFlagKeepsAll", [](ConnectionProfile&) {},
                   {{"", "db-pw"}, {"ssh:", "ssh-pw"}, {"sslkey:", "key-pw"}}},
        ForgetCase{"ForgetPassword", [](ConnectionProfile& p) { p.forget_password = true; },
                   {{"ssh:", "ssh-pw"}, {"sslkey:", "key-pw"}}},
        ForgetCase{"ForgetSshSecret", [](ConnectionProfile& p) { p.forget_ssh_secret = true; },
                   {{"", "db-pw"}, {"sslkey:", "key-pw"}}},
        ForgetCase{"ForgetSslPassword", [](ConnectionProfile& p) { p.forget_sslpassword = true; },
                   {{"", "db-pw"}, {"ssh:", "ssh-pw"}}},
        ForgetCase{"ANewValueWinsOverTheFlag",
                   [](ConnectionProfile& p) {
                     p.forget_password = true;
                     // A non-empty password is stored even though the forget flag is also set.
                     p.password = "new-pw";
                   },
                   {{"", "new-pw"}, {"ssh:", "ssh-pw"}, {"sslkey:", "key-pw"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionStoreTest, NewProfilesDefaultToPreferAndStoredOnesKeepTheirMode) {
  ConnectionProfile fresh = store_->Save(Profile("new")).value();
  // An empty ssl_mode on a new profile becomes "prefer".
  EXPECT_EQ(fresh.ssl_mode, "prefer");
  ConnectionProfile explicit_mode = Profile("explicit");
  explicit_mode.ssl_mode = "disable";
  EXPECT_EQ(store_->Save(explicit_mode).value().ssl_mode, "disable");

  // A profile stored before the key existed keeps meaning "disable" through updates.
  std::ofstream(File(), std::ios::trunc) << R"([{"id": "old", "name": "old", "host": "h", "port": 5432,
      "database": "d", "username": "u", "password": ""}])";
  // The file was written by hand with no ssl_mode key, so the store reads it afresh and finds the
  // profile without one.
  ConnectionProfile old = store_->Get("old").value();
  // The missing key reads back as an empty ssl_mode.
  EXPECT_EQ(old.ssl_mode, "");
  old.host = "h2";
  ASSERT_TRUE(store_->Save(old));
  // Only new profiles get the "prefer" default, so updating this one keeps the empty mode.
  EXPECT_EQ(store_->Get("old").value().ssl_mode, "");
}

TEST_F(ConnectionStoreTest, UpdatesKeepTheirPlaceAndUnknownIdsAreRefused) {
  std::vector<std::string> ids;
  for (const char* name : {"a", "b", "c"}) ids.push_back(store_->Save(Profile(name)).value().id);
  ConnectionProfile b = store_->Get(ids[1]).value();
  b.name = "b2";
  // Saving with a known id updates that entry where it stands instead of appending it.
  ASSERT_TRUE(store_->Save(b));
  std::vector<std::string> names;
  for (const ConnectionProfile& p : All()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b2", "c"}));

  ConnectionProfile ghost = Profile("ghost");
  ghost.id = "no-such-id";
  // A non-empty id that is not in the file is refused, not created, and its error says the update
  // failed.
  EXPECT_EQ(store_->Save(ghost).error().message(), "connection \"no-such-id\" not found for update");
  EXPECT_EQ(store_->Get("no-such-id").error().message(), "connection \"no-such-id\" not found");
  // Callers can tell a missing profile from other failures through IsNotFound.
  EXPECT_TRUE(store_->Get("no-such-id").error().IsNotFound());
}

TEST_F(ConnectionStoreTest, AGroupHasTheColourLastSavedForIt) {
  auto save = [&](const char* name, const char* group, const char* color) {
    ConnectionProfile p = Profile(name);
    p.group = group;
    p.color = color;
    return store_->Save(p).value().id;
  };
  // Trace: a and b share the trimmed group "Prod" and become green; c's "prod" differs in case and
  // keeps yellow; d has no group; e's "Prod " trims to "Prod" and turns a, b and e red.
  save("a", "Prod", "blue");
  save("b", "  Prod  ", "green");  // (a tab is a control character: refused)
  save("c", "prod", "yellow");
  save("d", "", "pink");
  save("e", "Prod ", "red");
  std::map<std::string, std::string> colours;
  for (const ConnectionProfile& p : All()) colours[p.name] = p.color;
  EXPECT_EQ(colours, (std::map<std::string, std::string>{
                         {"a", "red"}, {"b", "red"}, {"c", "yellow"}, {"d", "pink"}, {"e", "red"}}));
  // An empty colour is applied in the same way, clearing the colour of every "Prod" profile.
  save("f", "Prod", "");
  for (const ConnectionProfile& p : All()) {
    if (p.name != "c" && p.name != "d") {
      EXPECT_EQ(p.color, "") << p.name;
    }
  }
  save("g", "   ", "black");  // a blank group recolours nothing
  // Index 3 is d in file order (a, b, c, d, ...); a blank group leaves d's pink alone.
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

  // An unknown id fails before anything is written.
  Status unknown = store_->Delete("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "connection \"nope\" not found");
  EXPECT_EQ(testing::ReadFile(File()), before);

  ASSERT_TRUE(store_->Delete(id));
  // Deleting removes all three secrets: password, "ssh:" and "sslkey:".
  EXPECT_TRUE(secrets_->values.empty());
  std::vector<ConnectionProfile> left = All();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, other);
  // Removing secrets that were never stored does not make Delete fail.
  EXPECT_TRUE(store_->Delete(other));  // no secrets stored for it: still fine
}

struct SecretFailure {
  const char* name;
  // The prefix of the secret id whose read is made to fail.
  const char* failing_prefix;  // "" for the profile id itself
  const char* list_message;
  const char* get_message;
};

class SecretFailureTest : public ConnectionStoreTest, public ::testing::WithParamInterface<SecretFailure> {};

TEST_P(SecretFailureTest, AnUnreadableSecretFailsOnlyItsOwnProfile) {
  ConnectionProfile p = Profile("prod db");
  // SSH is enabled with no secret stored; the injected failure still makes the read of that id
  // fail.
  p.ssh_enabled = true;
  std::string id = store_->Save(p).value().id;
  ConnectionProfile other = Profile("other");
  other.password = "other-pw";
  std::string other_id = store_->Save(other).value().id;
  // Fails reads of just one of this profile's secret ids, leaving the other profile's ids alone.
  secrets_->failures.emplace(GetParam().failing_prefix + id, Error("keyring locked"));

  std::vector<ConnectionProfile> listed = store_->List().value();
  ASSERT_EQ(listed.size(), 2u);
  // List wording names the profile, quoted, while Get's wording leaves it out.
  EXPECT_EQ(listed[0].secret_error, GetParam().list_message);
  EXPECT_EQ(listed[1].secret_error, "");
  EXPECT_TRUE(listed[1].has_password);
  EXPECT_EQ(store_->Get(id).error().message(), GetParam().get_message);
  // kReport returns the profile anyway and carries Get's wording in secret_error.
  ConnectionProfile reported = store_->Get(id, ConnectionStore::SecretErrors::kReport).value();
  EXPECT_EQ(reported.secret_error, GetParam().get_message);
  // The failure is confined to one profile: the other still reads its password.
  EXPECT_EQ(store_->Get(other_id).value().password, "other-pw");
}

INSTANTIATE_TEST_SUITE_P(
    Ids, SecretFailureTest,
    ::testing::Values(SecretFailure{"Password", "", "get secret for \"prod db\": keyring locked", "get secret: keyring locked"},
                      SecretFailure{"Ssh", "ssh:", "get ssh secret for \"prod db\": keyring locked",
                                  "get ssh secret: keyring locked"},
                    SecretFailure{"Ssl", "sslkey:", "get ssl secret for \"prod db\": keyring locked",
                                  "get ssl secret: keyring locked"}),
    [](const auto& info) { return std::string(info.param.name); });

// A secret in the encrypted file that no longer decrypts (written under another key, or
// altered) fails only the profile it belongs to.
TEST(ConnectionStoreOverTheSecretsFile, ADamagedSecretFailsOnlyItsProfile) {
  testing::TempDir tmp;
  Key key;
  key.fill(4);
  const std::string secrets_path = tmp.path() + "/secrets.json";
  // The real file-backed secret store, sharing the key with the connection store.
  auto secrets = std::make_shared<FileSecretStore>(secrets_path, key);
  auto store = ConnectionStore::Open(tmp.path(), key, secrets).value();
  std::vector<std::string> ids;
  for (const char* name : {"first", "damaged", "last"}) {
    ConnectionProfile p = Profile(name);
    p.password = std::string("pw-") + name;
    ids.push_back(store->Save(p).value().id);
  }
  Json file = Json::parse(testing::ReadFile(secrets_path));
  // The secrets file is a JSON object keyed by secret id; the password of the profile "damaged" is
  // stored under its bare id.
  std::string& sealed = file[ids[1]].get_ref<std::string&>();
  // Swaps one character between 'A' and 'B', so the sealed value always changes and no longer
  // authenticates.
  sealed[20] = sealed[20] == 'A' ? 'B' : 'A';
  std::ofstream(secrets_path, std::ios::trunc) << file.dump(2);

  std::vector<ConnectionProfile> listed = store->List().value();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].secret_error,
            "get secret for \"damaged\": decrypt secret: decrypt: message authentication failed");
  // A secret that fails to read is not reported as stored.
  EXPECT_FALSE(listed[1].has_password);
  for (int i : {0, 2}) {
    EXPECT_EQ(listed[i].secret_error, "") << i;
    EXPECT_TRUE(listed[i].has_password) << i;
  }
  EXPECT_EQ(store->Get(ids[0]).value().password, "pw-first");
  EXPECT_EQ(store->Get(ids[1]).error().message(), "get secret: decrypt secret: decrypt: message authentication failed");

  // Entering the password again repairs the profile.
  ConnectionProfile again = store->Get(ids[1], ConnectionStore::SecretErrors::kReport).value();
  EXPECT_EQ(again.password, "");
  again.password = "pw-new";
  // Storing a new value overwrites the damaged one, so later reads succeed.
  ASSERT_TRUE(store->Save(again));
  EXPECT_EQ(store->Get(ids[1]).value().password, "pw-new");
  EXPECT_EQ(store->List().value()[1].secret_error, "");
}

TEST_F(ConnectionStoreTest, WriteErrorsOfTheSecretStoreAreWrapped) {
  ConnectionProfile p = Profile("x");
  p.ssh_enabled = true;
  p.ssh_password = "old";
  std::string id = store_->Save(p).value().id;
  // Every later read, write or removal of this SSH secret id fails with "denied".
  secrets_->failures.emplace("ssh:" + id, Error("denied"));
  p.id = id;
  p.ssh_password = "new";
  // Replacing the secret is worded "store ssh secret".
  EXPECT_EQ(store_->Save(p).error().message(), "store ssh secret: denied");
  p.ssh_password.clear();
  p.ssh_enabled = false;
  // Disabling SSH with an empty secret asks to remove the stored one, which is worded differently.
  EXPECT_EQ(store_->Save(p).error().message(), "clear stale ssh secret: denied");
  EXPECT_EQ(store_->Delete(id).error().message(), "delete ssh secret: denied");
  // Delete returned an error, yet the profile is gone from the list, because the file was written
  // before the secrets were removed.
  EXPECT_TRUE(All().empty());  // the file was written before the secrets went
}

// Older files kept the password in the file, encrypted with the local key.
TEST_F(ConnectionStoreTest, OpeningMovesLegacyPasswordsIntoTheSecretStore) {
  // Sealed with the store's key, so migration can decrypt it.
  std::string sealed = Encrypt("legacy-pw", key_).value();
  Key other;
  other.fill(9);
  // Sealed with a different key, so migration cannot decrypt it.
  std::string foreign = Encrypt("unreadable", other).value();
  Json file = Json::array({
      {{"id", "p1"}, {"name", "legacy"}, {"host", "h"}, {"port", 5432}, {"database", "d"}, {"username", "u"},
       {"password", sealed}},
      {{"id", "p2"}, {"name", "foreign"}, {"host", "h"}, {"port", 5432}, {"database", "d"}, {"username", "u"},
       {"password", foreign}},
  });
  std::ofstream(File()) << file.dump(2);
  // Reopening runs the migration over the hand-written file.
  Reopen();
  // Only the password that decrypts reaches the secret store, under its profile id.
  EXPECT_EQ(secrets_->values, (std::map<std::string, std::string>{{"p1", "legacy-pw"}}));
  Json rewritten = Json::parse(testing::ReadFile(File()));
  EXPECT_EQ(rewritten[0]["password"], "");
  // Because one password moved, the file is rewritten, and both entries then read back with an
  // empty password field.
  EXPECT_EQ(rewritten[1]["password"], "");
  EXPECT_EQ(store_->Get("p1").value().password, "legacy-pw");
  // Nothing was stored for p2, so Get finds no secret and returns an empty password without an
  // error.
  EXPECT_EQ(store_->Get("p2").value().password, "");

  // Nothing that decrypts: the file is left as it is.
  file[0]["password"] = foreign;
  std::ofstream(File(), std::ios::trunc) << file.dump(2);
  Reopen();
  // No password moved, so the file is not rewritten; even its formatting stays byte for byte.
  EXPECT_EQ(testing::ReadFile(File()), file.dump(2));
}

TEST_F(ConnectionStoreTest, AFailedMigrationStopsTheOpen) {
  // The entry has only id, name and password, yet Open still reads it and tries to migrate the
  // password.
  Json file = Json::array({{{"id", "p1"}, {"name", "legacy"}, {"password", Encrypt("pw", key_).value()}}});
  std::ofstream(File()) << file.dump(2);
  // The secret store refuses the write under "p1", so migration fails.
  secrets_->failures.emplace("p1", Error("keyring refused"));
  auto store = ConnectionStore::Open(dir_.string(), key_, secrets_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message(), "migrate secrets: migrate secret for \"legacy\": keyring refused");
  // Open fails and leaves the file as it was, legacy password included.
  EXPECT_EQ(testing::ReadFile(File()), file.dump(2));
}

// Limits the size of files this process writes, for the life of the object.
class FileSizeLimit {
 public:
  // Saves the current limit so the destructor can restore it, and ignores SIGXFSZ: with the signal
  // ignored, a write past the limit fails with an error instead of ending the process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered; the hard limit stays as saved.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit before the signal handler, so no write runs with the limit in force and
  // SIGXFSZ no longer ignored.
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

  // A 20000-character name makes the file larger than the 4096-byte limit set below.
  ConnectionProfile big = Profile(std::string(20000, 'n'));
  big.password = "big-pw";
  big.ssl_cert = "c";
  big.ssl_key = "k";
  big.ssl_password = "big-key-pw";
  // An update of the saved profile that also grows past the limit.
  ConnectionProfile grown = saved;
  grown.name = std::string(20000, 'g');
  {
    FileSizeLimit limit(4096);
    Result<ConnectionProfile> created = store_->Save(big);
    ASSERT_FALSE(created);
    // The new profile's failure comes from the file write, after its secrets were stored.
    EXPECT_EQ(created.error().message().rfind("write connections file: write ", 0), 0u) << created.error().message();
    Result<ConnectionProfile> updated = store_->Save(grown);
    ASSERT_FALSE(updated);
  }
  // The file from before both saves is kept whole.
  EXPECT_EQ(testing::ReadFile(File()), before);
  EXPECT_EQ(All().size(), 1u);
  // The profile that was never written leaves no secrets behind.
  EXPECT_EQ(secrets_->values, (std::map<std::string, std::string>{{saved.id, "pw"}}));
  for (const auto& e : fs::directory_iterator(dir_)) {
    // No temporary file from the failed writes is left in the directory.
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace quorvel::config
