/*
 * Wraps libpq for the pool. Connect builds a non-blocking connection with the client encoding
 * fixed, and WaitConn is the poll loop it and ReadResults wait in, watching the socket together
 * with a pool-closed fd and a cancel fd such as a Waker's. Exec and ExecParams send one command
 * and collect its results. Error texts come from ConnErrorText and ResultErrorText, whose
 * "(SQLSTATE xxxxx)" suffix ErrorSqlState reads back. Cancel requests run on a detached thread,
 * and IdleConnAlive checks an idle connection without blocking.
 */
#include "pg/pgconn.h"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvel::pg {

void PgConnCloser::operator()(PGconn* conn) const { PQfinish(conn); }
void PgResultClearer::operator()(PGresult* result) const { PQclear(result); }
void PgCancelFreer::operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
namespace {

// Strips the trailing newline libpq puts on its messages, along with spaces and tabs.
std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

constexpr char kSqlAscii[] = "SQL_ASCII";

// Installed on each connection by Connect, so server notices are dropped instead of printed to
// stderr.
void QuietNotices(void*, const char*) {}

// OpenSSL asks for the password of an encrypted client key through this hook. It answers with
// the connection's sslpassword, or with nothing, so that OpenSSL never prompts on a terminal.
int KeyPassword(char* buf, int size, PGconn* conn) {
  // Emptied before any early return, so a failure never hands OpenSSL stale bytes.
  buf[0] = '\0';
  if (conn == nullptr || size <= 0) return 0;
  PQconninfoOption* options = PQconninfo(conn);
  if (options == nullptr) return 0;
  int length = 0;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "sslpassword") == 0 && o->val != nullptr) {
      std::size_t n = std::strlen(o->val);
      // A password that does not fit with its terminator is not truncated; the hook answers empty
      // and returns 0.
      if (n < static_cast<std::size_t>(size)) {
        std::memcpy(buf, o->val, n + 1);
        length = static_cast<int>(n);
      }
      break;
    }
  }
  PQconninfoFree(options);
  return length;
}

void InstallKeyPasswordHook() {
  static std::once_flag once;
  // The hook is process-wide in libpq, so one install covers every connection; call_once keeps
  // concurrent Connect calls from racing on it.
  std::call_once(once, [] { PQsetSSLKeyPassHook_OpenSSL(KeyPassword); });
}

int PollTimeout(Deadline deadline) {
  if (deadline == kNoDeadline) return -1;
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

bool Readable(const pollfd& p) {
  // Interrupt fds of -1 never fire because poll skips negative fds; hangup and error count
  // alongside input.
  return p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

Result<Waker> Waker::Open() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(SystemError("eventfd", errno));
  return Waker(fd);
}

Waker::Waker(Waker&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Waker& Waker::operator=(Waker&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Waker::~Waker() {
  if (fd_ >= 0) ::close(fd_);
}

// Each Notify adds 1 to the counter; once nonzero the fd stays readable, so a single Notify wakes
// every later WaitConn watching it.
void Waker::Notify() const {
  std::uint64_t one = 1;
  // Never read, so the counter only grows; a full counter (EAGAIN) is still readable.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

WaitResult WaitConn(PGconn* conn, short events, Deadline deadline, Interrupts interrupts) {
  int fd = PQsocket(conn);
  if (fd < 0) return WaitResult::kReady;
  if ((events & POLLIN) != 0) {
    // Bytes OpenSSL has already decrypted sit in its buffer, not in the socket, so poll would
    // block on data that is in fact available.
    auto* ssl = static_cast<SSL*>(PQsslStruct(conn, "OpenSSL"));
    if (ssl != nullptr && SSL_pending(ssl) > 0) return WaitResult::kReady;
  }
  for (;;) {
    pollfd fds[3] = {
        {interrupts.closed_fd, POLLIN, 0}, {interrupts.cancel_fd, POLLIN, 0}, {fd, events, 0}};
    int timeout = PollTimeout(deadline);
    int n = ::poll(fds, 3, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Other poll failures also return kReady, leaving libpq to find any socket error on its next
      // call.
      return WaitResult::kReady;
    }
    if (Readable(fds[0])) return WaitResult::kClosed;
    if (Readable(fds[1])) return WaitResult::kCancelled;
    if (fds[2].revents != 0) return WaitResult::kReady;
    if (deadline != kNoDeadline && Clock::now() >= deadline) return WaitResult::kTimedOut;
  }
}

Error WaitError(WaitResult result) {
  switch (result) {
    case WaitResult::kClosed:
      return Error(kPoolClosedMessage);
    case WaitResult::kCancelled:
      return Error(kCancelledMessage, Error::Code::kCancelled);
    case WaitResult::kTimedOut:
      return Error(kTimeoutMessage, Error::Code::kTimeout);
    case WaitResult::kReady:
      break;
  }
  return Error("wait ended without a reason");
}

std::string ConnErrorText(const PGconn* conn) {
  if (conn == nullptr) return "out of memory";
  return TrimEnd(PQerrorMessage(conn));
}

std::string ResultErrorText(const PGresult* result) {
  const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (message == nullptr || code == nullptr) {
    std::string text = TrimEnd(PQresultErrorMessage(result));
    // Without the structured fields, the full message is used, or the status name such as
    // PGRES_FATAL_ERROR when even that is empty.
    return text.empty() ? PQresStatus(PQresultStatus(result)) : text;
  }
  const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
  return fmt::format("{}: {} (SQLSTATE {})", severity != nullptr ? severity : "ERROR", message,
                     code);
}

std::string_view ErrorSqlState(std::string_view text) {
  constexpr std::string_view kOpen = "(SQLSTATE ";
  constexpr std::size_t kCodeLength = 5;
  // Needs at least "(SQLSTATE " plus five characters and ")": for "ERROR: x (SQLSTATE 42P01)" the
  // last 16 characters are taken and "42P01" returned; anything else gives an empty view.
  if (text.size() < kOpen.size() + kCodeLength + 1 || !text.ends_with(')')) return {};
  std::string_view tail = text.substr(text.size() - kOpen.size() - kCodeLength - 1);
  if (!tail.starts_with(kOpen)) return {};
  return tail.substr(kOpen.size(), kCodeLength);
}

Result<PgConnPtr> Connect(const std::string& conninfo, Deadline deadline, Interrupts interrupts) {
  InstallKeyPasswordHook();
  // The connection string is expanded in place of dbname; client_encoding comes after it, so
  // nothing in the string can replace it.
  const char* const keywords[] = {"dbname", "client_encoding", nullptr};
  const char* const values[] = {conninfo.c_str(), kClientEncoding, nullptr};
  // expand_dbname makes libpq parse conninfo as a full connection string or URI when it looks like
  // one.
  PgConnPtr conn(PQconnectStartParams(keywords, values, /*expand_dbname=*/1));
  if (conn == nullptr) return Fail("out of memory");
  if (PQstatus(conn.get()) == CONNECTION_BAD) return Fail(Error(ConnErrorText(conn.get())));
  PQsetNoticeProcessor(conn.get(), QuietNotices, nullptr);
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (status != PGRES_POLLING_OK) {
    if (status == PGRES_POLLING_FAILED) return Fail(Error(ConnErrorText(conn.get())));
    short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    WaitResult waited = WaitConn(conn.get(), events, deadline, interrupts);
    if (waited == WaitResult::kTimedOut) {
      const char* host = PQhost(conn.get());
      const char* port = PQport(conn.get());
      return Fail("connection to server at \"{}\", port {} failed: {}", host != nullptr ? host : "",
                  port != nullptr ? port : "", kTimeoutMessage);
    }
    if (waited != WaitResult::kReady) return Fail(WaitError(waited));
    status = PQconnectPoll(conn.get());
  }
  if (IsSqlAsciiDatabase(conn.get())) {
    auto set = Exec(conn.get(), "SET client_encoding = 'SQL_ASCII'", deadline, interrupts);
    if (!set) return WrapFail("set client encoding", set.error());
  }
  return conn;
}

bool IsSqlAsciiDatabase(const PGconn* conn) {
  const char* encoding = PQparameterStatus(conn, "server_encoding");
  return encoding != nullptr && std::strcmp(encoding, kSqlAscii) == 0;
}

bool KeepsClientEncoding(const PGconn* conn) {
  const char* encoding = PQparameterStatus(conn, "client_encoding");
  // True only when the session still uses the encoding Connect chose for this database, so a later
  // SET client_encoding shows up as false.
  const char* wanted = IsSqlAsciiDatabase(conn) ? kSqlAscii : kClientEncoding;
  return encoding != nullptr && std::strcmp(encoding, wanted) == 0;
}

namespace {

// Reads every result of the statement just sent and returns the last one (see Exec).
Result<PgResult> ReadResults(PGconn* conn, Deadline deadline, Interrupts interrupts) {
  PgResult last;
  // Keeps only the first failure's text; the loop still reads on to the null result so later
  // results are consumed.
  std::string error;
  for (;;) {
    if (PQconsumeInput(conn) == 0)
      return Fail(Error(error.empty() ? ConnErrorText(conn) : std::move(error)));
    // Takes every result already parsed without blocking; when libpq needs more input, it waits on
    // the socket below.
    while (PQisBusy(conn) == 0) {
      PgResult result(PQgetResult(conn));
      if (result == nullptr) {
        if (!error.empty()) return Fail(Error(std::move(error)));
        return last;
      }
      ExecStatusType status = PQresultStatus(result.get());
      if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && error.empty()) {
        error = ResultErrorText(result.get());
      }
      // COPY is not driven here; a statement that starts one is reported, not served.
      if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        return Fail("COPY is not supported here");
      }
      // Non-error results overwrite last, so a multi-statement string returns its final
      // statement's result.
      last = std::move(result);
    }
    WaitResult waited = WaitConn(conn, POLLIN, deadline, interrupts);
    if (waited != WaitResult::kReady) return Fail(WaitError(waited));
  }
}

}  // namespace

Result<PgResult> Exec(PGconn* conn, std::string_view sql, Deadline deadline,
                      Interrupts interrupts) {
  std::string text(sql);
  if (PQsendQuery(conn, text.c_str()) == 0) return Fail(Error(ConnErrorText(conn)));
  return ReadResults(conn, deadline, interrupts);
}

Result<PgResult> ExecParams(PGconn* conn, std::string_view sql,
                            const std::vector<std::string>& params, Deadline deadline,
                            Interrupts interrupts) {
  std::string text(sql);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  // Null types let the server infer each parameter's type; null lengths and formats mean text
  // values, and result format 0 asks for text.
  if (PQsendQueryParams(conn, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0) == 0) {
    return Fail(Error(ConnErrorText(conn)));
  }
  return ReadResults(conn, deadline, interrupts);
}

void CancelInBackground(PgCancelPtr cancel) {
  if (cancel == nullptr) return;
  // PQcancel blocks while it connects to the server, so it runs on a detached thread that owns the
  // cancel object; errbuf's text is discarded.
  std::thread([cancel = std::move(cancel)] {
    char errbuf[256];
    PQcancel(cancel.get(), errbuf, sizeof errbuf);
  }).detach();
}

bool IdleConnAlive(PGconn* conn) {
  // Up to four rounds of draining input; a connection that keeps having data after that is treated
  // as not alive.
  for (int round = 0; round < 4; ++round) {
    if (PQstatus(conn) != CONNECTION_OK) return false;
    pollfd p{PQsocket(conn), POLLIN, 0};
    if (p.fd < 0) return false;
    int n = ::poll(&p, 1, 0);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (PQconsumeInput(conn) == 0) return false;
    PQisBusy(conn);  // parses what came; an error sent to an idle connection becomes a notice
    while (PGnotify* notify = PQnotifies(conn)) PQfreemem(notify);
  }
  return false;  // still talking to an idle connection: not one to trust
}

}  // namespace quorvel::pg
