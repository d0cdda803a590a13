/*
 * Opens a connection profile once, through an SSH tunnel when enabled, to report whether it
 * connects and which server version answers. ProbeProfile redirects a copy of the profile to the
 * tunnel's local end, builds and parses the connection string, creates a one-connection pool and
 * pings it. Opened holds the pool and tunnel so that every return, success or failure, closes
 * them. Results serialize to JSON with empty fields left out.
 */
#include "db/probe.h"

#include <memory>

#include "db/connection.h"
#include "db/dsn.h"
#include "pg/pool.h"
#include "ssh/sshtunnel.h"

namespace quorvel::db {
namespace {

ProbeResult Failed(std::string message) { return {false, "", std::move(message)}; }

// Closes the pool, then the tunnel, when the probe ends.
struct Opened {
  std::shared_ptr<pg::Pool> pool;
  std::unique_ptr<ssh::SSHTunnel> tunnel;
  // The pool is closed before the tunnel it connects through; the tunnel's close result is
  // ignored.
  ~Opened() {
    if (pool != nullptr) pool->Close();
    if (tunnel != nullptr) (void)tunnel->Close();
  }
};

}  // namespace

void to_json(Json& j, const ProbeResult& result) {
  j = Json{{"success", result.success}};
  if (!result.version.empty()) j["version"] = result.version;
  if (!result.error.empty()) j["error"] = result.error;
}

ProbeResult ProbeProfile(const config::ConnectionProfile& profile) {
  if (auto checked = ValidateTLSFiles(profile); !checked) return Failed(checked.error().message());
  Opened opened;
  // Only the copy is pointed at the tunnel's local host and port, so the caller's profile keeps
  // its own address.
  config::ConnectionProfile target = profile;
  if (profile.ssh_enabled) {
    auto tunnel = ssh::OpenTunnelForProfile(profile);
    if (!tunnel) return Failed("SSH tunnel: " + tunnel.error().message());
    opened.tunnel = std::move(*tunnel);
    ssh::HostPort local = opened.tunnel->LocalHostPort();
    target.host = local.host;
    target.port = local.port;
  }
  std::string conninfo = BuildDSN(target);
  // Taken before parsing and pool creation, so the ping and the version read share what is left of
  // one kConnectTimeout span.
  pg::Deadline deadline = pg::DeadlineIn(kConnectTimeout);
  if (auto parsed = pg::CheckConnString(conninfo); !parsed) {
    return Failed("Invalid configuration: " + parsed.error().message());
  }
  auto pool = pg::Pool::Create(pg::PoolOptions{conninfo, 1, "", nullptr});
  if (!pool) return Failed("Connection failed: " + pool.error().message());
  opened.pool = *pool;
  if (auto pinged = opened.pool->Ping(deadline); !pinged)
    return Failed("Ping failed: " + pinged.error().message());
  // A failed version read does not fail the probe: the connection already answered the ping, so
  // the version is reported as "unknown".
  return {true, ReadServerVersion(*opened.pool, deadline).value_or("unknown"), ""};
}

}  // namespace quorvel::db
