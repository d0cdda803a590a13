/*
 * Implements the pool and its borrowed handle. All pool state sits under mu_: idle_ holds reusable
 * slots, lent_ owns each slot while it is borrowed (keyed by the raw pointer the PooledConn
 * holds), and size_ counts pooled connections that exist or are being opened. freed_ wakes waiting
 * borrowers on every return, cancellation and close. Releasing a PooledConn hands its slot to
 * Return, which keeps it idle or closes it. closed_waker_ and the per-call CancelWatch wakers are
 * the descriptors that cut libpq waits short.
 */
#include "pg/pool.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

namespace quorvel::pg {

// The socket descriptor is kept so Close can shut it down without touching the PGconn its borrower
// is using. The cancel handle is shared so a background cancel can outlive the slot.
struct PooledConn::Slot {
  PgConnPtr conn;
  PgCancelPtr cancel;
  int fd = -1;
  bool session = false;  // opened by OpenSession: outside the count, never idle
};

namespace {

// A waker that a cancellation notifies, for as long as the registration lives.
struct CancelWatch {
  std::optional<Waker> waker;
  // Declared after `waker`, so it is destroyed first: the callback holding a pointer to the waker
  // goes away before the waker does.
  CancelToken::Registration registration;

  int fd() const { return waker ? waker->fd() : -1; }
};

Result<std::unique_ptr<CancelWatch>> WatchCancel(const CancelToken* cancel,
                                                 std::function<void()> also = nullptr) {
  // Heap-allocated so the waker's address stays fixed while the callback holds a raw pointer to
  // it. Without a token, fd() is -1, meaning not watched.
  auto watch = std::make_unique<CancelWatch>();
  if (cancel == nullptr) return watch;
  auto waker = Waker::Open();
  if (!waker) return Fail(waker.error());
  watch->waker.emplace(std::move(*waker));
  const Waker* w = &*watch->waker;
  watch->registration = cancel->OnCancel([w, also = std::move(also)] {
    w->Notify();
    // Acquire passes `also` so that a borrower sleeping on freed_ wakes and sees the cancellation.
    if (also) also();
  });
  return watch;
}

}  // namespace

// The moved-from handle is left empty, so its destructor returns nothing to the pool.
PooledConn::PooledConn(PooledConn&& other) noexcept
    : pool_(std::move(other.pool_)),
      slot_(std::exchange(other.slot_, nullptr)),
      broken_(std::exchange(other.broken_, false)) {}

PooledConn& PooledConn::operator=(PooledConn&& other) noexcept {
  if (this != &other) {
    // The current slot goes back to its own pool before the other handle's slot is taken over.
    Release();
    pool_ = std::move(other.pool_);
    slot_ = std::exchange(other.slot_, nullptr);
    broken_ = std::exchange(other.broken_, false);
  }
  return *this;
}

PGconn* PooledConn::get() const { return slot_ != nullptr ? slot_->conn.get() : nullptr; }

PGconn* NativeConn(const PooledConn& conn) { return conn.get(); }

TransactionStatus PooledConn::Transaction() const {
  switch (PQtransactionStatus(get())) {
    case PQTRANS_IDLE:
      return TransactionStatus::kIdle;
    case PQTRANS_ACTIVE:
      return TransactionStatus::kActive;
    case PQTRANS_INTRANS:
      return TransactionStatus::kInTransaction;
    case PQTRANS_INERROR:
      return TransactionStatus::kInError;
    case PQTRANS_UNKNOWN:
      break;
  }
  return TransactionStatus::kUnknown;
}

bool PooledConn::LinkUp() const { return PQstatus(get()) == CONNECTION_OK; }

void PooledConn::RollBack(Deadline deadline) {
  if (Broken() || Transaction() == TransactionStatus::kIdle) return;
  // The transaction status is checked again after ROLLBACK; only an idle session counts as rolled
  // back.
  if (LinkUp() && Exec("ROLLBACK", deadline) && Transaction() == TransactionStatus::kIdle) return;
  MarkBroken();
}

bool PooledConn::IdleAlive() const { return IdleConnAlive(get()); }

std::string PooledConn::ErrorText() const { return ConnErrorText(get()); }

bool PooledConn::SqlAsciiDatabase() const { return IsSqlAsciiDatabase(get()); }

bool PooledConn::IsSession() const { return slot_ != nullptr && slot_->session; }

Status PooledConn::Cancel() const {
  if (slot_ == nullptr || slot_->cancel == nullptr) return Fail("no connection to cancel");
  char errbuf[256];
  // PQcancel works from the separate cancel object rather than the PGconn, which is why another
  // thread may call it while the borrower uses the connection.
  if (PQcancel(slot_->cancel.get(), errbuf, sizeof errbuf) == 0) return Fail("cancel: {}", errbuf);
  return {};
}

WaitResult PooledConn::Wait(short events, Deadline deadline, int cancel_fd) const {
  return WaitConn(get(), events, deadline, {pool_->closed_waker_.fd(), cancel_fd});
}

Result<PgResult> PooledConn::Exec(std::string_view sql, Deadline deadline,
                                  const CancelToken* cancel) {
  auto exec = [&](PGconn* conn, Interrupts interrupts) {
    return pg::Exec(conn, sql, deadline, interrupts);
  };
  return Run(exec, cancel);
}

Result<PgResult> PooledConn::ExecParams(std::string_view sql,
                                        const std::vector<std::string>& params, Deadline deadline,
                                        const CancelToken* cancel) {
  auto exec = [&](PGconn* conn, Interrupts interrupts) {
    return pg::ExecParams(conn, sql, params, deadline, interrupts);
  };
  return Run(exec, cancel);
}

// The cancel watch lives until this function returns, covering the whole statement.
Result<PgResult> PooledConn::Run(const Runner& run, const CancelToken* cancel) {
  if (slot_ == nullptr) return Fail("no connection");
  auto watch = WatchCancel(cancel);
  if (!watch) return Fail(watch.error());
  auto result = run(get(), {pool_->closed_waker_.fd(), (*watch)->fd()});
  if (result) return result;
  // Whatever broke on a closed pool broke because of the closing.
  if (pool_->Closed()) return Fail(kPoolClosedMessage);
  // PQTRANS_ACTIVE after a failure means a statement went out and its end was never read.
  if (PQtransactionStatus(get()) == PQTRANS_ACTIVE) {
    // Interrupted while the statement may still run: stop it on the server, drop the connection.
    broken_ = true;
    // Cancelling runs in the background, so an unreachable server cannot hold up this return.
    CancelInBackground(slot_->cancel);
  }
  return result;
}

void PooledConn::Release() {
  if (slot_ == nullptr) return;
  // Return runs before the reset, while this handle still keeps the pool alive. The reset may
  // destroy the pool, whose destructor closes it.
  pool_->Return(std::exchange(slot_, nullptr), broken_);
  pool_.reset();
  broken_ = false;
}

Status CheckConnString(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &error);
  if (parsed == nullptr) {
    // PQconninfoParse returns no message when it runs out of memory. libpq's message ends in line
    // breaks, which are stripped.
    std::string message = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return Fail(Error(std::move(message)));
  }
  PQconninfoFree(parsed);
  return {};
}

Result<std::shared_ptr<Pool>> Pool::Create(PoolOptions options) {
  if (auto parsed = CheckConnString(options.conninfo); !parsed) return Fail(parsed.error());
  // A limit of 0 or below would let no borrower connect, so it becomes 1.
  if (options.max_conns < 1) options.max_conns = 1;
  auto closed = Waker::Open();
  if (!closed) return Fail(closed.error());
  // new rather than make_shared, because the constructor is private.
  return std::shared_ptr<Pool>(new Pool(std::move(options), std::move(*closed)));
}

Pool::Pool(PoolOptions options, Waker closed)
    : options_(std::move(options)), closed_waker_(std::move(closed)) {}

Pool::~Pool() { Close(); }

Result<std::unique_ptr<Pool::Slot>> Pool::Open(Deadline deadline, int cancel_fd) {
  Interrupts interrupts{closed_waker_.fd(), cancel_fd};
  auto conn = Connect(options_.conninfo, deadline, interrupts);
  if (!conn) {
    // The link is asked only after a failed connect; its error, while it has one, leads the
    // message.
    if (options_.link_check) {
      if (Status link = options_.link_check(); !link) {
        return WrapFail(link.error().message(), conn.error());
      }
    }
    return Fail(conn.error());
  }
  if (!options_.after_connect.empty()) {
    auto done = pg::Exec(conn->get(), options_.after_connect, deadline, interrupts);
    // On failure the new connection is dropped here, and Acquire gives back its reserved count.
    if (!done) return WrapFail("after connect", done.error());
  }
  auto slot = std::make_unique<Slot>();
  // The socket and cancel handle are taken now, so Close and Cancel never need the PGconn.
  slot->fd = PQsocket(conn->get());
  slot->cancel = PgCancelPtr(PQgetCancel(conn->get()), PgCancelFreer{});
  slot->conn = std::move(*conn);
  return slot;
}

Result<PooledConn> Pool::Acquire(Deadline deadline, const CancelToken* cancel) {
  auto watch = WatchCancel(cancel, [this] {
    std::lock_guard lock(mu_);
    freed_.notify_all();
  });
  if (!watch) return Fail(watch.error());
  // Declared before the lock, so these connections are closed after the lock is released.
  std::vector<std::unique_ptr<Slot>> dead;  // closed after the lock is released
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return Fail(kPoolClosedMessage);
    if (cancel != nullptr && cancel->Cancelled()) return Fail(WaitError(WaitResult::kCancelled));
    if (!idle_.empty()) {
      std::unique_ptr<Slot> slot = std::move(idle_.back());
      idle_.pop_back();
      // The liveness check reads the socket, so it runs without the lock.
      lock.unlock();
      bool alive = IdleConnAlive(slot->conn.get());
      lock.lock();
      // The pool may have closed while the lock was dropped; the slot then goes to `dead`.
      if (alive && !closed_) {
        Slot* raw = slot.get();
        lent_.emplace(raw, std::move(slot));
        return PooledConn(shared_from_this(), raw);
      }
      --size_;
      dead.push_back(std::move(slot));
      continue;
    }
    if (size_ < options_.max_conns) {
      // The count is reserved before connecting, so borrowers racing for the last free place
      // cannot exceed the limit. With max_conns 5 and size_ 4, the first thread takes it to 5 and
      // the others wait.
      ++size_;
      lock.unlock();
      auto slot = Open(deadline, (*watch)->fd());
      lock.lock();
      if (!slot || closed_) {
        --size_;
        // The reservation is given back, so one waiter may now try to connect.
        freed_.notify_one();
        if (!slot) return Fail(slot.error());
        dead.push_back(std::move(*slot));
        return Fail(kPoolClosedMessage);
      }
      Slot* raw = slot->get();
      lent_.emplace(raw, std::move(*slot));
      return PooledConn(shared_from_this(), raw);
    }
    if (deadline == kNoDeadline) {
      freed_.wait(lock);
    } else if (freed_.wait_until(lock, deadline) == std::cv_status::timeout &&
               Clock::now() >= deadline) {
      return Fail("timed out waiting for a free connection");
    }
  }
}

Result<PooledConn> Pool::OpenSession(Deadline deadline, const CancelToken* cancel) {
  auto watch = WatchCancel(cancel);
  if (!watch) return Fail(watch.error());
  if (Closed()) return Fail(kPoolClosedMessage);
  auto slot = Open(deadline, (*watch)->fd());
  if (!slot) {
    // A connect cut off by the cancel token is reported as a cancellation whatever error the
    // connect gave.
    if (cancel != nullptr && cancel->Cancelled()) return Fail(WaitError(WaitResult::kCancelled));
    return Fail(slot.error());
  }
  (*slot)->session = true;
  std::lock_guard lock(mu_);
  if (closed_) return Fail(kPoolClosedMessage);
  Slot* raw = slot->get();
  lent_.emplace(raw, std::move(*slot));
  return PooledConn(shared_from_this(), raw);
}

void Pool::Return(Slot* slot, bool broken) {
  PGconn* conn = slot->conn.get();
  // Reusability is judged outside the lock. Only this borrower touches the connection until its
  // slot is handed back.
  bool reusable = !broken && !slot->session && PQstatus(conn) == CONNECTION_OK &&
                  PQtransactionStatus(conn) == PQTRANS_IDLE && KeepsClientEncoding(conn);
  // Destroyed at function end, after the lock, so the connection closes without holding mu_.
  std::unique_ptr<Slot> discarded;
  {
    std::lock_guard lock(mu_);
    auto it = lent_.find(slot);
    std::unique_ptr<Slot> owned = std::move(it->second);
    lent_.erase(it);
    if (reusable && !closed_) {
      idle_.push_back(std::move(owned));
    } else {
      // Sessions were never counted in size_.
      if (!owned->session) --size_;
      discarded = std::move(owned);
    }
    // A return frees either an idle connection or room under the limit, so one waiter is woken.
    freed_.notify_one();
  }
}

Status Pool::Ping(Deadline deadline, const CancelToken* cancel) {
  auto conn = Acquire(deadline, cancel);
  if (!conn) return Fail(conn.error());
  // An empty statement still makes a full round trip to the server.
  auto result = conn->Exec("", deadline, cancel);
  if (!result) return Fail(result.error());
  return {};
}

Result<PgResult> Pool::Exec(std::string_view sql, Deadline deadline, const CancelToken* cancel) {
  auto conn = Acquire(deadline, cancel);
  if (!conn) return Fail(conn.error());
  return conn->Exec(sql, deadline, cancel);
}

Result<PgResult> Pool::ExecParams(std::string_view sql, const std::vector<std::string>& params,
                                  Deadline deadline, const CancelToken* cancel) {
  auto conn = Acquire(deadline, cancel);
  if (!conn) return Fail(conn.error());
  return conn->ExecParams(sql, params, deadline, cancel);
}

void Pool::Close() {
  std::vector<std::unique_ptr<Slot>> idle;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    idle.swap(idle_);
    // Idle slots leave the count now; lent ones leave it when Return discards them.
    size_ -= static_cast<int>(idle.size());
    // Wake every wait first, so a borrower that sees its socket shut sees the closing too.
    closed_waker_.Notify();
    for (auto& [raw, slot] : lent_) {
      CancelInBackground(slot->cancel);
      ::shutdown(slot->fd, SHUT_RDWR);
    }
  }
  // Every waiting Acquire wakes, rechecks closed_ and fails with the closing message.
  freed_.notify_all();
}

bool Pool::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

int Pool::Size() const {
  std::lock_guard lock(mu_);
  return size_;
}

}  // namespace quorvel::pg
