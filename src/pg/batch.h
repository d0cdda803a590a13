// Running a batch of schema-changing statements as one transaction on a pooled connection,
// with lock waits bounded and the session in the way named when a statement gives up waiting.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "pg/pool.h"

namespace quorvel::pg {

// SQLSTATE lock_not_available: a statement waited for a lock longer than lock_timeout.
inline constexpr char kLockNotAvailable[] = "55P03";
// The longest text of a blocking session's query kept, in characters.
inline constexpr std::size_t kHolderQueryChars = 200;

// Another session that holds a lock a statement waits for.
struct LockHolder {
  int pid = 0;
  std::string query{};  // its current query, trimmed and cut to kHolderQueryChars ("…" ends a cut)
  int others = 0;       // further sessions in the way
};

struct BatchOptions {
  // Sent as SET LOCAL lock_timeout right after BEGIN; 0 waits without limit.
  int lock_timeout_ms = 5000;
  // Covers borrowing the connection, the transaction and every statement.
  Deadline deadline = kNoDeadline;
  // How long a statement runs before the sessions blocking it are sampled (on a second pooled
  // connection), and the pause between samples.
  Clock::duration sample_after = std::chrono::milliseconds(200);
};

// How a batch failed. Whatever the stage, the batch's transaction is gone when RunBatch
// returns: rolled back, or its connection discarded (the server then rolls it back) — except
// that after kCommit with outcome_unknown the commit may have happened.
struct BatchFailure {
  enum class Stage { kBegin, kStatement, kCommit };
  Stage stage = Stage::kBegin;
  int statement = 0;  // kStatement: the failed statement's number, from 1
  Error error{};      // as the server (ResultErrorText), libpq or the interrupted wait worded it
  bool lock_not_available = false;     // the server's SQLSTATE was kLockNotAvailable
  std::optional<LockHolder> holder{};  // the latest session seen blocking the failed statement
  bool outcome_unknown = false;        // kCommit: COMMIT was sent and no answer came back
};

// Borrows a connection from `pool`, begins a transaction with the lock timeout, runs each
// statement in order as one text of the simple protocol (an item may hold several statements),
// stops at the first failure and commits. A COMMIT the server answered with an error (a
// deferred constraint) leaves the database unchanged; a COMMIT whose answer never came
// (connection lost, deadline) has an unknown outcome.
std::expected<void, BatchFailure> RunBatch(const std::shared_ptr<Pool>& pool,
                                           const std::vector<std::string>& statements,
                                           const BatchOptions& options);

// `text` without white space at its ends, cut to `max_chars` characters (UTF-8 sequences kept
// whole) with "…" appended when it was longer.
std::string ShortenText(std::string_view text, std::size_t max_chars);

}  // namespace quorvel::pg
