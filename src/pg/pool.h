// Pool: the server connections of one open database connection.
//
// At most `max_conns` server connections exist at once (idle, lent out or being opened). A
// borrower gets an idle connection that still looks alive, else a new one while the limit
// allows, else waits for a return; the wait ends at the borrower's deadline, on cancellation or
// when the pool closes. A connection that comes back unusable (lost, killed by the server, left
// inside a transaction or a running statement, or with another client encoding than Connect
// gave it) is closed instead of being lent again, so the next borrower connects afresh.
//
// Close ends everything promptly: waiting borrowers and connects in progress fail with
// "connection closed", idle connections are closed, and every lent-out connection has its
// statement cancelled on the server and its socket shut down, so a borrower blocked in libpq
// gets an error at once. Every member is safe from any number of threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "pg/pgconn.h"

namespace quorvel::pg {

struct PoolOptions {
  std::string conninfo;       // keyword/value connection string
  int max_conns = 5;          // at least 1
  std::string after_connect;  // run on every new connection before it is lent; empty: nothing
  // The link new connections go through (an SSH tunnel), asked when one fails to open: while
  // it reports an error, that error leads the connect failure ("<link error>: <libpq's>").
  std::function<Status()> link_check;
};

// Succeeds when libpq can parse `conninfo`; else libpq's parse error.
Status CheckConnString(const std::string& conninfo);

class Pool;
class PooledConn;

// A session's transaction status: idle, running a statement, inside a transaction block,
// inside a failed one, or unknown (a bad connection).
enum class TransactionStatus { kIdle, kActive, kInTransaction, kInError, kUnknown };

// The libpq connection of `conn`, for the pg layer's own code and for tests that drive libpq
// themselves: null when empty. Other callers use PooledConn's members.
PGconn* NativeConn(const PooledConn& conn);

// One borrowed server connection; returned to its pool when destroyed or released. Move-only.
class PooledConn {
 public:
  PooledConn() = default;
  PooledConn(PooledConn&& other) noexcept;
  PooledConn& operator=(PooledConn&& other) noexcept;
  PooledConn(const PooledConn&) = delete;
  PooledConn& operator=(const PooledConn&) = delete;
  ~PooledConn() { Release(); }

  explicit operator bool() const { return slot_ != nullptr; }

  // The pool closes this connection on return instead of lending it again.
  void MarkBroken() { broken_ = true; }
  bool Broken() const { return broken_; }
  // True for a connection of Pool::OpenSession.
  bool IsSession() const;

  // The session's transaction status as last reported by the server (kUnknown when empty or
  // when the connection is bad).
  TransactionStatus Transaction() const;
  // True while the link to the server is up (false when empty).
  bool LinkUp() const;
  // Ends an open transaction without writing anything: ROLLBACK within `deadline` while the link
  // is up; a connection that cannot roll back (or is in no known state afterwards) is marked
  // broken, and its server session rolls back as it ends. Nothing happens when idle or broken.
  void RollBack(Deadline deadline);
  // True when the idle connection can be trusted with a statement (see IdleConnAlive).
  bool IdleAlive() const;
  // libpq's message for the connection, without its trailing line break.
  std::string ErrorText() const;
  // True when the server reported the database's encoding as SQL_ASCII.
  bool SqlAsciiDatabase() const;

  // Asks the server to cancel the statement running on this connection. Safe from any thread
  // while the handle is held (for example from a CancelToken callback); blocks while the
  // cancel request is sent. Errors: libpq's message.
  Status Cancel() const;

  // Waits on this connection's socket like WaitConn, also woken when the pool closes.
  WaitResult Wait(short events, Deadline deadline, int cancel_fd = -1) const;

  // Runs `sql` like pg::Exec; the pool's closing interrupts it, and so does `cancel` (the
  // statement is then cancelled on the server and the connection discarded).
  Result<PgResult> Exec(std::string_view sql, Deadline deadline,
                        const CancelToken* cancel = nullptr);
  // Runs the one statement `sql` with `params` bound as text (pg::ExecParams), interrupted
  // like Exec.
  Result<PgResult> ExecParams(std::string_view sql, const std::vector<std::string>& params,
                              Deadline deadline, const CancelToken* cancel = nullptr);

  void Release();

 private:
  friend class Pool;
  friend PGconn* NativeConn(const PooledConn& conn);
  struct Slot;
  // The libpq connection, for this borrower alone until release; null when empty.
  PGconn* get() const;
  // Runs one statement through `run`, interrupted by the pool's closing and by `cancel`; a
  // statement cut off while it may still run is cancelled and its connection discarded.
  using Runner = std::function<Result<PgResult>(PGconn* conn, Interrupts interrupts)>;
  Result<PgResult> Run(const Runner& run, const CancelToken* cancel);
  PooledConn(std::shared_ptr<Pool> pool, Slot* slot) : pool_(std::move(pool)), slot_(slot) {}

  std::shared_ptr<Pool> pool_;
  Slot* slot_ = nullptr;
  bool broken_ = false;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // A pool that has not connected yet (the first Acquire connects). Errors: the connection
  // string's parse error as libpq words it; "eventfd: ..." when out of descriptors.
  static Result<std::shared_ptr<Pool>> Create(PoolOptions options);

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // Borrows a connection (see the class comment). Errors: libpq's connect message, the
  // after-connect statement's error ("after connect: ..."), "connection closed", "cancelled"
  // (code kCancelled), "timeout expired" when no connection came free before `deadline`.
  Result<PooledConn> Acquire(Deadline deadline, const CancelToken* cancel = nullptr);

  // Opens a server connection of its own for a long-lived session (a query tab): not counted
  // against max_conns, never lent to anyone else, closed when released; Close interrupts it
  // like any lent connection. Errors: as Acquire's connect errors.
  Result<PooledConn> OpenSession(Deadline deadline, const CancelToken* cancel = nullptr);

  // Borrows a connection and runs an empty statement on it. Errors: as Acquire and Exec.
  Status Ping(Deadline deadline, const CancelToken* cancel = nullptr);

  // Borrows a connection and runs `sql` on it (see PooledConn::Exec).
  Result<PgResult> Exec(std::string_view sql, Deadline deadline,
                        const CancelToken* cancel = nullptr);
  // Borrows a connection and runs `sql` with `params` on it (see PooledConn::ExecParams).
  Result<PgResult> ExecParams(std::string_view sql, const std::vector<std::string>& params,
                              Deadline deadline, const CancelToken* cancel = nullptr);

  // See the class comment. Later calls do nothing.
  void Close();
  bool Closed() const;

  // Server connections that exist now (idle, lent out or being opened), sessions not counted.
  int Size() const;
  int max_conns() const { return options_.max_conns; }

 private:
  friend class PooledConn;
  using Slot = PooledConn::Slot;

  Pool(PoolOptions options, Waker closed);

  Result<std::unique_ptr<Slot>> Open(Deadline deadline, int cancel_fd);
  void Return(Slot* slot, bool broken);

  const PoolOptions options_;
  const Waker closed_waker_;

  mutable std::mutex mu_;
  std::condition_variable freed_;
  bool closed_ = false;
  int size_ = 0;
  std::vector<std::unique_ptr<Slot>> idle_;
  std::map<Slot*, std::unique_ptr<Slot>> lent_;
};

}  // namespace quorvel::pg
