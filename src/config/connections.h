// A saved connection profile: the record kept in "connections.json" and exchanged with the page.
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"

namespace quorvel::config {

// JSON keys in field order; `password` is always written, the keys from `group` on are left
// out when they hold their zero value. The four secrets (password, ssh_password,
// ssh_passphrase, sslpassword) travel to and from the page but never into the file; neither do
// the page-only fields after `read_only`.
struct ConnectionProfile {
  std::string id;
  std::string name;
  std::string host;
  int port = 0;
  std::string database;
  std::string username;
  std::string password;  // secret
  // Empty (= disable: what a stored profile without the key has always meant), disable, allow,
  // prefer, require, verify-ca, verify-full. A new profile saved without one gets prefer.
  std::string ssl_mode;
  std::string group;
  std::string color;
  bool ssh_enabled = false;
  std::string ssh_host;
  int ssh_port = 0;  // 0 means 22
  std::string ssh_user;
  std::string ssh_auth_method;  // "password" or "key"
  std::string ssh_key_path;
  std::string ssh_known_hosts_policy;  // "accept-new" or strict (anything else)
  std::string ssh_password;    // secret
  std::string ssh_passphrase;  // secret
  std::string ssl_root_cert;
  std::string ssl_cert;
  std::string ssl_key;
  std::string ssl_password;  // secret
  bool read_only = false;

  // Page-only, to the page: which secrets are stored ("has_password", "has_ssh_password",
  // "has_ssh_passphrase", "has_sslpassword"), and why a stored secret could not be read
  // ("secret_error": the page asks for it again).
  bool has_password = false;
  bool has_ssh_password = false;
  bool has_ssh_passphrase = false;
  bool has_sslpassword = false;
  std::string secret_error;
  // Page-only, from the page: remove the stored secret ("forget_password", "forget_ssh_secret",
  // "forget_sslpassword"); an empty secret without its flag keeps the stored one.
  bool forget_password = false;
  bool forget_ssh_secret = false;
  bool forget_sslpassword = false;

  // The first failed check, in this order: no string field holds a control character (C0, DEL
  // or C1: "<json key> must not contain control characters (U+XXXX at byte N)"), name, host,
  // port (1–65535), database, username, ssl_mode, client certificate and key set together.
  // SSH fields are checked only for control characters.
  Status Validate() const;

  // The one SSH secret the profile carries: empty without SSH, else the passphrase for the
  // "key" method and the password for any other.
  const std::string& SshSecret() const;

  // A copy with the four secret fields blanked and the page-only fields cleared: what the file
  // holds.
  ConnectionProfile WithoutSecrets() const;

  bool operator==(const ConnectionProfile&) const = default;
};

// Secret-store ids of a profile's secrets.
std::string SshSecretId(const std::string& profile_id);     // "ssh:" + id
std::string SslKeySecretId(const std::string& profile_id);  // "sslkey:" + id

template <typename BasicJson>
void to_json(BasicJson& j, const ConnectionProfile& p);
// Throws Json::type_error for a value that is not an object or a field of the wrong type;
// unknown keys, and the page-only fields that go to the page, are ignored.
void from_json(const Json& j, ConnectionProfile& p);

}  // namespace quorvel::config
