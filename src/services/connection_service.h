// ConnectionService: the saved connection profiles, for the page.
#pragma once

#include <string>
#include <vector>

#include "bridge/registry.h"
#include "config/store.h"

namespace quorvel::services {

// Forwards every call unchanged to the connection store (which must outlive the service).
class ConnectionService {
 public:
  explicit ConnectionService(config::ConnectionStore& store) : store_(store) {}

  Result<std::vector<config::ConnectionProfile>> ListConnections();
  Result<config::ConnectionProfile> GetConnection(std::string id);
  Result<config::ConnectionProfile> SaveConnection(config::ConnectionProfile profile);
  Status DeleteConnection(std::string id);

  // Binds the four methods under "ConnectionService".
  void Register(bridge::Registry& registry);

 private:
  config::ConnectionStore& store_;
};

}  // namespace quorvel::services
