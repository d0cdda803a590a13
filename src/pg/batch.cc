#include "pg/batch.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/cancel.h"
#include "core/text.h"
#include "pg/rows.h"

namespace quorvel::pg {
namespace {

using std::chrono::milliseconds;

// Time a blocker sample, and the rollback after a failed statement, may take at most.
constexpr auto kSampleCap = std::chrono::seconds(2);
constexpr auto kRollbackCap = std::chrono::seconds(5);
constexpr auto kMinSamplePause = milliseconds(20);

// The sessions blocking the backend $1, each once, in the order the server lists them.
constexpr char kBlockers[] =
    "SELECT b.pid, COALESCE(a.query, '') AS query, count(*) OVER () AS total "
    "FROM (SELECT pid, min(ord) AS ord "
    "FROM unnest(pg_catalog.pg_blocking_pids($1::int)) WITH ORDINALITY AS u(pid, ord) "
    "GROUP BY pid) b LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = b.pid ORDER BY b.ord";

Deadline Earlier(Deadline a, Deadline b) { return std::min(a, b); }

// Samples, on a second connection of the pool, which sessions block the backend `pid` while
// one statement runs: first after `after`, then every `after` until Stop. Keeps the latest
// sample that found a blocker.
class HolderWatch {
 public:
  HolderWatch(std::shared_ptr<Pool> pool, int pid, Clock::duration after, Deadline deadline)
      : pool_(std::move(pool)), pid_(pid), after_(after), deadline_(deadline), thread_([this] {
          Loop();
        }) {}
  HolderWatch(const HolderWatch&) = delete;
  HolderWatch& operator=(const HolderWatch&) = delete;
  ~HolderWatch() { Stop(); }

  // Ends the sampling (a sample in progress is cancelled); the latest blocker found.
  std::optional<LockHolder> Stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    cancel_.Cancel();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    return latest_;
  }

 private:
  void Loop() {
    for (;;) {
      {
        std::unique_lock lock(mu_);
        if (wake_.wait_for(lock, after_, [this] { return stop_; })) return;
      }
      if (std::optional<LockHolder> found = Sample()) {
        std::lock_guard lock(mu_);
        latest_ = std::move(found);
      }
    }
  }

  std::optional<LockHolder> Sample() const {
    auto rows = pool_->ExecParams(kBlockers, {std::to_string(pid_)},
                                  Earlier(deadline_, DeadlineIn(kSampleCap)), &cancel_);
    if (!rows) return std::nullopt;
    Rows found(std::move(*rows));
    if (found.size() == 0) return std::nullopt;
    auto pid = found.Int(0, found.Column("pid"));
    auto total = found.Int(0, found.Column("total"));
    if (!pid || !total) return std::nullopt;
    return LockHolder{.pid = static_cast<int>(*pid),
                      .query = ShortenText(found.Text(0, found.Column("query")), kHolderQueryChars),
                      .others = static_cast<int>(*total - 1)};
  }

  const std::shared_ptr<Pool> pool_;
  const int pid_;
  const Clock::duration after_;
  const Deadline deadline_;
  CancelToken cancel_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::optional<LockHolder> latest_;
  std::thread thread_;  // last: starts once everything it reads exists
};

std::unexpected<BatchFailure> Failed(BatchFailure::Stage stage, Error error) {
  return std::unexpected(BatchFailure{.stage = stage, .error = std::move(error)});
}

}  // namespace

std::string ShortenText(std::string_view text, std::size_t max_chars) {
  text = TrimSpace(text);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars++ == max_chars) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

std::expected<void, BatchFailure> RunBatch(const std::shared_ptr<Pool>& pool,
                                           const std::vector<std::string>& statements,
                                           const BatchOptions& options) {
  using Stage = BatchFailure::Stage;
  auto conn = pool->Acquire(options.deadline);
  if (!conn) return Failed(Stage::kBegin, conn.error());
  std::string begin = fmt::format("BEGIN; SET LOCAL lock_timeout = {}", options.lock_timeout_ms);
  if (auto begun = conn->Exec(begin, options.deadline); !begun) {
    conn->RollBack(DeadlineIn(kRollbackCap));
    return Failed(Stage::kBegin, begun.error());
  }

  const int pid = PQbackendPID(NativeConn(*conn));
  Clock::duration sample_after = options.sample_after;
  if (options.lock_timeout_ms > 0) {
    // A sample must come before the lock wait ends, yet samples never follow each other
    // without a pause.
    Clock::duration quarter = Clock::duration(milliseconds(options.lock_timeout_ms)) / 4;
    sample_after = std::min(sample_after, std::max(quarter, Clock::duration(kMinSamplePause)));
  }
  for (std::size_t i = 0; i < statements.size(); ++i) {
    HolderWatch watch(pool, pid, sample_after, options.deadline);
    auto ran = conn->Exec(statements[i], options.deadline);
    std::optional<LockHolder> holder = watch.Stop();
    if (ran) continue;
    BatchFailure failure{
        .stage = Stage::kStatement, .statement = static_cast<int>(i + 1), .error = ran.error()};
    failure.lock_not_available = ErrorSqlState(ran.error().message()) == kLockNotAvailable;
    if (failure.lock_not_available) failure.holder = std::move(holder);
    conn->RollBack(DeadlineIn(kRollbackCap));
    return std::unexpected(std::move(failure));
  }

  if (auto committed = conn->Exec("COMMIT", options.deadline); !committed) {
    // A server's answer leaves the connection up and outside a transaction; anything else
    // means no answer came.
    bool answered =
        !conn->Broken() && conn->LinkUp() && conn->Transaction() == TransactionStatus::kIdle;
    if (!answered) conn->MarkBroken();
    BatchFailure failure{
        .stage = Stage::kCommit, .error = committed.error(), .outcome_unknown = !answered};
    return std::unexpected(std::move(failure));
  }
  return {};
}

}  // namespace quorvel::pg
