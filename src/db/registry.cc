/*
 * Keeps the open database connections by id and which one is active, and wraps each in
 * ActiveConnection, which refuses statements a read-only connection must not run before passing
 * them to its connection, session runner or pool. ConnectionRegistry guards its table and active
 * id with one mutex but disconnects entries only after releasing it. Lookups hand out shared
 * pointers, so a caller can go on using an entry removed meanwhile. Connection and state records
 * serialize to JSON, leaving out empty fields.
 */
#include "db/registry.h"

#include <utility>

#include "sql/statement.h"

namespace quorvel::db {

std::string ActiveConnection::ServerVersion() const {
  // The version has its own mutex because Open sets it while List may be reading it.
  std::lock_guard lock(version_mu_);
  return server_version_;
}

void ActiveConnection::SetServerVersion(std::string version) {
  std::lock_guard lock(version_mu_);
  server_version_ = std::move(version);
}

Status ActiveConnection::CheckStatement(std::string_view sql) const {
  // Writable connections skip the check; read-only ones refuse any text for which
  // sql::ReadOnlyRefusal gives a reason, with code kReadOnly.
  if (!flags_.read_only) return {};
  std::optional<std::string> refusal = sql::ReadOnlyRefusal(sql);
  if (!refusal) return {};
  return Fail(Error(std::move(*refusal), Error::Code::kReadOnly));
}

Result<pg::PgResult> ActiveConnection::Exec(std::string_view sql, const CancelToken* cancel) {
  if (auto allowed = CheckStatement(sql); !allowed) return Fail(allowed.error());
  // The local shared pointer keeps the pool alive for this call even if the connection disconnects
  // meanwhile.
  std::shared_ptr<pg::Pool> pool = conn_.Pool();
  if (pool == nullptr) return Fail(NotConnectedError());
  // No deadline: only the cancel token can stop this statement.
  return pool->Exec(sql, pg::kNoDeadline, cancel);
}

Result<models::QueryResult> ActiveConnection::RunInSession(const std::string& exec_id,
                                                          const pg::QueryContext& context,
                                                          std::string_view sql,
                                                          const pg::StreamOptions& options,
                                                          const pg::StreamSink* sink) {
  if (auto allowed = CheckStatement(sql); !allowed) return Fail(allowed.error());
  std::shared_ptr<pg::Pool> pool = conn_.Pool();
  if (pool == nullptr) return Fail(NotConnectedError());
  return sessions_.Run(pool, exec_id, context, sql, options, sink);
}

void ActiveConnection::Disconnect() {
  // Sessions are closed before the connection they run on.
  sessions_.CloseAll();
  conn_.Disconnect();
}

Result<models::QueryResult> ActiveConnection::ExecuteQuery(const pg::QueryContext& context,
                                                          std::string_view sql) {
  if (auto allowed = CheckStatement(sql); !allowed) return Fail(allowed.error());
  return conn_.ExecuteQuery(context, sql);
}

Result<models::QueryResult> ActiveConnection::ExecuteQueryStream(const pg::QueryContext& context,
                                                                std::string_view sql,
                                                                const pg::StreamOptions& options,
                                                                const pg::StreamSink& sink) {
  if (auto allowed = CheckStatement(sql); !allowed) return Fail(allowed.error());
  return conn_.ExecuteQueryStream(context, sql, options, sink);
}

void to_json(Json& j, const ConnectionInfo& info) {
  j = Json{{"conn_id", info.conn_id},
           {"profile_id", info.profile_id},
           {"profile_name", info.profile_name},
           {"host", info.host},
           {"port", info.port},
           {"database", info.database},
           {"state", info.state}};
  if (!info.last_error.empty()) j["last_error"] = info.last_error;
  if (!info.server_version.empty()) j["server_version"] = info.server_version;
  if (!info.warning.empty()) j["warning"] = info.warning;
  // Unlike the state record, read_only and active are always written here.
  j["read_only"] = info.read_only;
  j["active"] = info.active;
}

void to_json(Json& j, const ConnectionStateInfo& info) {
  j = Json::object();
  auto put = [&j](const char* key, const std::string& value) {
    if (!value.empty()) j[key] = value;
  };
  put("conn_id", info.conn_id);
  j["state"] = info.state;
  put("last_error", info.last_error);
  put("profile_name", info.profile_name);
  put("server_version", info.server_version);
  put("database", info.database);
  // Written only when true, so a missing key means writable.
  if (info.read_only) j["read_only"] = true;
  put("warning", info.warning);
}

bool IsReadOnly(const EditConnProvider& provider, std::string_view id) {
  std::shared_ptr<ActiveConnection> entry = id.empty() ? provider.Active() : provider.Get(id);
  return entry != nullptr && entry->Flags().read_only;
}

std::string ConnectionRegistry::ConnectionID(const config::ConnectionProfile& profile) {
  // A profile without an id uses its name, so two such profiles with the same name share one entry
  // and the second Open replaces the first.
  return profile.id.empty() ? profile.name : profile.id;
}

Result<std::string> ConnectionRegistry::Open(const config::ConnectionProfile& profile) {
  std::string id = ConnectionID(profile);
  StateEmitFn emit;
  if (emit_) {
    // The wrapper captures the id so every state report from this entry is tagged with it.
    emit = [emit = emit_, id](ConnectionState state, const std::string& message) {
      emit(id, state, message);
    };
  }
  auto entry = std::make_shared<ActiveConnection>(
      id, ConnMeta{profile.id, profile.name, profile.host, profile.port, profile.database},
      ConnFlags{profile.read_only}, std::move(emit));
  // The new entry takes the place of an open one of the same id before that one is
  // disconnected, so the id never leaves the list while it is replaced.
  std::shared_ptr<ActiveConnection> previous;
  {
    std::lock_guard lock(mu_);
    // The new entry becomes active at once and stays in the table even if connecting fails below,
    // keeping its failed state visible.
    previous = std::exchange(table_[id], entry);
    active_id_ = id;
  }
  // The replaced entry is disconnected outside the lock so a slow disconnect does not block other
  // registry calls.
  if (previous != nullptr) previous->Disconnect();

  if (auto connected = entry->Conn().Connect(profile); !connected) return Fail(connected.error());
  // The version is read only after a successful connect.
  entry->SetServerVersion(entry->Conn().ServerVersion());
  return id;
}

void ConnectionRegistry::Close(std::string_view id) {
  std::shared_ptr<ActiveConnection> entry;
  {
    std::lock_guard lock(mu_);
    auto it = table_.find(id);
    if (it == table_.end()) return;
    // Removed under the lock, disconnected after it is released.
    entry = std::move(it->second);
    table_.erase(it);
    if (active_id_ == id) active_id_.clear();
  }
  entry->Disconnect();
}

void ConnectionRegistry::CloseAll() {
  std::map<std::string, std::shared_ptr<ActiveConnection>, std::less<>> entries;
  {
    std::lock_guard lock(mu_);
    // Swapping empties the table under the lock; all entries are disconnected outside it.
    entries.swap(table_);
    active_id_.clear();
  }
  for (auto& [id, entry] : entries) entry->Disconnect();
}

std::shared_ptr<ActiveConnection> ConnectionRegistry::Get(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = table_.find(id);
  return it == table_.end() ? nullptr : it->second;
}

std::shared_ptr<ActiveConnection> ConnectionRegistry::ActiveLocked() const {
  // Callers must hold mu_; an active id whose entry is gone yields null.
  if (active_id_.empty()) return nullptr;
  auto it = table_.find(active_id_);
  return it == table_.end() ? nullptr : it->second;
}

std::shared_ptr<ActiveConnection> ConnectionRegistry::Active() const {
  std::lock_guard lock(mu_);
  return ActiveLocked();
}

std::string ConnectionRegistry::ActiveID() const {
  std::lock_guard lock(mu_);
  return active_id_;
}

Status ConnectionRegistry::SetActive(std::string_view id) {
  std::lock_guard lock(mu_);
  // An unknown id is refused and the active id stays as it was.
  if (!table_.contains(id)) return Fail("no connection with id {}", Quote(id));
  active_id_ = id;
  return {};
}

std::vector<ConnectionInfo> ConnectionRegistry::List() const {
  std::lock_guard lock(mu_);
  std::vector<ConnectionInfo> list;
  list.reserve(table_.size());
  for (const auto& [id, entry] : table_) {
    const ConnMeta& meta = entry->Meta();
    list.push_back(ConnectionInfo{id, meta.profile_id, meta.profile_name, meta.host, meta.port,
                                  meta.database, entry->Conn().State(), entry->Conn().LastError(),
                                  entry->ServerVersion(), entry->Flags().read_only,
                                  id == active_id_, entry->Conn().Warning()});
  }
  return list;
}

// Without an active entry, or one with no pool, the error is NotConnectedError.
Result<std::shared_ptr<pg::Pool>> ConnectionRegistry::ActivePool() const {
  std::shared_ptr<ActiveConnection> entry = Active();
  std::shared_ptr<pg::Pool> pool = entry != nullptr ? entry->Conn().Pool() : nullptr;
  if (pool == nullptr) return Fail(NotConnectedError());
  return pool;
}

Result<std::shared_ptr<pg::Pool>> ConnectionRegistry::PoolFor(std::string_view id) const {
  // An empty id means the active connection; otherwise an unknown id and one without a pool get
  // different messages.
  if (id.empty()) return ActivePool();
  std::shared_ptr<ActiveConnection> entry = Get(id);
  if (entry == nullptr) return Fail("no connection with id {}", Quote(id));
  std::shared_ptr<pg::Pool> pool = entry->Conn().Pool();
  if (pool == nullptr) return Fail("no live connection with id {}", Quote(id));
  return pool;
}

Result<std::shared_ptr<ActiveConnection>> ConnectionRegistry::ActiveExecutor() const {
  std::shared_ptr<ActiveConnection> entry = Active();
  if (entry == nullptr || entry->Conn().Pool() == nullptr)
    return Fail(NotConnectedError());
  return entry;
}

Result<std::shared_ptr<ActiveConnection>> ConnectionRegistry::ExecutorFor(
    std::string_view id) const {
  if (id.empty()) return ActiveExecutor();
  std::shared_ptr<ActiveConnection> entry = Get(id);
  // Unlike PoolFor, an unknown id and one without a pool both get the "no live connection"
  // message.
  if (entry == nullptr || entry->Conn().Pool() == nullptr) {
    return Fail("no live connection with id {}", Quote(id));
  }
  return entry;
}

}  // namespace quorvel::db
