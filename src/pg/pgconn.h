// libpq building blocks shared by the pool, the connection and the query code: owning handles,
// deadlines, non-blocking connects and statements that a closing pool or a cancellation can
// interrupt. No function here ever blocks past its deadline (the host name lookup of a connect
// excepted: libpq resolves names synchronously).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

// libpq's handle types, declared as libpq-fe.h declares them: this header, and every header
// that includes it, stays free of libpq-fe.h, which only the .cc files of pg include.
extern "C" {
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
typedef struct pg_cancel PGcancel;
}

namespace quorvel::pg {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

inline Deadline DeadlineIn(Clock::duration d) { return Clock::now() + d; }

struct PgConnCloser {
  void operator()(PGconn* conn) const;
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnCloser>;

struct PgResultClearer {
  void operator()(PGresult* result) const;
};
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;

struct PgCancelFreer {
  void operator()(PGcancel* cancel) const;
};
using PgCancelPtr = std::shared_ptr<PGcancel>;

// An eventfd that stays readable once notified, so that any number of poll() calls watching it
// wake up. Notify is safe from any thread and from a cancel callback.
class Waker {
 public:
  // "eventfd: <system error>" when the process is out of descriptors.
  static Result<Waker> Open();

  Waker(Waker&& other) noexcept;
  Waker& operator=(Waker&& other) noexcept;
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  ~Waker();

  void Notify() const;
  int fd() const { return fd_; }

 private:
  explicit Waker(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What may end a wait before its deadline: descriptors that become readable when the pool
// closes and when the caller cancels (-1: not watched).
struct Interrupts {
  int closed_fd = -1;
  int cancel_fd = -1;
};

// Error texts for the ways a wait ends early. kCancelled carries Error::Code::kCancelled.
inline constexpr char kPoolClosedMessage[] = "connection closed";
inline constexpr char kCancelledMessage[] = "cancelled";
inline constexpr char kTimeoutMessage[] = "timeout expired";

enum class WaitResult { kReady, kTimedOut, kClosed, kCancelled };

// Waits until `conn`'s socket is ready for `events` (POLLIN or POLLOUT), the deadline passes or
// an interrupt fires; an interrupt wins over readiness. Input that TLS has already decrypted
// counts as readable. A failing poll() or a missing socket counts as ready, so the caller's
// next libpq call reports the error.
WaitResult WaitConn(PGconn* conn, short events, Deadline deadline, Interrupts interrupts);

// The error for a wait that ended early (kTimedOut, kClosed or kCancelled).
Error WaitError(WaitResult result);

// libpq's message for the connection, without its trailing line break.
std::string ConnErrorText(const PGconn* conn);

// A failed result's text: "<severity>: <message> (SQLSTATE <code>)" for an error the server
// sent, else libpq's own message.
std::string ResultErrorText(const PGresult* result);

// The SQLSTATE of a text ResultErrorText wrote for a server's error; empty for any other text.
std::string_view ErrorSqlState(std::string_view text);

// The client encoding of every connection: text crosses the wire as UTF-8 whatever the
// database's encoding, the server converting. A SQL_ASCII database has no encoding to convert
// from, and its server refuses to send a UTF8 client stored bytes that are not UTF-8: there
// the session takes SQL_ASCII instead, so bytes pass unchanged both ways (readers show what
// is not UTF-8 as U+FFFD).
inline constexpr char kClientEncoding[] = "UTF8";

// Connects without blocking past `deadline`, with client_encoding kClientEncoding (SQL_ASCII on
// a SQL_ASCII database) whatever `conninfo` (a keyword/value string or a URI) or the
// environment says. The connection comes back with notices silenced (set your own processor
// to see them). Errors: libpq's message; a deadline gives "connection to server at "<host>",
// port <port> failed: timeout expired"; "set client encoding: ..." for a SQL_ASCII database
// whose session refused it.
Result<PgConnPtr> Connect(const std::string& conninfo, Deadline deadline, Interrupts interrupts);

// True when the server reported the database's encoding as SQL_ASCII.
bool IsSqlAsciiDatabase(const PGconn* conn);

// True while the session keeps the client encoding Connect gave it (a SET in the session can
// change it).
bool KeepsClientEncoding(const PGconn* conn);

// Runs `sql` (simple protocol, so it may hold several statements) and returns the last result.
// A statement error comes back as its ResultErrorText after the remaining results are read.
// When the wait ends early or the connection fails, the statement may still be running on the
// server: the connection is then left busy and must not be reused (the pool discards it).
Result<PgResult> Exec(PGconn* conn, std::string_view sql, Deadline deadline, Interrupts interrupts);

// Runs the one statement `sql` through the extended protocol with `params` bound to $1, $2, ...
// as text, and returns its result. Errors and an early end of the wait as Exec.
Result<PgResult> ExecParams(PGconn* conn, std::string_view sql,
                            const std::vector<std::string>& params, Deadline deadline,
                            Interrupts interrupts);

// True when the idle connection `conn` can be trusted with a statement. An idle connection
// should have nothing to read; when the server has written to it, the server has most likely
// ended it (a restart, pg_terminate_backend): what came is read, and the connection counts as
// alive only if it survived. Afterwards ConnErrorText tells why a dead one died.
bool IdleConnAlive(PGconn* conn);

// Asks the server to cancel whatever `cancel`'s connection runs, on a thread of its own, so an
// unreachable server never holds up the caller.
void CancelInBackground(PgCancelPtr cancel);

}  // namespace quorvel::pg
