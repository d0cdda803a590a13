// ConnectionService: the saved connection profiles, for the page.
#pragma once

#include <string>
#include <vector>

#include "bridge/registry.h"
#include "config/store.h"

namespace quorvel::services {

// Forwards every call to the connection store (which must outlive the service).
class ConnectionService {
 public:
  explicit ConnectionService(config::ConnectionStore& store) : store_(store) {}

  // Every profile without its secrets: has_* flags say which are stored, and a profile whose
  // secret cannot be read carries `secret_error` instead of failing the list.
  Result<std::vector<config::ConnectionProfile>> ListConnections();
  // One profile with its secrets, for the edit form; a secret that cannot be read is left
  // empty and named in `secret_error`, so that the user can enter it again.
  Result<config::ConnectionProfile> GetConnection(std::string id);
  // Saves as ConnectionStore::Save: an empty secret keeps the stored one unless its forget_*
  // flag is set.
  Result<config::ConnectionProfile> SaveConnection(config::ConnectionProfile profile);
  Status DeleteConnection(std::string id);

  // Binds the four methods under "ConnectionService".
  void Register(bridge::Registry& registry);

 private:
  config::ConnectionStore& store_;
};

}  // namespace quorvel::services
