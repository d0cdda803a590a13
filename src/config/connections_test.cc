/*
 * Tests ConnectionProfile: the order of Validate's checks through a table of cases, its
 * control-character rule for every text field, the JSON mapping, and SshSecret's choice by auth
 * method. The JSON tests cover key names, key order, zero values left out, nulls, unknown keys and
 * type errors. Each table case starts from Valid() and makes one change. A case that breaks
 * several checks at once pins which check reports first.
 */
#include "config/connections.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorvel::config {
namespace {

// The smallest profile that passes Validate. ssl_mode stays empty, which the header counts as
// disable, and every SSH and certificate field is left at its zero value.
ConnectionProfile Valid() {
  ConnectionProfile p;
  p.name = "local";
  p.host = "127.0.0.1";
  p.port = 5432;
  p.database = "app";
  p.username = "me";
  return p;
}

// `change` edits a copy of Valid(), and `message` is the exact text expected from the first failed
// check.
struct ValidationCase {
  const char* name;
  void (*change)(ConnectionProfile&);
  const char* message;  // nullptr: valid
};

class ValidateTest : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateTest, ReportsTheFirstFailedCheck) {
  ConnectionProfile p = Valid();
  GetParam().change(p);
  Status s = p.Validate();
  if (GetParam().message == nullptr) {
    // The streamed message is evaluated only on failure, and it shows which check rejected a case
    // meant to pass.
    EXPECT_TRUE(s) << s.error().message();
  } else {
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), GetParam().message);
  }
}

// Several rows break two checks on purpose: "Everything" clears all fields and sets a bad ssl_mode
// yet expects the name error, NoDatabase also clears username, and NoUser also sets a bad
// ssl_mode, so the earlier check must win each time. SshNotChecked passes with ssh_port -5, since
// SSH fields are checked only for control characters. The last argument names each instance after
// its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateTest,
    testing::Values(
        ValidationCase{"Valid", [](ConnectionProfile&) {}, nullptr},
        ValidationCase{"Everything", [](ConnectionProfile& p) { p = ConnectionProfile{}; p.ssl_mode = "x"; },
                       "connection name is required"},
        ValidationCase{"NoHostNoPort", [](ConnectionProfile& p) { p.host.clear(); p.port = 0; }, "host is required"},
        ValidationCase{"PortZero", [](ConnectionProfile& p) { p.port = 0; p.database.clear(); },
                       "port must be between 1 and 65535"},
        ValidationCase{"Port65536", [](ConnectionProfile& p) { p.port = 65536; }, "port must be between 1 and 65535"},
        ValidationCase{"PortNegative", [](ConnectionProfile& p) { p.port = -1; }, "port must be between 1 and 65535"},
        ValidationCase{"Port1", [](ConnectionProfile& p) { p.port = 1; }, nullptr},
        ValidationCase{"Port65535", [](ConnectionProfile& p) { p.port = 65535; }, nullptr},
        ValidationCase{"NoDatabase", [](ConnectionProfile& p) { p.database.clear(); p.username.clear(); },
                       "database name is required"},
        ValidationCase{"NoUser", [](ConnectionProfile& p) { p.username.clear(); p.ssl_mode = "bad"; },
                       "username is required"},
        ValidationCase{"BadSslMode", [](ConnectionProfile& p) { p.ssl_mode = "Require"; p.ssl_cert = "c"; },
                       "invalid ssl_mode \"Require\": must be one of disable, allow, prefer, require, verify-ca, "
                       "verify-full"},
        ValidationCase{"VerifyFull", [](ConnectionProfile& p) { p.ssl_mode = "verify-full"; }, nullptr},
        ValidationCase{"CertWithoutKey", [](ConnectionProfile& p) { p.ssl_cert = "c.crt"; },
                       "client certificate and client key must be set together (sslcert + sslkey)"},
        ValidationCase{"KeyWithoutCert", [](ConnectionProfile& p) { p.ssl_key = "c.key"; },
                       "client certificate and client key must be set together (sslcert + sslkey)"},
        ValidationCase{"CertAndKey", [](ConnectionProfile& p) { p.ssl_cert = "c.crt"; p.ssl_key = "c.key"; }, nullptr},
        ValidationCase{"SshNotChecked", [](ConnectionProfile& p) { p.ssh_enabled = true; p.ssh_port = -5; }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Every text field against every kind of control character: a NUL would cut the connection
// string short, a line break or tab could start another keyword.
TEST(ConnectionProfileValidate, EveryTextFieldRefusesControlCharacters) {
  // Pointers to members pair each JSON key with its field, so the loop can write any field through
  // `p.*field`. The SSL paths and sslpassword are reported under keys that differ from their
  // member names.
  const std::pair<const char*, std::string ConnectionProfile::*> fields[] = {
      {"id", &ConnectionProfile::id},
      {"name", &ConnectionProfile::name},
      {"host", &ConnectionProfile::host},
      {"database", &ConnectionProfile::database},
      {"username", &ConnectionProfile::username},
      {"password", &ConnectionProfile::password},
      {"ssl_mode", &ConnectionProfile::ssl_mode},
      {"group", &ConnectionProfile::group},
      {"color", &ConnectionProfile::color},
      {"ssh_host", &ConnectionProfile::ssh_host},
      {"ssh_user", &ConnectionProfile::ssh_user},
      {"ssh_auth_method", &ConnectionProfile::ssh_auth_method},
      {"ssh_key_path", &ConnectionProfile::ssh_key_path},
      {"ssh_known_hosts_policy", &ConnectionProfile::ssh_known_hosts_policy},
      {"ssh_password", &ConnectionProfile::ssh_password},
      {"ssh_passphrase", &ConnectionProfile::ssh_passphrase},
      {"sslrootcert", &ConnectionProfile::ssl_root_cert},
      {"sslcert", &ConnectionProfile::ssl_cert},
      {"sslkey", &ConnectionProfile::ssl_key},
      {"sslpassword", &ConnectionProfile::ssl_password},
  };
  // Each bad text is paired with the code point Validate must report: C0 characters, DEL, and two
  // C1 characters in their two-byte UTF-8 form. The NUL string needs its length argument; without
  // it, the string would be empty.
  const std::pair<std::string, const char*> bad[] = {
      {std::string("\0", 1), "U+0000"}, {"\n", "U+000A"}, {"\r", "U+000D"}, {"\t", "U+0009"},
      {"\x1b", "U+001B"},               {"\x7f", "U+007F"}, {"\xc2\x85", "U+0085"}, {"\xc2\x9f", "U+009F"},
  };
  for (const auto& [key, field] : fields) {
    for (const auto& [text, code] : bad) {
      ConnectionProfile p = Valid();
      // Two ASCII bytes come before the control character, so every case reports byte 2; for the
      // C1 cases that is the 0xC2 lead byte.
      p.*field = "ab" + text + "cd";
      Status s = p.Validate();
      ASSERT_FALSE(s) << key << " " << code;
      EXPECT_EQ(s.error().message(), fmt::format("{} must not contain control characters ({} at byte 2)", key, code));
    }
  }
  ConnectionProfile fine = Valid();
  // U+00A0 is encoded as C2 A0 and shares its lead byte with the C1 cases. Its passing shows the
  // check looks at the decoded code point rather than at the byte 0xC2.
  fine.password = "pä ss\xc2\xa0word ✓";  // blanks, a no-break space and other characters are fine
  fine.ssh_password = "x";
  EXPECT_TRUE(fine.Validate());
}

// Json sorts keys alphabetically, while OrderedJson keeps field order. password and ssl_mode
// appear as empty strings because only the keys from group on are left out at their zero value.
TEST(ConnectionProfileJson, MinimalProfileKeepsOnlyTheKeysWithoutOmitRule) {
  ConnectionProfile p = Valid();
  p.id = "id-1";
  EXPECT_EQ(Json(p).dump(), R"({"database":"app","host":"127.0.0.1","id":"id-1","name":"local","password":"",)"
                            R"("port":5432,"ssl_mode":"","username":"me"})");
  OrderedJson ordered = p;
  EXPECT_EQ(ordered.dump(), R"({"id":"id-1","name":"local","host":"127.0.0.1","port":5432,"database":"app",)"
                            R"("username":"me","password":"","ssl_mode":""})");
}

// doc gives every stored field a non-zero value, so Json(p) == doc shows that no key is dropped or
// renamed on the way back.
TEST(ConnectionProfileJson, FullProfileRoundTripsUnderItsKeys) {
  Json doc = Json::parse(R"({
    "id": "i", "name": "n", "host": "h", "port": 6543, "database": "d", "username": "u",
    "password": "p", "ssl_mode": "require", "group": "g", "color": "red", "ssh_enabled": true,
    "ssh_host": "sh", "ssh_port": 2222, "ssh_user": "su", "ssh_auth_method": "key",
    "ssh_key_path": "/k", "ssh_known_hosts_policy": "accept-new", "ssh_password": "sp",
    "ssh_passphrase": "spp", "sslrootcert": "ca", "sslcert": "c", "sslkey": "k",
    "sslpassword": "kp", "read_only": true})");
  ConnectionProfile p = doc.get<ConnectionProfile>();
  EXPECT_EQ(p.ssh_port, 2222);
  EXPECT_EQ(p.ssl_root_cert, "ca");
  EXPECT_EQ(p.ssl_password, "kp");
  EXPECT_TRUE(p.read_only);
  EXPECT_EQ(Json(p), doc);
  // With SSH enabled and method "key", the passphrase is chosen over the password.
  EXPECT_EQ(p.SshSecret(), "spp");

  // In the file form, "password" stays present as an empty string because it is always written.
  // The other three secrets are blanked and, being zero, are left out.
  ConnectionProfile bare = p.WithoutSecrets();
  Json stored = bare;
  EXPECT_EQ(stored["password"], "");
  for (const char* key : {"ssh_password", "ssh_passphrase", "sslpassword"}) EXPECT_FALSE(stored.contains(key)) << key;
}

// A null reads as the field's zero value, and "extra" is skipped.
TEST(ConnectionProfileJson, NullsAndUnknownKeysAreIgnoredWrongTypesAreNot) {
  ConnectionProfile p = Json::parse(R"({"name": null, "port": 5432, "extra": [1]})").get<ConnectionProfile>();
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.port, 5432);
  struct Bad {
    const char* json;
    const char* message;
  };
  // Each message starts with its JSON key. 5432.5 is refused rather than truncated, and 4294967296
  // (2^32) is out of int's range. The test searches inside what() instead of comparing the whole
  // text.
  for (Bad bad : {Bad{R"({"port": "5432"})", "port: must be an integer, but is string"},
                  Bad{R"({"port": 5432.5})", "port: must be an integer, but is number"},
                  Bad{R"({"port": 4294967296})", "port: number out of range"},
                  Bad{R"({"ssh_enabled": 1})", "ssh_enabled: must be a boolean, but is number"},
                  Bad{R"({"name": 7})", "name: type must be string, but is number"},
                  Bad{R"([])", "connection profile must be an object, but is array"}}) {
    try {
      Json::parse(bad.json).get<ConnectionProfile>();
      ADD_FAILURE() << bad.json;
    } catch (const Json::type_error& e) {
      EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
    }
  }
}

// With SSH off, the result is empty even though both secrets are set. The method comparison is
// case-sensitive, so "Key" falls back to the password.
TEST(ConnectionProfile, TheSshSecretFollowsTheAuthMethod) {
  ConnectionProfile p = Valid();
  p.ssh_password = "pw";
  p.ssh_passphrase = "phrase";
  EXPECT_EQ(p.SshSecret(), "");  // SSH off
  p.ssh_enabled = true;
  EXPECT_EQ(p.SshSecret(), "pw");
  p.ssh_auth_method = "key";
  EXPECT_EQ(p.SshSecret(), "phrase");
  p.ssh_auth_method = "Key";
  EXPECT_EQ(p.SshSecret(), "pw");
}

}  // namespace
}  // namespace quorvel::config
