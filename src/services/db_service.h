// DBService: opening, closing, switching, testing and inspecting database connections.
#pragma once

#include <string>
#include <vector>

#include "bridge/registry.h"
#include "config/connections.h"
#include "config/store.h"
#include "core/error.h"
#include "db/probe.h"
#include "db/registry.h"

namespace quorvel::services {

// Holds the registry and the connection store; both must outlive the service. Every method is
// safe from any number of threads.
class DBService {
 public:
  DBService(db::ConnectionRegistry& registry, config::ConnectionStore& store)
      : registry_(registry), store_(store) {}

  // Loads the stored profile with its secrets ("load profile: ...") and opens it in the
  // registry as the active connection ("connect: ...").
  Status Connect(std::string profile_id);
  // Closes the active connection, if any.
  void Disconnect();
  std::vector<db::ConnectionInfo> ListOpenConnections();
  // "no connection with id <id quoted>" for an id that is not open.
  Status SetActiveConn(std::string conn_id);
  // An unknown id does nothing.
  void CloseOne(std::string conn_id);
  // The active entry's id, state, last error, profile name, server version, database and
  // safe-mode flag; with no active connection only the state "disconnected".
  db::ConnectionStateInfo GetConnectionState();
  // Reopens the active connection from its stored profile with safe mode set to `read_only`;
  // the stored profile is not changed, and the next Connect of it restores its own setting.
  // Errors: "not connected to database", "load profile: ...", "re-open connection: ...".
  Status SetSessionReadOnly(bool read_only);
  // The active connection's ping; "not connected to database" without one.
  Status Ping();
  db::ProbeResult TestConnection(config::ConnectionProfile profile);

  // Binds every method above under "DBService".
  void Register(bridge::Registry& registry);

 private:
  db::ConnectionRegistry& registry_;
  config::ConnectionStore& store_;
};

// The payload of the "connection:state" event for a state change the registry reports:
// {conn_id, state, last_error} and, for a connected state with a message, the database's
// "warning" (a connected state's message is a warning, never an error).
Json ConnectionStateEvent(const std::string& conn_id, db::ConnectionState state,
                          const std::string& message);

}  // namespace quorvel::services
