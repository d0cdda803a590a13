/*
 * Reads the SSH test settings from QUORVEL_TEST_SSH_* environment variables once, and builds
 * tunnel parameters and connection profiles from them and the Pg server's settings. QueryThrough
 * opens a one-connection pool through a tunnel's local end, runs one statement and returns its
 * first value or an "error: " text. Mode reports a file's permission bits.
 */
#include "ssh_env.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "db/dsn.h"
#include "pg/pool.h"

namespace quorvel::testing {
namespace {

// Unset variables get no entry, so a later at() on such a key throws.
SshVars SshFromEnvironment() {
  SshVars vars;
  for (const char* key :
       {"HOST", "PORT", "NOFWD_PORT", "USER", "PASSWORD", "KEY_ED25519", "KEY_ECDSA", "KEY_RSA_PEM",
        "KEY_PASSPHRASE", "HOST_KEY_PUB", "KNOWN_HOSTS", "OTHER_USER", "DIR"}) {
    if (const char* value = std::getenv(("QUORVEL_TEST_SSH_" + std::string(key)).c_str()))
      vars[key] = value;
  }
  return vars;
}

}  // namespace

const SshVars& Ssh() {
  // Built on the first call; later changes to the environment are not seen.
  static const SshVars vars = SshFromEnvironment();
  return vars;
}

const PgServer& Pg() {
  static const PgServer server = PgServer::FromEnvironment();
  return server;
}

std::string SshAddr(const SshVars& ssh, const char* port_key) {
  return ssh.at("HOST") + ":" + ssh.at(port_key);
}

ssh::TunnelParams PasswordParams(const SshVars& ssh) {
  ssh::TunnelParams p;
  p.target = ssh::JoinHostPort(Pg().Get("HOST"), Pg().Port());
  p.ssh_host = ssh.at("HOST");
  p.ssh_port = std::stoi(ssh.at("PORT"));
  p.user = ssh.at("USER");
  p.auth_method = "password";
  p.password = ssh.at("PASSWORD");
  p.known_hosts_path = ssh.at("KNOWN_HOSTS");
  return p;
}

config::ConnectionProfile ThroughTunnel(const ssh::SSHTunnel& tunnel) {
  auto profile = Pg().PasswordProfile("ssh");
  ssh::HostPort local = tunnel.LocalHostPort();
  profile.host = local.host;
  profile.port = local.port;
  // A local end starting with '/' is a Unix socket path, so TLS is switched off and the root
  // certificate dropped.
  if (local.host.starts_with('/')) {
    profile.ssl_mode = "disable";
    profile.ssl_root_cert.clear();
  }
  return profile;
}

std::string QueryThrough(const ssh::SSHTunnel& tunnel, const std::string& sql) {
  auto pool =
      pg::Pool::Create(pg::PoolOptions{db::BuildDSN(ThroughTunnel(tunnel)), 1, "", nullptr});
  if (!pool) return "error: " + pool.error().message();
  auto result = (*pool)->Exec(sql, pg::DeadlineIn(std::chrono::seconds(20)));
  (*pool)->Close();
  if (!result) return "error: " + result.error().message();
  // Empty string when the result has no rows, otherwise row 0, column 0.
  return PQntuples(result->get()) > 0 ? PQgetvalue(result->get(), 0, 0) : "";
}

std::string Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  char text[8];
  // Masks to the permission bits only: a regular file with mode 0100600 prints "0600".
  std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
  return text;
}

}  // namespace quorvel::testing
