/*
 * Drives one COPY FROM STDIN. Start sends the statement and returns a CopyIn only once the server
 * enters the copy-in state. Put gathers caller bytes in pending_ and hands them to Send once
 * kChunk bytes are waiting. End flushes the remainder, closes the data stream and reads the
 * server's verdict, and Abort closes the stream with an error message instead. Each failed libpq
 * send or end call marks the borrowed connection broken.
 */
#include "pg/copy.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "pg/query.h"

namespace quorvel::pg {
namespace {

// Put sends once pending_ reaches this size, all of it at once: growing it from 200 KiB to 300 KiB
// sends all 300 KiB in one call.
constexpr std::size_t kChunk = 256 * 1024;

// The data row a COPY error's context names ("COPY <relation>, line 3, column b: ..."); 0
// when none (another wording, such as a translated one).
std::int64_t ContextRow(const PGresult* result, const std::string& relation) {
  const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT);
  const std::string prefix = "COPY " + relation + ", line ";
  // strtoll stops at the comma after the number; a prefix match with no digits after it still
  // gives 0.
  if (context == nullptr || std::strncmp(context, prefix.c_str(), prefix.size()) != 0) return 0;
  return std::strtoll(context + prefix.size(), nullptr, 10);
}

}  // namespace

Result<CopyIn> CopyIn::Start(PooledConn& conn, std::string_view sql, std::string relation) {
  PGconn* pg = NativeConn(conn);
  const std::string text(sql);
  if (PQsendQuery(pg, text.c_str()) == 0) {
    conn.MarkBroken();
    return Fail(Error(ConnErrorText(pg)));
  }
  PgResult result(PQgetResult(pg));
  if (result != nullptr && PQresultStatus(result.get()) == PGRES_COPY_IN) return CopyIn(conn, std::move(relation));
  Error error = MapPgError(result.get(), Error(ConnErrorText(pg)), false);
  // Reads results until null so the connection is idle again before the error goes back.
  while (PgResult(PQgetResult(pg)) != nullptr) {
  }
  return Fail(std::move(error));
}

Status CopyIn::Send() {
  PGconn* pg = NativeConn(*conn_);
  if (PQputCopyData(pg, pending_.data(), static_cast<int>(pending_.size())) != 1) {
    conn_->MarkBroken();
    return Fail(Error(ConnErrorText(pg)));
  }
  pending_.clear();
  return {};
}

Status CopyIn::Put(std::string_view data) {
  pending_.append(data);
  if (pending_.size() < kChunk) return {};
  return Send();
}

std::expected<std::int64_t, CopyFailure> CopyIn::End() {
  PGconn* pg = NativeConn(*conn_);
  if (!pending_.empty()) {
    if (auto sent = Send(); !sent) return std::unexpected(CopyFailure{sent.error()});
  }
  if (PQputCopyEnd(pg, nullptr) != 1) {
    conn_->MarkBroken();
    return std::unexpected(CopyFailure{Error(ConnErrorText(pg))});
  }
  std::expected<std::int64_t, CopyFailure> out = 0;
  bool first = true;
  while (PgResult result{PQgetResult(pg)}) {
    // Only the first result sets the outcome; later ones are still read to leave the connection
    // idle.
    if (!first) continue;
    first = false;
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
      const char* tuples = PQcmdTuples(result.get());
      out = tuples == nullptr || *tuples == '\0' ? 0 : std::strtoll(tuples, nullptr, 10);
    } else {
      out = std::unexpected(CopyFailure{MapPgError(result.get(), Error(ConnErrorText(pg)), false), ContextRow(result.get(), relation_)});
    }
  }
  if (first) {
    conn_->MarkBroken();
    return std::unexpected(CopyFailure{Error(ConnErrorText(pg))});
  }
  return out;
}

void CopyIn::Abort(std::string_view reason) {
  PGconn* pg = NativeConn(*conn_);
  const std::string text(reason);
  if (PQputCopyEnd(pg, text.c_str()) != 1) {
    conn_->MarkBroken();
    return;
  }
  while (PgResult(PQgetResult(pg)) != nullptr) {
  }
}

}  // namespace quorvel::pg
