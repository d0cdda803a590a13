/*
 * Tests whether a connection profile reaches its server and reports success, the server version or
 * an error message. TestConnection checks the TLS files and opens an SSH tunnel when the profile
 * enables one, pointing a copy of the profile at the tunnel's local end. It then builds and checks
 * the connection string, opens a pool and pings it. Each failing step returns at once with its own
 * prefix, and the Opened holder closes whatever was opened on every return.
 */
#include "db/test_connection.h"

#include <memory>

#include "db/connection.h"
#include "db/dsn.h"
#include "db/pool.h"
#include "db/sshtunnel.h"

namespace quorvel::db {
namespace {

TestConnectionResult Failed(std::string message) { return {false, "", std::move(message)}; }

// Closes the pool, then the tunnel, when the test ends.
struct Opened {
  std::shared_ptr<Pool> pool;
  std::unique_ptr<SSHTunnel> tunnel;
  // The pool's connection runs through the tunnel's local port, so the pool is closed before the
  // tunnel.
  ~Opened() {
    if (pool != nullptr) pool->Close();
    if (tunnel != nullptr) (void)tunnel->Close();
  }
};

}  // namespace

void to_json(Json& j, const TestConnectionResult& result) {
  j = Json{{"success", result.success}};
  if (!result.version.empty()) j["version"] = result.version;
  if (!result.error.empty()) j["error"] = result.error;
}

TestConnectionResult TestConnection(const config::ConnectionProfile& profile) {
  if (auto checked = ValidateTLSFiles(profile); !checked) return Failed(checked.error().message());
  Opened opened;
  config::ConnectionProfile target = profile;
  if (profile.ssh_enabled) {
    auto tunnel = OpenTunnelForProfile(profile);
    if (!tunnel) return Failed("SSH tunnel: " + tunnel.error().message());
    opened.tunnel = std::move(*tunnel);
    HostPort local = opened.tunnel->LocalHostPort();
    target.host = local.host;
    target.port = local.port;
  }
  std::string conninfo = BuildDSN(target);
  // One deadline covers the ping and the version read together.
  Deadline deadline = DeadlineIn(kConnectTimeout);
  if (auto parsed = CheckConnString(conninfo); !parsed) {
    return Failed("Invalid configuration: " + parsed.error().message());
  }
  auto pool = Pool::Create(PoolOptions{conninfo, 1, "", nullptr});
  if (!pool) return Failed("Connection failed: " + pool.error().message());
  opened.pool = *pool;
  if (auto pinged = opened.pool->Ping(deadline); !pinged)
    return Failed("Ping failed: " + pinged.error().message());
  return {true, ReadServerVersion(*opened.pool, deadline).value_or("unknown"), ""};
}

}  // namespace quorvel::db
