// Probing a profile: opening it once as typed to check that it works, without touching the
// registry or the saved profiles.
#pragma once

#include <string>

#include "config/connections.h"
#include "core/json.h"

namespace quorvel::db {

struct ProbeResult {
  bool success = false;
  std::string version;  // omitted when empty
  std::string error;    // omitted when empty
};
void to_json(Json& j, const ProbeResult& result);

// Checks the TLS files, opens the SSH tunnel when enabled ("SSH tunnel: ..."), then within one
// 10 s limit parses the connection string ("Invalid configuration: ..."), creates a pool of one
// connection without the read-only statement ("Connection failed: ..."), pings ("Ping failed:
// ..." — connecting happens here) and reads "SELECT version()" (the text, or "unknown" when
// that query fails). Pool and tunnel are closed before returning. Never fails as a call: the
// outcome is the result.
ProbeResult ProbeProfile(const config::ConnectionProfile& profile);

}  // namespace quorvel::db
