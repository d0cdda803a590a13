/*
 * Exposes the connection store's profile operations to the page. Each method forwards to the store
 * unchanged, and Register binds the methods by name so bridge calls reach them.
 */
#include "services/connection_service.h"

namespace quorvel::services {

Result<std::vector<config::ConnectionProfile>> ConnectionService::ListConnections() { return store_.List(); }

Result<config::ConnectionProfile> ConnectionService::GetConnection(std::string id) {
  // kReport asks the store to return the profile with a failed secret read noted, rather than
  // failing the call, so the edit form can still open it.
  return store_.Get(id, config::ConnectionStore::SecretErrors::kReport);
}

Result<config::ConnectionProfile> ConnectionService::SaveConnection(config::ConnectionProfile profile) {
  return store_.Save(std::move(profile));
}

Status ConnectionService::DeleteConnection(std::string id) { return store_.Delete(id); }

void ConnectionService::Register(bridge::Registry& registry) {
  registry.Bind("ConnectionService", "ListConnections", this, &ConnectionService::ListConnections);
  registry.Bind("ConnectionService", "GetConnection", this, &ConnectionService::GetConnection);
  registry.Bind("ConnectionService", "SaveConnection", this, &ConnectionService::SaveConnection);
  registry.Bind("ConnectionService", "DeleteConnection", this, &ConnectionService::DeleteConnection);
}

}  // namespace quorvel::services
