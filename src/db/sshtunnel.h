// The SSH tunnel a connection runs through when its profile enables SSH.
#pragma once

#include <memory>
#include <string>

#include "config/connections.h"
#include "core/error.h"

namespace quorvel::db {

struct HostPort {
  std::string host;
  int port = 0;
};

// An open tunnel: a loopback listener whose connections are forwarded over SSH to the
// profile's database address. Close may be called more than once and from any thread.
class SSHTunnel {
 public:
  virtual ~SSHTunnel() = default;
  // Where the database connection should connect instead of the profile's host and port.
  virtual Result<HostPort> LocalHostPort() const = 0;
  virtual Status Close() = 0;
};

// Opens the tunnel for `profile` (its ssh_* fields, and host and port as the target seen from
// the SSH server). This build has no SSH client yet: it fails with
// "ssh tunnels are not supported in this build".
Result<std::unique_ptr<SSHTunnel>> OpenTunnelForProfile(const config::ConnectionProfile& profile);

}  // namespace quorvel::db
