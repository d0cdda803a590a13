/*
 * Fails every call: no tunnel is opened in this build.
 */
#include "db/sshtunnel.h"

namespace quorvel::db {

Result<std::unique_ptr<SSHTunnel>> OpenTunnelForProfile(const config::ConnectionProfile&) {
  return Fail("ssh tunnels are not supported in this build");
}

}  // namespace quorvel::db
