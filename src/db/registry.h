// ConnectionRegistry: every open connection, the active one, and safe mode. The rest of the
// back end reaches a database only through it, seen through one of the provider interfaces.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/connections.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/json.h"
#include "db/connection.h"
#include "db/session.h"
#include "pg/pool.h"
#include "pg/query.h"

namespace quorvel::db {

// Identity of an open connection, copied from its profile (host and port are the profile's,
// also behind a tunnel).
struct ConnMeta {
  std::string profile_id;
  std::string profile_name;
  std::string host;
  int port = 0;
  std::string database;
};

struct ConnFlags {
  bool read_only = false;  // safe mode
};

// One registry entry: a DBConnection with its id, identity, flags and the server version read
// once after connecting. Entries are shared: one may be closed by another call at any time,
// after which its operations fail with the connection's own errors.
class ActiveConnection final : public pg::QueryExecutor, public pg::StreamingExecutor {
 public:
  ActiveConnection(std::string id, ConnMeta meta, ConnFlags flags, StateEmitFn emit)
      : conn_(std::move(emit)), id_(std::move(id)), meta_(std::move(meta)), flags_(flags) {}

  DBConnection& Conn() { return conn_; }
  const DBConnection& Conn() const { return conn_; }
  const std::string& ConnID() const { return id_; }
  const ConnMeta& Meta() const { return meta_; }
  ConnFlags Flags() const { return flags_; }

  // The cached version text; empty until connected.
  std::string ServerVersion() const;
  void SetServerVersion(std::string version);

  // The statement guard of safe mode: on a read-only connection a text of which any statement
  // writes, changes the schema or would turn off read-only fails with ReadOnlyRefusal's
  // message and code kReadOnly. Every query path of the entry runs it before sending anything.
  Status CheckStatement(std::string_view sql) const;

  // The guard, then `sql` (simple protocol) on a pooled connection, without a deadline; the
  // last result. "not connected to database" without a pool; server errors as
  // ResultErrorText; `cancel` stops it.
  Result<pg::PgResult> Exec(std::string_view sql, const CancelToken* cancel = nullptr);

  // The guard, then the script on a pooled connection, every row collected (pg/query.h).
  Result<models::QueryResult> ExecuteQuery(const pg::QueryContext& context,
                                           std::string_view sql) override;
  // The guard, then the script on a pooled connection, streamed to `sink` (pg/query.h).
  Result<models::QueryResult> ExecuteQueryStream(const pg::QueryContext& context, std::string_view sql,
                                                 const pg::StreamOptions& options,
                                                 const pg::StreamSink& sink) override;

  // The guard, then the script in the server session of the query tab `exec_id`
  // (SessionTable::Run): streamed to `sink`, or collected when it is null.
  Result<models::QueryResult> RunInSession(const std::string& exec_id, const pg::QueryContext& context,
                                           std::string_view sql, const pg::StreamOptions& options,
                                           const pg::StreamSink* sink);
  // Ends the session of the tab `exec_id`; see SessionTable::Close.
  void CloseSession(const std::string& exec_id) { sessions_.Close(exec_id); }
  const SessionTable& Sessions() const { return sessions_; }

  // Closes every tab's session, then disconnects.
  void Disconnect();

 private:
  DBConnection conn_;
  const std::string id_;
  const ConnMeta meta_;
  const ConnFlags flags_;
  SessionTable sessions_;
  mutable std::mutex version_mu_;
  std::string server_version_;
};

// One line of the open-connections list.
struct ConnectionInfo {
  std::string conn_id;
  std::string profile_id;
  std::string profile_name;
  std::string host;
  int port = 0;
  std::string database;
  ConnectionState state = ConnectionState::kDisconnected;
  std::string last_error;      // omitted when empty
  std::string server_version;  // omitted when empty
  bool read_only = false;
  bool active = false;
  std::string warning;  // DBConnection::Warning; omitted when empty
};
void to_json(Json& j, const ConnectionInfo& info);

// The state of the active connection, and the payload of the "connection:state" event (which
// carries conn_id, state, last_error and, when there is one, warning). Every key but state is
// omitted when empty.
struct ConnectionStateInfo {
  std::string conn_id;
  std::string state;
  std::string last_error;
  std::string profile_name;
  std::string server_version;
  std::string database;
  bool read_only = false;
  std::string warning;  // DBConnection::Warning
};
void to_json(Json& j, const ConnectionStateInfo& info);

// What services hold instead of the registry. An empty connection id means the active one.
class ActiveConnProvider {
 public:
  virtual ~ActiveConnProvider() = default;
  // The active entry, or null.
  virtual std::shared_ptr<ActiveConnection> Active() const = 0;
  // "not connected to database" without an active entry that has a pool.
  virtual Result<std::shared_ptr<pg::Pool>> ActivePool() const = 0;
  // Empty id: ActivePool. "no connection with id <id quoted>" for an unknown id, "no live
  // connection with id <id quoted>" for an entry without a pool.
  virtual Result<std::shared_ptr<pg::Pool>> PoolFor(std::string_view id) const = 0;
};

class EditConnProvider : public ActiveConnProvider {
 public:
  // The entry with `id`, or null.
  virtual std::shared_ptr<ActiveConnection> Get(std::string_view id) const = 0;
};

// Hands out entries to run queries on.
class ExecutorProvider {
 public:
  virtual ~ExecutorProvider() = default;
  // The active entry if it has a pool; else "not connected to database".
  virtual Result<std::shared_ptr<ActiveConnection>> ActiveExecutor() const = 0;
  // Empty id: ActiveExecutor. The entry if it exists and has a pool; else "no live connection
  // with id <id quoted>".
  virtual Result<std::shared_ptr<ActiveConnection>> ExecutorFor(std::string_view id) const = 0;
};

// Safe mode as the write-refusing services decide it: with an id, that entry's flag (false
// for no such entry); with an empty id, the active entry's flag (false when none).
bool IsReadOnly(const EditConnProvider& provider, std::string_view id);

// Called on every state change of any entry: (connection id, state, message).
using RegistryEmitFn = std::function<void(const std::string& conn_id, ConnectionState state,
                                          const std::string& message)>;

// Safe from any number of threads. The registry's lock guards the table and the active id for
// short sections only; connecting and disconnecting run outside it. Lock order: registry, then
// a connection, then its version lock. `emit` runs under a connection's lock and must not call
// back into the registry.
class ConnectionRegistry final : public EditConnProvider, public ExecutorProvider {
 public:
  explicit ConnectionRegistry(RegistryEmitFn emit = nullptr) : emit_(std::move(emit)) {}
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // The id a profile is registered under: its id, or its name when the id is empty.
  static std::string ConnectionID(const config::ConnectionProfile& profile);

  // Registers a new entry as the active connection in place of an open entry with the same id
  // (which is then disconnected: the id stays listed throughout), connects it and caches its
  // server version; the id. On failure the error is
  // returned and the entry stays listed, active, in state "error".
  Result<std::string> Open(const config::ConnectionProfile& profile);

  // Removes the entry (clearing the active id if it was active) and disconnects it; an unknown
  // id does nothing.
  void Close(std::string_view id);
  // Empties the table and the active id, then disconnects every entry in turn.
  void CloseAll();

  std::shared_ptr<ActiveConnection> Get(std::string_view id) const override;
  std::shared_ptr<ActiveConnection> Active() const override;
  std::string ActiveID() const;
  // "no connection with id <id quoted>" for an id that is not open.
  Status SetActive(std::string_view id);
  // One line per entry, sorted by connection id (byte order).
  std::vector<ConnectionInfo> List() const;

  Result<std::shared_ptr<pg::Pool>> ActivePool() const override;
  Result<std::shared_ptr<pg::Pool>> PoolFor(std::string_view id) const override;
  Result<std::shared_ptr<ActiveConnection>> ActiveExecutor() const override;
  Result<std::shared_ptr<ActiveConnection>> ExecutorFor(std::string_view id) const override;

 private:
  std::shared_ptr<ActiveConnection> ActiveLocked() const;

  const RegistryEmitFn emit_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<ActiveConnection>, std::less<>> table_;
  std::string active_id_;
};

}  // namespace quorvel::db
