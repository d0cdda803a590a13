// Running SQL texts on a pool: the collecting path (ExecuteQuery), the streaming path
// (ExecuteQueryStream), and how libpq's failures become the program's errors.
//
// Queries (texts IsSelectQuery accepts) go out through the extended protocol without
// parameters, so they hold exactly one statement; commands go out through the simple protocol,
// so a script of several statements runs as one batch. Rows are read in libpq's single-row
// mode: neither libpq nor this code ever holds more than one row beyond what the caller keeps.
//
// Errors of every run:
//   "not connected to database"      no pool
//   "query cancelled" (kCancelled)   the context's token was cancelled, or the server cancelled
//                                    the statement for another reason than statement_timeout
//   a QueryError (see QueryError::ToError; its text is the server's message)
//                                    any other server error, including statement_timeout (57014)
//   "timeout expired"                the context's deadline passed (the statement is cancelled)
//   libpq's message                  the connection failed
// Whatever fails, the statement is over on the server (or its connection discarded) before the
// call returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "db/pgconn.h"
#include "db/pool.h"
#include "models/query_result.h"

namespace quorvel::db {

inline constexpr char kQueryCancelledMessage[] = "query cancelled";
inline constexpr int kDefaultChunkSize = 1000;

// What a run may be stopped by: a cancellation token (may be null) and a deadline.
struct QueryContext {
  const CancelToken* cancel = nullptr;
  Deadline deadline = kNoDeadline;
};

struct StreamOptions {
  int chunk_size = 0;         // rows per chunk; 0 or less: kDefaultChunkSize
  std::int64_t max_rows = 0;  // row limit; 0 or less: none
};

// Either callback may be empty. Start gets the columns once, before any chunk; Chunk gets each
// non-empty chunk in row order and owns it. Both run on the calling thread, never at once.
struct StreamSink {
  std::function<void(const std::vector<models::QueryColumn>& columns)> start;
  std::function<void(std::vector<models::Row> rows)> chunk;
};

// The executors services are handed.
class QueryExecutor {
 public:
  virtual ~QueryExecutor() = default;
  virtual Result<models::QueryResult> ExecuteQuery(const QueryContext& context,
                                                   std::string_view sql) = 0;
};

class StreamingExecutor {
 public:
  virtual ~StreamingExecutor() = default;
  virtual Result<models::QueryResult> ExecuteQueryStream(const QueryContext& context,
                                                         std::string_view sql,
                                                         const StreamOptions& options,
                                                         const StreamSink& sink) = 0;
};

// The cancellation error: "query cancelled" with code kCancelled.
Error QueryCancelledError();

// Runs `sql` and collects the whole result: a query's columns and every row (no limit), or a
// command's row count (the number ending the last statement's completion tag, 0 when it has
// none; rows a command returns are discarded). No partial result is ever returned.
Result<models::QueryResult> ExecuteQuery(const std::shared_ptr<Pool>& pool,
                                         const QueryContext& context, std::string_view sql);

// Runs `sql` as a query (no classification) and hands its rows to `sink` in chunks; the result
// has streamed true and no rows. With a row limit, the first row beyond it stops the run: it
// and the rest are never delivered, the server-side statement is cancelled and the result is
// marked truncated. A failure after some chunks is still an error.
Result<models::QueryResult> ExecuteQueryStream(const std::shared_ptr<Pool>& pool,
                                               const QueryContext& context, std::string_view sql,
                                               const StreamOptions& options,
                                               const StreamSink& sink);

// The program's error for a failed result `result` (null for a failure without one, then
// `fallback` is used), given whether the run was cancelled by its caller.
Error MapPgError(const PGresult* result, Error fallback, bool cancelled);

}  // namespace quorvel::db
