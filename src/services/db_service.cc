/*
 * Serves the page's connection actions by combining the profile store with the registry of open
 * connections. Connect loads a profile and opens it; the other methods act on the registry's
 * active connection or on a given connection id. SetSessionReadOnly reopens the active connection
 * with a changed read-only flag. ConnectionStateEvent builds the state-change payload for a
 * connection.
 */
#include "services/db_service.h"

#include "core/log.h"

namespace quorvel::services {

Status DBService::Connect(std::string profile_id) {
  auto profile = store_.Get(profile_id);
  if (!profile) return WrapFail("load profile", profile.error());
  if (auto opened = registry_.Open(*profile); !opened) return WrapFail("connect", opened.error());
  return {};
}

void DBService::Disconnect() {
  // Only the active connection closes; with none active this does nothing, and other open
  // connections stay open.
  std::string active = registry_.ActiveID();
  if (!active.empty()) registry_.Close(active);
}

std::vector<db::ConnectionInfo> DBService::ListOpenConnections() { return registry_.List(); }

Status DBService::SetActiveConn(std::string conn_id) { return registry_.SetActive(conn_id); }

void DBService::CloseOne(std::string conn_id) { registry_.Close(conn_id); }

db::ConnectionStateInfo DBService::GetConnectionState() {
  std::shared_ptr<db::ActiveConnection> active = registry_.Active();
  // With no active connection only state is set, to disconnected; every other field keeps its
  // default.
  if (active == nullptr) {
    db::ConnectionStateInfo none;
    none.state = db::ToString(db::ConnectionState::kDisconnected);
    return none;
  }
  return db::ConnectionStateInfo{
      .conn_id = active->ConnID(),
      .state = std::string(db::ToString(active->Conn().State())),
      .last_error = active->Conn().LastError(),
      .profile_name = active->Meta().profile_name,
      .server_version = active->ServerVersion(),
      .database = active->Meta().database,
      .read_only = active->Flags().read_only,
      .warning = active->Conn().Warning(),
  };
}

Status DBService::SetSessionReadOnly(bool read_only) {
  std::shared_ptr<db::ActiveConnection> active = registry_.Active();
  if (active == nullptr) return Fail(NotConnectedError());
  // The active connection's id is used as the profile id, so the profile is reloaded from the
  // store. The changed flag goes only to registry_.Open; nothing here writes it back to the store.
  auto profile = store_.Get(active->ConnID());
  if (!profile) return WrapFail("load profile", profile.error());
  profile->read_only = read_only;
  log::Warn("quorvel: safe-mode override",
            {{"conn_id", active->ConnID()}, {"profile", profile->name}, {"read_only", read_only}});
  // Opening the same profile again is what applies the new flag; a failure comes back wrapped as
  // "re-open connection".
  if (auto opened = registry_.Open(*profile); !opened)
    return WrapFail("re-open connection", opened.error());
  return {};
}

Status DBService::Ping() {
  std::shared_ptr<db::ActiveConnection> active = registry_.Active();
  if (active == nullptr) return Fail(NotConnectedError());
  return active->Conn().Ping();
}

db::ProbeResult DBService::TestConnection(config::ConnectionProfile profile) {
  return db::ProbeProfile(profile);
}

void DBService::Register(bridge::Registry& registry) {
  registry.Bind("DBService", "Connect", this, &DBService::Connect);
  registry.Bind("DBService", "Disconnect", this, &DBService::Disconnect);
  registry.Bind("DBService", "ListOpenConnections", this, &DBService::ListOpenConnections);
  registry.Bind("DBService", "SetActiveConn", this, &DBService::SetActiveConn);
  registry.Bind("DBService", "CloseOne", this, &DBService::CloseOne);
  registry.Bind("DBService", "GetConnectionState", this, &DBService::GetConnectionState);
  registry.Bind("DBService", "SetSessionReadOnly", this, &DBService::SetSessionReadOnly);
  registry.Bind("DBService", "Ping", this, &DBService::Ping);
  registry.Bind("DBService", "TestConnection", this, &DBService::TestConnection);
}

Json ConnectionStateEvent(const std::string& conn_id, db::ConnectionState state,
                          const std::string& message) {
  // When connected, last_error is empty and the message goes under warning only if it is not
  // empty. For example, kConnected with message "x" gives last_error "" and warning "x", while any
  // other state puts "x" in last_error with no warning key.
  const bool connected = state == db::ConnectionState::kConnected;
  Json payload{{"conn_id", conn_id},
               {"state", db::ToString(state)},
               {"last_error", connected ? "" : message}};
  if (connected && !message.empty()) payload["warning"] = message;
  return payload;
}

}  // namespace quorvel::services
