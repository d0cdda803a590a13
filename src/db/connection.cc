/*
 * Keeps one connection's pool, tunnel and reported state behind the mutex mu_, and does every slow
 * step (opening, pinging, closing) with the lock released. Connect takes what is installed, bumps
 * the generation counter gen_ and registers a cancel token under the lock, then runs Open
 * unlocked; when Open returns it relocks and installs the result only if gen_ has not moved.
 * Disconnect and the destructor go through TakeLocked too, which cancels a pending Connect, and
 * they close what they took after unlocking. Ping, ServerVersion and the query methods copy the
 * shared pool pointer under the lock and work on that copy, so a concurrent Disconnect cannot
 * destroy the pool while they use it.
 */
#include "db/connection.h"

#include <utility>

#include "db/dsn.h"
#include "pg/rows.h"

namespace quorvel::db {

std::string_view ToString(ConnectionState state) {
  switch (state) {
    case ConnectionState::kDisconnected:
      return "disconnected";
    case ConnectionState::kConnecting:
      return "connecting";
    case ConnectionState::kConnected:
      return "connected";
    case ConnectionState::kError:
      return "error";
  }
  // Reached only for a value outside the four enumerators, for example one cast from an integer;
  // it falls back to the initial state's text.
  return "disconnected";
}

void to_json(Json& j, ConnectionState state) { j = ToString(state); }

// Reads column 0 of row 0; a result with zero rows or with several rows counts as a failure, the
// same as a failed query.
std::optional<std::string> ReadServerVersion(pg::Pool& pool, pg::Deadline deadline) {
  auto result = pool.Exec("SELECT version()", deadline);
  if (!result) return std::nullopt;
  pg::Rows rows(std::move(*result));
  if (rows.size() != 1) return std::nullopt;
  return std::string(rows.Text(0, 0));
}

namespace {

// The warning for the database `pool` is connected to, read from what the server reported
// when the session started; empty when there is none or no connection can be borrowed.
std::string EncodingWarning(pg::Pool& pool, pg::Deadline deadline, const CancelToken& cancel) {
  // Borrowing gets the same deadline as Open's ping, so the encoding check and the ping share one
  // kConnectTimeout budget, and it gets the Connect's cancel token.
  auto conn = pool.Acquire(deadline, &cancel);
  if (!conn) return "";
  return conn->SqlAsciiDatabase() ? kSqlAsciiWarning : "";
}

}  // namespace

DBConnection::~DBConnection() {
  // Takes pool and tunnel under the lock but closes them after releasing it, and never calls
  // SetStateLocked, so destruction reports nothing.
  Opened opened;
  {
    std::lock_guard lock(mu_);
    opened = TakeLocked();
  }
  CloseQuietly(std::move(opened));
}

std::expected<DBConnection::Opened, DBConnection::Failure> DBConnection::Open(
    const config::ConnectionProfile& profile, const CancelToken& cancel) {
  // Builds both wordings of one failure: `kept` goes to LastError and the "error" report,
  // `returned` goes back to Connect's caller.
  auto failure = [](std::string kept, Error returned) {
    return std::unexpected(Failure{std::move(kept), std::move(returned)});
  };
  // Runs first, before any tunnel or socket is opened, so a missing certificate fails without
  // network traffic.
  if (auto checked = ValidateTLSFiles(profile); !checked) {
    return failure(checked.error().message(), checked.error());
  }

  Opened opened;
  // A copy, so the tunnel's local address replaces host and port only in the connection string;
  // read_only and ssh_enabled are still read from `profile`.
  config::ConnectionProfile target = profile;
  if (profile.ssh_enabled) {
    auto tunnel = ssh::OpenTunnelForProfile(profile);
    if (!tunnel)
      return failure("ssh tunnel: " + tunnel.error().message(),
                     Error::Wrap("ssh tunnel", tunnel.error()));
    opened.tunnel = std::move(*tunnel);
    ssh::HostPort local = opened.tunnel->LocalHostPort();
    target.host = local.host;
    target.port = local.port;
  }

  // The pool gets the tunnel's link check only when a tunnel was opened, and null otherwise;
  // read-only profiles get kReadOnlyStatement, other profiles an empty statement.
  pg::PoolOptions options{BuildDSN(target), kMaxPoolConns, profile.read_only ? kReadOnlyStatement : "",
                      opened.tunnel != nullptr ? opened.tunnel->LinkCheck() : nullptr};
  // From here on `opened` may hold a tunnel, so every failure path calls CloseQuietly before
  // returning, or the tunnel would outlive the failed attempt.
  if (auto parsed = pg::CheckConnString(options.conninfo); !parsed) {
    CloseQuietly(std::move(opened));
    return failure("invalid connection config: " + parsed.error().message(),
                   Error::Wrap("parse connection config", parsed.error()));
  }
  // Taken once, so the ping and EncodingWarning together must finish within kConnectTimeout, not
  // each on its own.
  pg::Deadline deadline = pg::DeadlineIn(kConnectTimeout);
  auto pool = pg::Pool::Create(std::move(options));
  if (!pool) {
    CloseQuietly(std::move(opened));
    return failure("connection failed: " + pool.error().message(),
                   Error::Wrap("create connection pool", pool.error()));
  }
  opened.pool = std::move(*pool);
  // The token lets TakeLocked in a later Connect or Disconnect stop the ping at once instead of
  // waiting out the deadline.
  if (auto pinged = opened.pool->Ping(deadline, &cancel); !pinged) {
    CloseQuietly(std::move(opened));
    return failure("ping failed: " + pinged.error().message(),
                   Error::Wrap("ping database", pinged.error()));
  }
  opened.warning = EncodingWarning(*opened.pool, deadline, cancel);
  return opened;
}

// The pool is closed before the tunnel it may run through; a failed tunnel close is discarded.
void DBConnection::CloseQuietly(Opened opened) {
  if (opened.pool != nullptr) opened.pool->Close();
  if (opened.tunnel != nullptr) (void)opened.tunnel->Close();
}

DBConnection::Opened DBConnection::TakeLocked() {
  // exchange clears connecting_, so a second TakeLocked does not cancel the same token again.
  // Moving out of pool_ and tunnel_ leaves both null; the returned warning is always empty.
  if (connecting_ != nullptr) std::exchange(connecting_, nullptr)->Cancel();
  return Opened{std::move(pool_), std::move(tunnel_), ""};
}

// The one message goes to last_error_ or to warning_ depending on the state, and the other field
// is cleared. emit_ is called with mu_ held, so a callback that reenters this object would
// deadlock.
void DBConnection::SetStateLocked(ConnectionState state, std::string message) {
  state_ = state;
  last_error_ = state == ConnectionState::kError ? message : "";
  warning_ = state == ConnectionState::kConnected ? message : "";
  if (emit_) emit_(state_, message);
}

Status DBConnection::Connect(const config::ConnectionProfile& profile) {
  // Held by a shared pointer so the token stays alive for Open even after TakeLocked drops
  // connecting_'s copy.
  auto cancel = std::make_shared<CancelToken>();
  std::uint64_t gen;
  Opened previous;
  {
    std::lock_guard lock(mu_);
    previous = TakeLocked();
    connecting_ = cancel;
    gen = ++gen_;
    SetStateLocked(ConnectionState::kConnecting, "");
  }
  // Closed outside the lock so that State, IsConnected and the rest are not held up by a slow
  // close.
  CloseQuietly(std::move(previous));

  // Runs unlocked, which is what lets a Disconnect or another Connect take mu_ and move gen_
  // meanwhile.
  auto opened = Open(profile, *cancel);

  std::unique_lock lock(mu_);
  // For example, this Connect took gen 3 and a Disconnect then raised gen_ to 4: the result, even
  // a successful one, is closed and discarded, and the state stays as the Disconnect set it.
  if (gen_ != gen) {
    lock.unlock();
    if (opened) CloseQuietly(std::move(*opened));
    return Fail(kClosedDuringConnect);
  }
  // gen_ is unchanged, so nothing has replaced connecting_ since, and it still holds this
  // attempt's token.
  connecting_.reset();
  if (!opened) {
    SetStateLocked(ConnectionState::kError, std::move(opened.error().kept));
    return Fail(std::move(opened.error().returned));
  }
  pool_ = std::move(opened->pool);
  tunnel_ = std::move(opened->tunnel);
  SetStateLocked(ConnectionState::kConnected, std::move(opened->warning));
  return {};
}

void DBConnection::Disconnect() {
  Opened opened;
  {
    std::lock_guard lock(mu_);
    // Raising gen_ makes a Connect that is still in Open see itself overtaken when it returns,
    // even if its attempt succeeded.
    ++gen_;
    opened = TakeLocked();
    SetStateLocked(ConnectionState::kDisconnected, "");
  }
  CloseQuietly(std::move(opened));
}

bool DBConnection::IsConnected() const {
  std::lock_guard lock(mu_);
  return state_ == ConnectionState::kConnected;
}

ConnectionState DBConnection::State() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::string DBConnection::LastError() const {
  std::lock_guard lock(mu_);
  return last_error_;
}

std::string DBConnection::Warning() const {
  std::lock_guard lock(mu_);
  return warning_;
}

std::shared_ptr<pg::Pool> DBConnection::Pool() const {
  std::lock_guard lock(mu_);
  return pool_;
}

// Pool copies the pointer under the lock; the ping itself runs unlocked on that copy.
Status DBConnection::Ping() {
  std::shared_ptr<pg::Pool> pool = Pool();
  if (pool == nullptr) return Fail(NotConnectedError());
  return pool->Ping(pg::DeadlineIn(kPingTimeout));
}

std::string DBConnection::ServerVersion() {
  std::shared_ptr<pg::Pool> pool = Pool();
  if (pool == nullptr) return "";
  return ReadServerVersion(*pool, pg::DeadlineIn(kPingTimeout)).value_or("");
}

Result<models::QueryResult> DBConnection::ExecuteQuery(const pg::QueryContext& context,
                                                      std::string_view sql) {
  return pg::ExecuteQuery(Pool(), context, sql);
}

Result<models::QueryResult> DBConnection::ExecuteQueryStream(const pg::QueryContext& context,
                                                            std::string_view sql,
                                                            const pg::StreamOptions& options,
                                                            const pg::StreamSink& sink) {
  return pg::ExecuteQueryStream(Pool(), context, sql, options, sink);
}

}  // namespace quorvel::db
