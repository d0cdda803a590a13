// Running SQL texts: a text may hold several statements and goes out as one script through the
// simple protocol (so a script without BEGIN runs, as PostgreSQL runs any multi-statement text,
// as one implicit transaction). Rows are read in libpq's single-row mode: neither libpq nor
// this code ever holds more than one row beyond what the caller keeps. Every statement that
// answers with a row description (SELECT, SHOW, TABLE, EXPLAIN, VALUES, ... RETURNING, FETCH)
// gives a result set of its own; notices the server sends during the run are returned with it.
//
// Errors of every run:
//   "not connected to database" (kNotConnected)  no pool
//   "query cancelled" (kCancelled)   the context's token was cancelled, or the server cancelled
//                                    the statement for another reason than statement_timeout
//   a QueryError (see QueryError::ToError; its text is the server's message)
//                                    any other server error, including statement_timeout (57014)
//   "timeout expired" (kTimeout)     the context's deadline passed (the statement is cancelled)
//   libpq's message                  the connection failed
// The payload of a failed run also carries "notices" (when any came) and, for a text of more
// than one statement, "statementIndex" (1-based) and "statementPosition" (the 1-based character
// position where the failing statement starts in the text). Whatever fails, the statement is
// over on the server (or its connection discarded) before the call returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "core/json.h"
#include "models/query_result.h"
#include "pg/cell_value.h"
#include "pg/pgconn.h"
#include "pg/pool.h"

namespace quorvel::pg {

inline constexpr char kQueryCancelledMessage[] = "query cancelled";
inline constexpr int kDefaultChunkSize = 1000;
// Notices kept per run; the rest are counted in one closing notice.
inline constexpr std::size_t kMaxNotices = 1000;

// What a run may be stopped by: a cancellation token (may be null) and a deadline.
struct QueryContext {
  const CancelToken* cancel = nullptr;
  Deadline deadline = kNoDeadline;
};

struct StreamOptions {
  int chunk_size = 0;         // rows per chunk; 0 or less: kDefaultChunkSize
  std::int64_t max_rows = 0;  // row limit per result set; 0 or less: none
};

// Either callback may be empty. Start gets a result set's columns once, before any of its
// chunks; Chunk gets each non-empty chunk in row order and owns it, as the compact JSON text of
// its array of rows (each row an array of its cells, as DecodeCell gives them: "[[1,\"a\"]]").
// `index` numbers the result sets of a run from 0. Both run on the calling thread, never at
// once.
//
// When `row` is set, rows skip the chunks: each goes to it alone, as the server's text of each
// cell (nullopt: NULL) beside the type ids of the result set's columns, valid during the call.
struct StreamSink {
  std::function<void(int index, const std::vector<models::QueryColumn>& columns)> start;
  std::function<void(int index, std::string rows_json)> chunk;
  std::function<void(int index, CellTexts cells, std::span<const Oid> types)> row = nullptr;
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

// Collects the notices and warnings the server sends on a connection while it lives (at most
// kMaxNotices; the rest are counted in one closing notice), and gives the connection its
// previous receiver back when it ends. Used on one thread with its connection.
class NoticeCollector {
 public:
  explicit NoticeCollector(const PooledConn& conn);
  NoticeCollector(const NoticeCollector&) = delete;
  NoticeCollector& operator=(const NoticeCollector&) = delete;
  ~NoticeCollector();

  // The notices so far, in order; the collector starts empty again.
  std::vector<models::Notice> Take();

 private:
  static void Receive(void* arg, const PGresult* result);

  PGconn* conn_;
  // libpq's own receiver, which needs no argument
  void (*previous_)(void* arg, const PGresult* result) = nullptr;
  std::vector<models::Notice> notices_;
  std::size_t dropped_ = 0;
};

// The cancellation error: "query cancelled" with code kCancelled.
Error QueryCancelledError();

// `error` with `keys` added to its payload (the payload it shows, or a new object).
Error WithPayload(Error error, const Json& keys);

// Runs the script `sql` on the borrowed connection `conn`. With a sink, the rows of each result
// set go to it in chunks and the result has streamed true and no rows; without one, every row
// is collected. A result set that reaches the row limit is marked truncated and its further
// rows are never delivered: they are read and dropped, so the rest of the script still runs —
// only a lone plain read (SELECT, TABLE, VALUES, a WITH that writes nothing) outside a
// transaction block is cancelled on the server instead. A failure after some chunks is still
// an error. `conn` is marked broken when it can not be trusted with another statement.
Result<models::QueryResult> RunScript(PooledConn& conn, const QueryContext& context,
                                      std::string_view sql, const StreamOptions& options,
                                      const StreamSink* sink);

// RunScript on a connection borrowed from `pool`, collecting every row (no limit).
Result<models::QueryResult> ExecuteQuery(const std::shared_ptr<Pool>& pool,
                                         const QueryContext& context, std::string_view sql);

// RunScript on a connection borrowed from `pool`, streaming to `sink`.
Result<models::QueryResult> ExecuteQueryStream(const std::shared_ptr<Pool>& pool,
                                               const QueryContext& context, std::string_view sql,
                                               const StreamOptions& options,
                                               const StreamSink& sink);

// The program's error for a failed result `result` (null for a failure without one, then
// `fallback` is used), given whether the run was cancelled by its caller.
Error MapPgError(const PGresult* result, Error fallback, bool cancelled);

}  // namespace quorvel::pg
