/*
 * Tests ConnectionService through the bridge registry the page uses, so arguments travel as JSON
 * arrays and results and errors come back as bridge replies. Each test gets a fresh store in a
 * temporary directory, with a fake secret store whose values and injected failures the tests read
 * and set. The tests check four things: secrets appear only in GetConnection, an empty password
 * keeps the saved one while forget_password clears it, an unreadable secret becomes secret_error,
 * and errors keep their full message and kind.
 */
#include "services/connection_service.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/fake_secret_store.h"
#include "testing/temp_dir.h"

namespace quorvel::services {
namespace {

namespace fs = std::filesystem;

class ConnectionServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp skips the test body, so a store that failed to open is never
    // dereferenced.
    auto store = config::ConnectionStore::Open(dir_.string(), config::Key{}, secrets_);
    ASSERT_TRUE(store);
    store_ = std::move(*store);
    service_ = std::make_unique<ConnectionService>(*store_);
    service_->Register(registry_);
  }

  bridge::Reply Call(std::string_view method, Json args) {
    return registry_.Call("ConnectionService", method, args);
  }

  testing::TempDir tmp_;  // first, so that it outlives the store
  const fs::path dir_{tmp_.path()};
  // The store shares this fake, so the tests can inspect what the store wrote and plant failures
  // it will hit.
  std::shared_ptr<quorvel::testing::FakeSecretStore> secrets_ = std::make_shared<quorvel::testing::FakeSecretStore>();
  std::unique_ptr<config::ConnectionStore> store_;
  std::unique_ptr<ConnectionService> service_;
  // Declared last, the registry is destroyed first, so it never outlives the service whose
  // this-pointer Register bound into it.
  bridge::Registry registry_;
};

TEST_F(ConnectionServiceTest, ThePageSavesListsGetsAndDeletesProfilesAndOnlyGetCarriesSecrets) {
  Json profile = {{"name", "local"},     {"host", "127.0.0.1"}, {"port", 5432},       {"database", "app"},
                  {"username", "me"},    {"password", "pw"},    {"ssh_enabled", true}, {"ssh_auth_method", "key"},
                  {"ssh_passphrase", "key-phrase-value"}};
  bridge::Reply saved = Call("SaveConnection", Json::array({profile}));
  ASSERT_TRUE(saved.ok) << saved.body.dump();
  // The save reply carries the newly assigned id and the secret exactly as it was sent.
  std::string id = saved.body["id"];
  EXPECT_EQ(saved.body["password"], "pw");

  bridge::Reply list = Call("ListConnections", Json::array());
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.body.size(), 1u);
  // The listing blanks password, omits the SSH secrets and shows has_* flags instead;
  // has_ssh_password is absent because no SSH password was saved.
  EXPECT_EQ(list.body[0]["password"], "");
  EXPECT_FALSE(list.body[0].contains("ssh_passphrase"));
  EXPECT_FALSE(list.body[0].contains("ssh_password"));
  EXPECT_EQ(list.body[0]["has_password"], true);
  EXPECT_EQ(list.body[0]["has_ssh_passphrase"], true);
  EXPECT_FALSE(list.body[0].contains("has_ssh_password"));
  // Searching the whole dumped body catches the passphrase leaking under any other key.
  EXPECT_EQ(list.body[0].dump().find("key-phrase-value"), std::string::npos);

  bridge::Reply got = Call("GetConnection", Json::array({id}));
  ASSERT_TRUE(got.ok);
  // GetConnection must equal the listing plus exactly the two secrets, so no other field may
  // differ between the two calls.
  Json expected = list.body[0];
  expected["password"] = "pw";
  expected["ssh_passphrase"] = "key-phrase-value";
  EXPECT_EQ(got.body, expected);

  EXPECT_TRUE(Call("DeleteConnection", Json::array({id})).ok);
  // Deleting the profile also removes its secrets from the fake store.
  EXPECT_TRUE(secrets_->values.empty());
  // With no profiles left, the listing is an empty array, not null.
  EXPECT_EQ(Call("ListConnections", Json::array()).body, Json::array());
}

// Old callers send an empty password to keep it; the form sends forget_password to clear it.
TEST_F(ConnectionServiceTest, AnEmptyPasswordKeepsTheSavedOneAndForgetPasswordClearsIt) {
  Json profile = {{"name", "local"}, {"host", "127.0.0.1"}, {"port", 5432},
                  {"database", "app"}, {"username", "me"}, {"password", "pw"}};
  std::string id = Call("SaveConnection", Json::array({profile})).body["id"];
  profile["id"] = id;
  profile["password"] = "";
  // Saving again under the same id with an empty password keeps "pw".
  ASSERT_TRUE(Call("SaveConnection", Json::array({profile})).ok);
  EXPECT_EQ(Call("GetConnection", Json::array({id})).body["password"], "pw");

  profile["forget_password"] = true;
  bridge::Reply forgot = Call("SaveConnection", Json::array({profile}));
  ASSERT_TRUE(forgot.ok) << forgot.body.dump();
  // forget_password is a request flag and is not echoed back; afterwards has_password is gone
  // everywhere and the fake holds no secret.
  EXPECT_FALSE(forgot.body.contains("forget_password"));
  bridge::Reply got = Call("GetConnection", Json::array({id}));
  EXPECT_EQ(got.body["password"], "");
  EXPECT_FALSE(got.body.contains("has_password"));
  EXPECT_FALSE(Call("ListConnections", Json::array()).body[0].contains("has_password"));
  EXPECT_TRUE(secrets_->values.empty());
}

TEST_F(ConnectionServiceTest, AProfileWhoseSecretCannotBeReadStillOpensInTheForm) {
  Json profile = {{"name", "local"}, {"host", "127.0.0.1"}, {"port", 5432},
                  {"database", "app"}, {"username", "me"}, {"password", "pw"}};
  std::string id = Call("SaveConnection", Json::array({profile})).body["id"];
  // Plants a read failure for this profile's id, shaped like a failed decryption.
  secrets_->failures.emplace(id, Error("decrypt secret: decrypt: message authentication failed"));
  bridge::Reply list = Call("ListConnections", Json::array());
  ASSERT_TRUE(list.ok);
  // Neither call fails. The list prefixes the error with the profile name, as in get secret for
  // "local": ..., while GetConnection prefixes only get secret.
  EXPECT_EQ(list.body[0]["secret_error"],
            "get secret for \"local\": decrypt secret: decrypt: message authentication failed");
  bridge::Reply got = Call("GetConnection", Json::array({id}));
  ASSERT_TRUE(got.ok) << got.body.dump();
  EXPECT_EQ(got.body["password"], "");
  EXPECT_EQ(got.body["secret_error"], "get secret: decrypt secret: decrypt: message authentication failed");
}

TEST_F(ConnectionServiceTest, ErrorsReachThePageWithTheirFullMessage) {
  // Port 70000 is above 65535, so validation fails as a RuntimeError that carries the full wrapped
  // message.
  bridge::Reply invalid = Call("SaveConnection", Json::array({{{"name", "x"}, {"host", "h"}, {"port", 70000}}}));
  ASSERT_FALSE(invalid.ok);
  EXPECT_EQ(invalid.body["message"], "validate profile: port must be between 1 and 65535");
  EXPECT_EQ(invalid.body["kind"], "RuntimeError");

  bridge::Reply missing = Call("GetConnection", Json::array({"nope"}));
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.body["message"], "connection \"nope\" not found");
  EXPECT_EQ(Call("DeleteConnection", Json::array({"nope"})).body["message"], "connection \"nope\" not found");

  // A string where an integer belongs fails while the arguments are decoded, as a TypeError whose
  // message names port.
  bridge::Reply wrong_type = Call("SaveConnection", Json::array({{{"port", "5432"}}}));
  ASSERT_FALSE(wrong_type.ok);
  EXPECT_EQ(wrong_type.body["kind"], "TypeError");
  EXPECT_NE(wrong_type.body["message"].get<std::string>().find("port"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::services
