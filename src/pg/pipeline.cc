/*
 * Runs a transaction's statements as one pipeline and commits it, reading everything back through
 * a borrowed PooledConn. RunPipeline queues each statement with PQsendQueryParams, adds one sync
 * and hands off to Flush, then ReadPipeline collects each statement's results up to the sync.
 * NextResult is the shared wait-then-read step, and CommitTransaction reuses it to drain COMMIT's
 * answer. Any failure that leaves the session's state unknown marks the connection broken, so the
 * pool closes it instead of lending it again.
 */
#include "pg/pipeline.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "pg/query.h"

namespace quorvel::pg {
namespace {

// Writes out everything libpq holds for the server, reading what the server answers meanwhile
// so that neither side waits on the other.
Status Flush(PooledConn& conn, PGconn* pg, Deadline deadline) {
  // PQflush returns 1 while output remains. Waiting for either direction and consuming input keeps
  // the server from stalling on its full send buffer while this side stalls on its own.
  for (;;) {
    const int flushed = PQflush(pg);
    if (flushed == 0) return {};
    if (flushed < 0) return Fail(Error(ConnErrorText(pg)));
    WaitResult waited = conn.Wait(POLLIN | POLLOUT, deadline);
    if (waited != WaitResult::kReady) return Fail(WaitError(waited));
    if (PQconsumeInput(pg) == 0) return Fail(Error(ConnErrorText(pg)));
  }
}

// The next result of the pipeline; null at the end of a statement's results.
Result<PgResult> NextResult(PooledConn& conn, PGconn* pg, Deadline deadline) {
  // PQgetResult would block while libpq is busy, so input is read until a whole result is
  // buffered; after that the call returns at once.
  while (PQisBusy(pg) != 0) {
    WaitResult waited = conn.Wait(POLLIN, deadline);
    if (waited != WaitResult::kReady) return Fail(WaitError(waited));
    if (PQconsumeInput(pg) == 0) return Fail(Error(ConnErrorText(pg)));
  }
  // In pipeline mode each statement's results end with one null, which ReadPipeline uses as the
  // statement boundary.
  return PgResult(PQgetResult(pg));
}

std::int64_t Affected(const PGresult* result) {
  // Statements without a row count give an empty tag, counted as 0; a tag such as "UPDATE 3" gives
  // 3.
  const char* tuples = PQcmdTuples(const_cast<PGresult*>(result));
  return tuples == nullptr || *tuples == '\0' ? 0 : std::strtoll(tuples, nullptr, 10);
}

// Reads the results of `count` statements and the sync.
std::expected<std::vector<std::int64_t>, PipelineFailure> ReadPipeline(PooledConn& conn, PGconn* pg,
                                                                       std::size_t count, Deadline deadline) {
  std::vector<std::int64_t> affected;
  std::optional<PipelineFailure> failure;
  // Every statement's results are read even after a failure, because the server still answers the
  // skipped ones with PGRES_PIPELINE_ABORTED. `affected` then stays short, but only the failure is
  // returned.
  for (std::size_t i = 0; i < count; ++i) {
    // One statement: its results, then null.
    for (;;) {
      auto result = NextResult(conn, pg, deadline);
      // A wait or read that fails mid-stream means the connection is out of step, so `lost` is set
      // and `i` names the statement being read.
      if (!result) return std::unexpected(PipelineFailure{i, result.error(), true});
      if (*result == nullptr) break;
      switch (PQresultStatus(result->get())) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK: affected.push_back(Affected(result->get())); break;
        case PGRES_PIPELINE_ABORTED: break;
        default:
          // Only the first refused statement is kept; the ones after it arrive aborted.
          if (!failure) failure = PipelineFailure{i, MapPgError(result->get(), Error(ConnErrorText(pg)), false), false};
      }
    }
  }
  // After `count` statements the next result must be the sync marker; anything else means the
  // stream no longer lines up.
  auto sync = NextResult(conn, pg, deadline);
  if (!sync || *sync == nullptr || PQresultStatus(sync->get()) != PGRES_PIPELINE_SYNC) {
    // The connection is gone; a statement's error (the loss as libpq reports it) comes first.
    if (!failure) failure = PipelineFailure{count, sync ? Error("pipeline: no sync after the statements") : sync.error(), true};
    failure->lost = true;
    return std::unexpected(std::move(*failure));
  }
  // The sync arrived, so the connection is in step: a statement error leaves `lost` false and the
  // connection kept.
  if (failure) return std::unexpected(std::move(*failure));
  return affected;
}

}  // namespace

std::expected<std::vector<std::int64_t>, PipelineFailure> RunPipeline(
    PooledConn& conn, const std::vector<PipelineStatement>& statements, Deadline deadline) {
  PGconn* pg = NativeConn(conn);
  const std::size_t count = statements.size();
  auto fail = [&](Error error) {
    conn.MarkBroken();
    return std::unexpected(PipelineFailure{count, std::move(error), true});
  };
  if (pg == nullptr) return fail(NotConnectedError());
  // Non-blocking mode keeps the sends and flushes from blocking; the deadline is enforced only by
  // Flush's waits.
  if (PQsetnonblocking(pg, 1) != 0 || PQenterPipelineMode(pg) == 0) return fail(Error(ConnErrorText(pg)));
  for (const auto& st : statements) {
    std::vector<const char*> values;
    values.reserve(st.params.size());
    // A disengaged parameter becomes a null pointer, which libpq sends as SQL NULL.
    for (const auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
    if (PQsendQueryParams(pg, st.sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0) == 0) {
      return fail(Error(ConnErrorText(pg)));
    }
    // Keep libpq's buffer short: write what the socket takes now.
    if (PQflush(pg) < 0) return fail(Error(ConnErrorText(pg)));
  }
  // One sync for the whole list: after an error the server skips ahead to it.
  if (PQpipelineSync(pg) == 0) return fail(Error(ConnErrorText(pg)));
  if (auto flushed = Flush(conn, pg, deadline); !flushed) return fail(flushed.error());
  auto outcome = ReadPipeline(conn, pg, count, deadline);
  // A lost connection is returned as is, without trying to leave pipeline mode.
  if (!outcome && outcome.error().lost) {
    conn.MarkBroken();
    return outcome;
  }
  // Later Exec calls need blocking, non-pipeline mode back; a connection that cannot return to it
  // is dropped.
  if (PQexitPipelineMode(pg) == 0 || PQsetnonblocking(pg, 0) != 0) conn.MarkBroken();
  return outcome;
}

Status CommitTransaction(PooledConn& conn, Deadline deadline) {
  PGconn* pg = NativeConn(conn);
  if (pg == nullptr) return Fail(NotConnectedError());
  // Not sent: the server never saw a COMMIT, and a lost session rolls back.
  if (PQsendQuery(pg, "COMMIT") == 0) {
    conn.MarkBroken();
    return Fail(Error(ConnErrorText(pg)));
  }
  // The passed error is discarded: once COMMIT went out, any loss makes the outcome unknown.
  auto unknown = [&](const Error&) {
    conn.MarkBroken();
    return Fail(Error(kOutcomeUnknownMessage, Error::Code::kOutcomeUnknown));
  };
  // COMMIT sent as a simple query yields one result and then null; the last non-null one is kept.
  PgResult last;
  for (;;) {
    auto result = NextResult(conn, pg, deadline);
    if (!result) return unknown(result.error());
    if (*result == nullptr) break;
    last = std::move(*result);
  }
  if (last == nullptr) return unknown(Error(ConnErrorText(pg)));
  const ExecStatusType status = PQresultStatus(last.get());
  // A fatal result on a connection that is no longer OK comes from the loss, not from a server
  // refusal.
  if (status == PGRES_FATAL_ERROR && PQstatus(pg) != CONNECTION_OK) return unknown(Error(ResultErrorText(last.get())));
  if (status != PGRES_COMMAND_OK) return Fail(MapPgError(last.get(), Error(ConnErrorText(pg)), false));
  // The server answers COMMIT on a failed transaction with the tag "ROLLBACK" and status
  // PGRES_COMMAND_OK.
  if (std::strcmp(PQcmdStatus(last.get()), "COMMIT") != 0) return Fail("the transaction had failed and was rolled back");
  return {};
}

}  // namespace quorvel::pg
