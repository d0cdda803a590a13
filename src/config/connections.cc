/*
 * Validates connection profiles, builds secret-store ids from a profile id, and converts profiles
 * to and from JSON. Validate rejects control characters in any text field before it checks
 * required fields, the port range, the SSL mode and the certificate and key pairing. to_json
 * always writes the core fields and writes the optional ones only when set. from_json reads the
 * same keys back into a fresh profile, except the has_ flags and secret_error.
 */
#include "config/connections.h"

#include <array>
#include <optional>
#include <utility>
#include <string_view>

#include "core/json_fields.h"

namespace quorvel::config {
namespace {

// The only accepted ssl_mode values; Validate also lets an empty ssl_mode through.
constexpr std::array<std::string_view, 6> kSslModes = {"disable", "allow", "prefer",
                                                       "require", "verify-ca", "verify-full"};

bool ValidSslMode(std::string_view mode) {
  for (std::string_view m : kSslModes) {
    if (m == mode) return true;
  }
  return false;
}

// The first control character in `value` (C0, DEL, or C1 in its UTF-8 form) as its code
// point and byte offset.
std::optional<std::pair<unsigned, std::size_t>> FindControl(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto byte = static_cast<unsigned char>(value[i]);
    // e.g. the tab in "a\tb" gives (0x09, 1).
    if (byte < 0x20 || byte == 0x7F) return std::pair{unsigned{byte}, i};
    // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. The second byte is therefore
    // the code point, and the offset reported is that of the 0xC2 byte. A lone 0xC2 at the very
    // end is not reported.
    if (byte == 0xC2 && i + 1 < value.size()) {
      auto next = static_cast<unsigned char>(value[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return std::pair{unsigned{next}, i};
    }
  }
  return std::nullopt;
}

}  // namespace

Status ConnectionProfile::Validate() const {
  // The keys are the JSON field names, so a message names the field as it appears in stored JSON.
  // Secrets are checked too, and the first hit in this order is the one reported.
  const std::pair<const char*, const std::string*> texts[] = {
      {"id", &id},
      {"name", &name},
      {"host", &host},
      {"database", &database},
      {"username", &username},
      {"password", &password},
      {"ssl_mode", &ssl_mode},
      {"group", &group},
      {"color", &color},
      {"ssh_host", &ssh_host},
      {"ssh_user", &ssh_user},
      {"ssh_auth_method", &ssh_auth_method},
      {"ssh_key_path", &ssh_key_path},
      {"ssh_known_hosts_policy", &ssh_known_hosts_policy},
      {"ssh_password", &ssh_password},
      {"ssh_passphrase", &ssh_passphrase},
      {"sslrootcert", &ssl_root_cert},
      {"sslcert", &ssl_cert},
      {"sslkey", &ssl_key},
      {"sslpassword", &ssl_password},
  };
  for (const auto& [key, value] : texts) {
    if (auto found = FindControl(*value)) {
      // e.g. a name of "a\tb" fails with "name must not contain control characters (U+0009 at byte
      // 1)".
      return Fail("{} must not contain control characters (U+{:04X} at byte {})", key, found->first, found->second);
    }
  }
  // Control characters are checked before these, so a profile with both problems reports the
  // control character.
  if (name.empty()) return Fail("connection name is required");
  if (host.empty()) return Fail("host is required");
  // The bounds are inclusive: 1 and 65535 pass, 0 and 65536 fail.
  if (port < 1 || port > 65535) return Fail("port must be between 1 and 65535");
  if (database.empty()) return Fail("database name is required");
  if (username.empty()) return Fail("username is required");
  // An empty ssl_mode passes. Any other value must match one of kSslModes exactly, case included.
  if (!ssl_mode.empty() && !ValidSslMode(ssl_mode)) {
    return Fail("invalid ssl_mode {}: must be one of disable, allow, prefer, require, verify-ca, verify-full",
                Quote(ssl_mode));
  }
  // Both must be set or both empty. A certificate without its key, or a key without its
  // certificate, fails.
  if (ssl_cert.empty() != ssl_key.empty()) {
    return Fail("client certificate and client key must be set together (sslcert + sslkey)");
  }
  return {};
}

const std::string& ConnectionProfile::SshSecret() const {
  // A function-local static, so the returned reference stays valid after the call.
  static const std::string kNone;
  if (!ssh_enabled) return kNone;
  // Any auth method other than "key", including an empty one, selects the SSH password.
  return ssh_auth_method == "key" ? ssh_passphrase : ssh_password;
}

ConnectionProfile ConnectionProfile::WithoutSecrets() const {
  // Besides the four secret fields it clears the has_ flags, secret_error and the forget_ flags.
  // The copy therefore says nothing about stored secrets.
  ConnectionProfile copy = *this;
  copy.password.clear();
  copy.ssh_password.clear();
  copy.ssh_passphrase.clear();
  copy.ssl_password.clear();
  copy.has_password = copy.has_ssh_password = copy.has_ssh_passphrase = copy.has_sslpassword = false;
  copy.secret_error.clear();
  copy.forget_password = copy.forget_ssh_secret = copy.forget_sslpassword = false;
  return copy;
}

// e.g. profile id "p1" gives "ssh:p1" here and "sslkey:p1" below.
std::string SshSecretId(const std::string& profile_id) { return "ssh:" + profile_id; }
std::string SslKeySecretId(const std::string& profile_id) { return "sslkey:" + profile_id; }

// A template, so the same code writes both Json and OrderedJson. The two explicit instantiations
// below are the forms other files can link against.
template <typename BasicJson>
void to_json(BasicJson& j, const ConnectionProfile& p) {
  j = BasicJson::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["host"] = p.host;
  j["port"] = p.port;
  j["database"] = p.database;
  j["username"] = p.username;
  // The first eight keys are written even when empty, password included.
  j["password"] = p.password;
  j["ssl_mode"] = p.ssl_mode;
  // Writes a key only when its value is set: strings when non-empty, flags when true, ssh_port
  // when non-zero.
  auto put = [&j](const char* key, const auto& value, bool empty) {
    if (!empty) j[key] = value;
  };
  put("group", p.group, p.group.empty());
  put("color", p.color, p.color.empty());
  put("ssh_enabled", p.ssh_enabled, !p.ssh_enabled);
  put("ssh_host", p.ssh_host, p.ssh_host.empty());
  put("ssh_port", p.ssh_port, p.ssh_port == 0);
  put("ssh_user", p.ssh_user, p.ssh_user.empty());
  put("ssh_auth_method", p.ssh_auth_method, p.ssh_auth_method.empty());
  put("ssh_key_path", p.ssh_key_path, p.ssh_key_path.empty());
  put("ssh_known_hosts_policy", p.ssh_known_hosts_policy, p.ssh_known_hosts_policy.empty());
  put("ssh_password", p.ssh_password, p.ssh_password.empty());
  put("ssh_passphrase", p.ssh_passphrase, p.ssh_passphrase.empty());
  put("sslrootcert", p.ssl_root_cert, p.ssl_root_cert.empty());
  put("sslcert", p.ssl_cert, p.ssl_cert.empty());
  put("sslkey", p.ssl_key, p.ssl_key.empty());
  put("sslpassword", p.ssl_password, p.ssl_password.empty());
  put("read_only", p.read_only, !p.read_only);
  put("has_password", p.has_password, !p.has_password);
  put("has_ssh_password", p.has_ssh_password, !p.has_ssh_password);
  put("has_ssh_passphrase", p.has_ssh_passphrase, !p.has_ssh_passphrase);
  put("has_sslpassword", p.has_sslpassword, !p.has_sslpassword);
  put("secret_error", p.secret_error, p.secret_error.empty());
  put("forget_password", p.forget_password, !p.forget_password);
  put("forget_ssh_secret", p.forget_ssh_secret, !p.forget_ssh_secret);
  put("forget_sslpassword", p.forget_sslpassword, !p.forget_sslpassword);
}

template void to_json(Json&, const ConnectionProfile&);
template void to_json(OrderedJson&, const ConnectionProfile&);

void from_json(const Json& j, ConnectionProfile& p) {
  RequireJsonObject(j, "connection profile");
  // Reset first, so the result does not depend on what p held before the call.
  p = ConnectionProfile{};
  ReadJsonField(j, "id", p.id);
  ReadJsonField(j, "name", p.name);
  ReadJsonField(j, "host", p.host);
  ReadJsonField(j, "port", p.port);
  ReadJsonField(j, "database", p.database);
  ReadJsonField(j, "username", p.username);
  ReadJsonField(j, "password", p.password);
  ReadJsonField(j, "ssl_mode", p.ssl_mode);
  ReadJsonField(j, "group", p.group);
  ReadJsonField(j, "color", p.color);
  ReadJsonField(j, "ssh_enabled", p.ssh_enabled);
  ReadJsonField(j, "ssh_host", p.ssh_host);
  ReadJsonField(j, "ssh_port", p.ssh_port);
  ReadJsonField(j, "ssh_user", p.ssh_user);
  ReadJsonField(j, "ssh_auth_method", p.ssh_auth_method);
  ReadJsonField(j, "ssh_key_path", p.ssh_key_path);
  ReadJsonField(j, "ssh_known_hosts_policy", p.ssh_known_hosts_policy);
  ReadJsonField(j, "ssh_password", p.ssh_password);
  ReadJsonField(j, "ssh_passphrase", p.ssh_passphrase);
  ReadJsonField(j, "sslrootcert", p.ssl_root_cert);
  ReadJsonField(j, "sslcert", p.ssl_cert);
  ReadJsonField(j, "sslkey", p.ssl_key);
  ReadJsonField(j, "sslpassword", p.ssl_password);
  // has_password, the other has_ flags and secret_error are written by to_json but never read
  // here, so they stay at their defaults.
  ReadJsonField(j, "read_only", p.read_only);
  ReadJsonField(j, "forget_password", p.forget_password);
  ReadJsonField(j, "forget_ssh_secret", p.forget_ssh_secret);
  ReadJsonField(j, "forget_sslpassword", p.forget_sslpassword);
}

}  // namespace quorvel::config
