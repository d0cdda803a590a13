/*
 * Cleans, previews and runs batches of schema-changing statements. Preview and Execute both start
 * from CleanStatements. Execute then checks the lock timeout, refuses read-only connections, picks
 * the pool for connId or the active one, and hands the batch to pg::RunBatch as one transaction.
 * BatchError turns a failure after BEGIN into the error the page sees. When a recorder is set,
 * each batch that began is written to history with its duration and outcome, and a failed write is
 * only logged; WithHistory replaces the recorder after construction.
 */
#include "services/ddl_service.h"

#include <chrono>
#include <limits>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/json_fields.h"
#include "core/log.h"
#include "core/text.h"
#include "pg/batch.h"

namespace quorvel::services {
namespace {

// Returned with Error::Code::kReadOnly before any pool is looked up, so nothing reaches the
// server.
constexpr char kReadOnlyRefusal[] = "connection is read-only (safe mode) — DDL is disabled";
// Paired with Error::Code::kOutcomeUnknown: COMMIT was sent but no answer came, so whether the
// batch took effect is not known and running it again could apply it twice.
constexpr char kOutcomeUnknown[] = "commit outcome unknown — refresh before running again";

// The separator goes only between items: {"a","b"} with ";\n" gives "a;\nb", and an empty vector
// gives an empty string; callers append the final ";" themselves.
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// What a statement that gave up waiting for a lock reports in place of the server's text.
std::string LockWaitText(const std::optional<pg::LockHolder>& holder) {
  std::string text = "table is in use by another session";
  if (!holder) return text;
  // For a holder with pid 42, query "VACUUM t" and others 2, the text ends " (pid 42: VACUUM t)
  // and 2 more"; others of 0 adds nothing.
  text += fmt::format(" (pid {}: {})", holder->pid, holder->query);
  if (holder->others > 0) text += fmt::format(" and {} more", holder->others);
  return text;
}

// The error Execute returns for a batch that failed after it began.
Error BatchError(const pg::BatchFailure& failure, std::size_t count) {
  using Stage = pg::BatchFailure::Stage;
  // A commit-stage failure names no statement; only an unknown outcome gets its own code and
  // message, any other commit error keeps the server's text.
  if (failure.stage == Stage::kCommit) {
    if (failure.outcome_unknown)
      return Error::WithCause(kOutcomeUnknown, failure.error, Error::Code::kOutcomeUnknown);
    return Error::WithCause("commit failed: " + failure.error.message(), failure.error);
  }
  // Other stages report "statement <failure.statement> of <count>"; a lock wait replaces the
  // server's text with LockWaitText and sets kLockTimeout, anything else gets kOther.
  std::string reason =
      failure.lock_not_available ? LockWaitText(failure.holder) : failure.error.message();
  return Error::WithCause(
      fmt::format("statement {} of {} failed and the batch was rolled back: {}", failure.statement,
                  count, reason),
      failure.error, failure.lock_not_available ? Error::Code::kLockTimeout : Error::Code::kOther);
}

}  // namespace

void from_json(const Json& j, DDLRequest& r) {
  // A non-object such as an array is refused here, before any field is read.
  RequireJsonObject(j, "DDL request");
  // Resetting first makes keys absent from j fall back to DDLRequest's defaults rather than values
  // already in r.
  r = DDLRequest{};
  ReadJsonField(j, "connId", r.conn_id);
  ReadJsonField(j, "statements", r.statements);
  ReadJsonField(j, "lockTimeoutMs", r.lock_timeout_ms);
}

void to_json(Json& j, const DDLPreviewResult& r) {
  j = Json{{"sql", r.sql}, {"statements", r.statements}, {"count", r.count}};
}

void to_json(Json& j, const DDLExecuteResult& r) {
  j = Json{{"executed", r.executed}, {"committed", r.committed}};
}

std::vector<std::string> CleanStatements(const std::vector<std::string>& statements) {
  std::vector<std::string> out;
  for (std::string_view item : statements) {
    item = TrimSpace(item);
    // Only one trailing ";" goes: "DROP TABLE t;;" becomes "DROP TABLE t;". The second trim also
    // removes space before it, so "DROP TABLE t \n;" becomes "DROP TABLE t".
    if (item.ends_with(';')) item = TrimSpace(item.substr(0, item.size() - 1));
    // Blank items and lone ";" end up empty here and are dropped; the rest keep their order.
    if (!item.empty()) out.emplace_back(item);
  }
  return out;
}

// Returns *this so it can follow construction; it replaces any recorder passed to the constructor,
// and null turns recording off.
DDLService& DDLService::WithHistory(history::HistoryRecorder* recorder) {
  recorder_ = recorder;
  return *this;
}

Result<DDLPreviewResult> DDLService::Preview(DDLRequest request) {
  std::vector<std::string> statements = CleanStatements(request.statements);
  if (statements.empty()) return Fail("no statements to preview");
  // Two statements "a" and "b" give "a;\n\nb;", one gives "a;". count is taken before statements
  // is moved into the result.
  DDLPreviewResult preview{.sql = Join(statements, ";\n\n") + ";",
                           .count = static_cast<int>(statements.size())};
  preview.statements = std::move(statements);
  return preview;
}

Result<DDLExecuteResult> DDLService::Execute(DDLRequest request) {
  std::vector<std::string> statements = CleanStatements(request.statements);
  if (statements.empty()) return Fail("no statements to execute");
  // The timeout is cast to int below, so its upper bound is the int maximum; 0 is accepted and
  // means no limit.
  constexpr std::int64_t kMaxLockTimeout = std::numeric_limits<int>::max();
  if (request.lock_timeout_ms < 0 || request.lock_timeout_ms > kMaxLockTimeout) {
    return Fail("lockTimeoutMs must be between 0 and {}, not {}", kMaxLockTimeout,
                request.lock_timeout_ms);
  }
  // Statements and timeout are checked before the provider, so those errors come back even with a
  // null provider.
  if (provider_ == nullptr) return Fail(NotConnectedError());
  // The read-only check comes before the pool lookup, so nothing is sent on a safe-mode
  // connection.
  if (db::IsReadOnly(*provider_, request.conn_id))
    return Fail(Error(kReadOnlyRefusal, Error::Code::kReadOnly));
  auto pool =
      request.conn_id.empty() ? provider_->ActivePool() : provider_->PoolFor(request.conn_id);
  if (!pool) return Fail(pool.error());

  // steady_clock measures the duration unaffected by wall-clock changes; NowUnixMillis gives the
  // start time stored in history.
  const auto started = std::chrono::steady_clock::now();
  const std::int64_t started_at_ms = NowUnixMillis();
  pg::BatchOptions options{.lock_timeout_ms = static_cast<int>(request.lock_timeout_ms),
                           .deadline = pg::DeadlineIn(kDDLDeadline)};
  auto ran = pg::RunBatch(*pool, statements, options);
  // A batch that failed to begin returns here, before the history step, so it is never recorded.
  if (!ran && ran.error().stage == pg::BatchFailure::Stage::kBegin) {
    return WrapFail("begin transaction", ran.error().error);
  }
  // executed counts every cleaned statement; any later failure replaces this value with
  // BatchError's error.
  Result<DDLExecuteResult> outcome =
      DDLExecuteResult{.executed = static_cast<int>(statements.size()), .committed = true};
  if (!ran) outcome = std::unexpected(BatchError(ran.error(), statements.size()));

  if (recorder_ != nullptr) {
    // History joins with ";\n", a single newline, unlike Preview's blank line.
    history::Entry entry{.sql = Join(statements, ";\n") + ";",
                         .conn_id = request.conn_id,
                         .started_at_ms = started_at_ms,
                         .duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count(),
                         .success = outcome.has_value(),
                         .error_msg = outcome ? "" : outcome.error().message(),
                         .source = kDesignerSource};
    // A failed history write is logged, and the batch's outcome is returned unchanged.
    if (auto recorded = recorder_->Record(std::move(entry)); !recorded) {
      log::Warn("quorvel: failed to record designer DDL to history",
                {{"error", recorded.error().message()}});
    }
  }
  return outcome;
}

void DDLService::Register(bridge::Registry& registry) {
  registry.Bind("DDLService", "Preview", this, &DDLService::Preview);
  registry.Bind("DDLService", "Execute", this, &DDLService::Execute);
}

}  // namespace quorvel::services
