// DBConnection: one live link to one PostgreSQL server — a pool, the SSH tunnel it may run
// through, and a state machine whose every change is reported through a callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/connections.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/json.h"
#include "pg/pool.h"
#include "pg/query.h"
#include "ssh/sshtunnel.h"

namespace quorvel::db {

// "disconnected" (no pool: initial, and after Disconnect), "connecting" (a Connect is under
// way), "connected" (the pool is installed and answered a ping), "error" (the last Connect
// failed; LastError says why).
enum class ConnectionState { kDisconnected, kConnecting, kConnected, kError };

std::string_view ToString(ConnectionState state);
void to_json(Json& j, ConnectionState state);

// Called on every state change with the new state and a message: for "error" why the connect
// failed, for "connected" the database's warning (see Warning; empty when none), else empty.
// It runs while the connection's lock is held: it must only pass the change on, never call
// back into the connection.
using StateEmitFn = std::function<void(ConnectionState state, const std::string& message)>;

inline constexpr int kMaxPoolConns = 5;
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kPingTimeout{5};
inline constexpr char kReadOnlyStatement[] = "SET default_transaction_read_only = on";
inline constexpr char kClosedDuringConnect[] = "connection was closed during connect";
inline constexpr char kSqlAsciiWarning[] =
    "database encoding is SQL_ASCII: text is passed through unconverted, invalid UTF-8 shows "
    "as U+FFFD";

// The text of "SELECT version()" on `pool`, or nothing when that query fails.
std::optional<std::string> ReadServerVersion(pg::Pool& pool, pg::Deadline deadline);

class DBConnection {
 public:
  explicit DBConnection(StateEmitFn emit = nullptr) : emit_(std::move(emit)) {}
  DBConnection(const DBConnection&) = delete;
  DBConnection& operator=(const DBConnection&) = delete;
  // Closes pool and tunnel without reporting a state.
  ~DBConnection();

  // (Re)connects: closes what is installed, reports "connecting", checks the TLS files, opens
  // the SSH tunnel when the profile asks for one, builds the connection string and a pool of
  // at most kMaxPoolConns connections (each running kReadOnlyStatement first for a read-only
  // profile), and pings within kConnectTimeout. Success installs the pool and reports
  // "connected" with the database's warning (Warning) as its message. Failure reports "error"
  // and keeps a message for LastError that is worded differently from the error returned:
  //   TLS files              the check's message          the check's error
  //   SSH tunnel             "ssh tunnel: ..."            "ssh tunnel: ..."
  //   connection string      "invalid connection config: ..."  "parse connection config: ..."
  //   pool                   "connection failed: ..."     "create connection pool: ..."
  //   ping (and connecting)  "ping failed: ..."           "ping database: ..."
  // A later Connect or Disconnect overtakes this one: its work is stopped at once, it installs
  // nothing, leaves the state as the later operation set it and returns
  // "connection was closed during connect".
  Status Connect(const config::ConnectionProfile& profile);

  // Stops a Connect under way, closes pool and tunnel and reports "disconnected" (also when
  // already disconnected). Queries running on the pool end with an error at once.
  void Disconnect();

  bool IsConnected() const;
  ConnectionState State() const;
  std::string LastError() const;
  // While connected, kSqlAsciiWarning for a database whose encoding is SQL_ASCII (the server
  // cannot convert its text to UTF-8); else empty.
  std::string Warning() const;
  // The installed pool, or null.
  std::shared_ptr<pg::Pool> Pool() const;

  // "not connected to database" without a pool; else a ping within kPingTimeout, the pool's error
  // unchanged. A concurrent Disconnect makes it fail rather than wait.
  Status Ping();

  // The server's "SELECT version()" text within kPingTimeout; empty without a pool or on any
  // error.
  std::string ServerVersion();

  // Runs `sql` on the installed pool (see pg/query.h for the paths and errors); "not connected
  // to database" without one.
  Result<models::QueryResult> ExecuteQuery(const pg::QueryContext& context, std::string_view sql);
  Result<models::QueryResult> ExecuteQueryStream(const pg::QueryContext& context, std::string_view sql,
                                                 const pg::StreamOptions& options,
                                                 const pg::StreamSink& sink);

 private:
  struct Opened {
    std::shared_ptr<pg::Pool> pool;
    std::unique_ptr<ssh::SSHTunnel> tunnel;
    std::string warning;
  };
  struct Failure {
    std::string kept;  // for LastError and the "error" report
    Error returned;
  };

  // Connect's slow steps, without the lock; closes what it opened when it fails.
  static std::expected<Opened, Failure> Open(const config::ConnectionProfile& profile,
                                             const CancelToken& cancel);
  static void CloseQuietly(Opened opened);
  // Takes the installed pool and tunnel and stops a Connect under way.
  Opened TakeLocked();
  void SetStateLocked(ConnectionState state, std::string message);

  mutable std::mutex mu_;
  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<ssh::SSHTunnel> tunnel_;
  ConnectionState state_ = ConnectionState::kDisconnected;
  std::string last_error_;
  std::string warning_;
  const StateEmitFn emit_;
  std::uint64_t gen_ = 0;
  // Cancels the Connect under way, if any.
  std::shared_ptr<CancelToken> connecting_;
};

}  // namespace quorvel::db
