/*
 * Runs SQL text on a pooled libpq connection, reading results in single-row mode. Run owns one
 * borrowed connection for one statement: Begin acquires it, links the cancel token to a Waker
 * whose descriptor wakes the poll, forces ISO DateStyle and sends the text. Next then polls and
 * consumes input, turning a cancellation or deadline into one server-side cancel request followed
 * by a grace period. ExecuteQuery collects rows or the last completion tag, ExecuteQueryStream
 * hands rows to a sink in chunks under an optional row limit; both keep the first error result and
 * read on to the end before MapPgError turns it into an Error.
 */
#include "db/query.h"

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "db/cell_value.h"
#include "db/statement.h"

namespace quorvel::db {
namespace {

using models::QueryColumn;
using models::QueryResult;
using models::Row;

// How long a statement may take to end after its cancel request before its connection is
// given up on.
constexpr auto kCancelGrace = std::chrono::seconds(5);
// SQLSTATE query_canceled; both cancel requests and statement_timeout report it, which MapPgError
// tells apart by message.
constexpr char kCanceledState[] = "57014";

std::int64_t ElapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string Field(const PGresult* result, int field) {
  const char* value = PQresultErrorField(result, field);
  return value == nullptr ? "" : value;
}

// The error's 1-based character position in the statement; 0 when it has none.
int Position(const PGresult* result) {
  std::string text = Field(result, PG_DIAG_STATEMENT_POSITION);
  int position = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), position);
  // Only a field that parses whole counts: "12" gives 12, while "" or "12a" give 0.
  return ec == std::errc() && end == text.data() + text.size() ? position : 0;
}

std::vector<QueryColumn> Describe(const PGresult* result) {
  std::vector<QueryColumn> columns;
  int count = PQnfields(result);
  columns.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    columns.push_back({PQfname(result, i), DataTypeName(PQftype(result, i))});
  return columns;
}

// SQL NULL becomes JSON null, distinct from an empty string; each value's length comes from
// PQgetlength.
Row DecodeRow(const PGresult* result, int row) {
  int count = PQnfields(result);
  Row out = Json::array();
  out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (PQgetisnull(result, row, i)) {
      out.push_back(nullptr);
    } else {
      out.push_back(DecodeCell(PQftype(result, i),
                               std::string_view(PQgetvalue(result, row, i),
                                                static_cast<std::size_t>(PQgetlength(result, row, i)))));
    }
  }
  return out;
}

// The number ending a completion tag ("INSERT 0 5" gives 5), 0 when it ends otherwise.
std::int64_t TagCount(std::string_view tag) {
  // Scans back over trailing digits: "INSERT 0 5" stops at the final "5" and gives 5, "CREATE
  // TABLE" has none and gives 0.
  std::size_t begin = tag.size();
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(tag[begin - 1]))) --begin;
  if (begin == tag.size()) return 0;
  std::int64_t count = 0;
  for (char c : tag.substr(begin)) count = count * 10 + (c - '0');
  return count;
}

// One statement in flight on a borrowed connection. Cancellation and the deadline send a
// cancel request to the server and keep reading until the statement ends (at most
// kCancelGrace, after which the connection is discarded).
class Run {
 public:
  enum class Stop { kNone, kCancelled, kTimedOut, kLimit };

  // The waker is registered before DateStyle is checked and the text sent, so a cancellation
  // arriving during either still wakes the first wait in Next.
  static Result<std::unique_ptr<Run>> Begin(const std::shared_ptr<Pool>& pool,
                                            const QueryContext& context, std::string_view sql,
                                            bool extended) {
    auto conn = pool->Acquire(context.deadline, context.cancel);
    if (!conn) {
      // A failed acquire under a cancelled token reports cancellation rather than the pool's own
      // error.
      if (context.cancel != nullptr && context.cancel->Cancelled()) return Fail(QueryCancelledError());
      return Fail(conn.error());
    }
    std::unique_ptr<Run> run(new Run(std::move(*conn), context));
    if (context.cancel != nullptr) {
      auto waker = Waker::Open();
      if (!waker) return Fail(waker.error());
      run->waker_.emplace(std::move(*waker));
      // The callback keeps a pointer into the optional inside the heap-held, non-copyable Run, so
      // the address stays valid while the registration lives.
      const Waker* w = &*run->waker_;
      run->registration_ = context.cancel->OnCancel([w] { w->Notify(); });
    }
    if (auto iso = run->EnsureIsoDates(); !iso) return Fail(iso.error());
    PGconn* c = run->conn_.get();
    std::string text(sql);
    int sent = extended ? PQsendQueryParams(c, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                        : PQsendQuery(c, text.c_str());
    if (sent == 0) {
      // A send failure leaves the connection's state unknown, so it is marked broken like
      // connection failures in Next.
      run->conn_.MarkBroken();
      return Fail(Error(ConnErrorText(c)));
    }
    // libpq accepts single-row mode only right after the send and before the first PQgetResult.
    PQsetSingleRowMode(c);
    return run;
  }

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    // A cancel request that found no statement to stop may still reach the next one.
    if (cancel_sent_ && !cancel_acknowledged_) conn_.MarkBroken();
  }

  PGconn* conn() const { return conn_.get(); }
  Stop stopped() const { return stop_; }

  // The next result of the statement, null after the last one. A failure of the connection
  // (or the wait) is returned already mapped; the connection is then discarded.
  Result<PgResult> Next() {
    PGconn* c = conn_.get();
    // Input is read only when a result is incomplete: reading per row would make libpq move
    // its whole unread buffer each time.
    for (;;) {
      // PQisBusy returning 0 means PQgetResult will not block.
      if (PQisBusy(c) == 0) {
        PgResult result(PQgetResult(c));
        // Seeing the canceled state proves the cancel request was spent on this statement, which
        // lets the destructor keep the connection.
        if (result != nullptr && PQresultStatus(result.get()) == PGRES_FATAL_ERROR &&
            Field(result.get(), PG_DIAG_SQLSTATE) == kCanceledState)
          cancel_acknowledged_ = true;
        return result;
      }
      // Once a cancel is sent the waker is no longer watched and the wait runs against the grace
      // deadline instead of the caller's.
      bool watch_cancel = waker_.has_value() && !cancel_sent_;
      WaitResult waited = conn_.Wait(POLLIN, cancel_sent_ ? grace_ : context_.deadline,
                                     watch_cancel ? waker_->fd() : -1);
      switch (waited) {
        case WaitResult::kReady:
          if (PQconsumeInput(c) == 0) return FailConnection(Error(ConnErrorText(c)));
          break;
        case WaitResult::kCancelled:
          StopStatement(Stop::kCancelled);
          break;
        case WaitResult::kTimedOut:
          // The server did not end the statement within kCancelGrace after the cancel, so the
          // connection is given up.
          if (cancel_sent_) return FailConnection(Error(kTimeoutMessage));
          StopStatement(Stop::kTimedOut);
          break;
        case WaitResult::kClosed:
          return FailConnection(WaitError(waited));
      }
    }
  }

  // Asks the server to end the statement; later calls do nothing.
  void StopStatement(Stop why) {
    if (cancel_sent_) return;
    cancel_sent_ = true;
    stop_ = why;
    grace_ = DeadlineIn(kCancelGrace);
    // If the cancel request could not be sent, the grace deadline is set to now so the next wait
    // has no time left and the connection is discarded.
    if (!conn_.Cancel()) grace_ = Clock::now();
  }

  // Reads the remaining results, dropping them.
  void Drain() {
    for (;;) {
      auto next = Next();
      // Stops at the end of results or at the first failure, which has already discarded the
      // connection.
      if (!next || *next == nullptr) return;
    }
  }

  // The error of the failed result `result`, or of a failure without one.
  Error Map(const PGresult* result, Error fallback) const {
    // A deadline stop always reports "timeout expired" whatever the server sent; cancellation is
    // detected by the stop reason or the token itself, so a token set after the last wait still
    // counts. A kLimit stop with no cancelled token maps as an ordinary error.
    if (stop_ == Stop::kTimedOut) return Error(kTimeoutMessage);
    bool cancelled = stop_ == Stop::kCancelled ||
                     (context_.cancel != nullptr && context_.cancel->Cancelled());
    return MapPgError(result, std::move(fallback), cancelled);
  }

 private:
  Run(PooledConn conn, const QueryContext& context) : conn_(std::move(conn)), context_(context) {}

  // Time stamps are decoded from ISO output; a session that chose another style gets ISO back.
  Status EnsureIsoDates() {
    const char* style = PQparameterStatus(conn_.get(), "DateStyle");
    // Only the first three characters are compared, so "ISO, MDY" passes; a missing parameter is
    // left as it is.
    if (style == nullptr || std::strncmp(style, "ISO", 3) == 0) return {};
    auto set = conn_.Exec("SET DateStyle = ISO", context_.deadline, context_.cancel);
    if (!set) return Fail(Map(nullptr, set.error()));
    return {};
  }

  std::unexpected<Error> FailConnection(Error error) {
    conn_.MarkBroken();
    return Fail(Map(nullptr, std::move(error)));
  }

  PooledConn conn_;
  // A reference: the QueryContext must outlive the Run, which holds within one Execute call.
  const QueryContext& context_;
  std::optional<Waker> waker_;
  CancelToken::Registration registration_;  // after waker_: unregistered before it closes
  Stop stop_ = Stop::kNone;
  bool cancel_sent_ = false;
  bool cancel_acknowledged_ = false;
  Deadline grace_ = kNoDeadline;
};

bool IsError(ExecStatusType status) {
  return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE;
}

// Handles a COPY a statement started: COPY FROM STDIN is refused (the server then reports the
// error), any other is not served and fails the run.
Status RefuseCopy(Run& run, ExecStatusType status) {
  // Ending COPY IN with an error message makes the server abort the COPY and send an error result,
  // which the read loop records; COPY OUT or BOTH, or a failed PQputCopyEnd, fail the run.
  if (status == PGRES_COPY_IN) {
    if (PQputCopyEnd(run.conn(), "COPY FROM STDIN is not supported here") == 1) return {};
  }
  return Fail("COPY is not supported here");
}

bool IsCopy(ExecStatusType status) {
  return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

}  // namespace

Error QueryCancelledError() { return Error(kQueryCancelledMessage, Error::Code::kCancelled); }

// A caller's cancellation wins over any server error; with no result the fallback is used, and a
// result with neither SQLSTATE nor primary message falls back to libpq's whole error text.
Error MapPgError(const PGresult* result, Error fallback, bool cancelled) {
  if (cancelled) return QueryCancelledError();
  if (result == nullptr) return fallback;
  std::string code = Field(result, PG_DIAG_SQLSTATE);
  std::string message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
  if (code.empty() && message.empty()) return Error(ResultErrorText(result));
  if (code == kCanceledState) {
    std::string lower = message;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // A 57014 whose message lacks "statement timeout" (compared lower-cased) is a cancellation; a
    // statement_timeout cancel stays a server QueryError.
    if (lower.find("statement timeout") == std::string::npos) return QueryCancelledError();
  }
  models::QueryError error{
      .code = std::move(code),
      .message = std::move(message),
      .detail = Field(result, PG_DIAG_MESSAGE_DETAIL),
      .hint = Field(result, PG_DIAG_MESSAGE_HINT),
      .position = Position(result),
      .severity = Field(result, PG_DIAG_SEVERITY),
  };
  return error.ToError();
}

Result<QueryResult> ExecuteQuery(const std::shared_ptr<Pool>& pool, const QueryContext& context,
                                 std::string_view sql) {
  if (pool == nullptr) return Fail("not connected to database");
  auto start = Clock::now();
  bool is_select = IsSelectQuery(sql);
  auto run = Run::Begin(pool, context, sql, is_select);
  if (!run) return Fail(run.error());

  QueryResult result;
  result.is_select = is_select;
  std::vector<Row> rows;
  std::optional<std::vector<QueryColumn>> columns;
  std::string last_tag;
  // Only the first error result is kept, but reading continues until libpq reports no more
  // results, so the statement is over before returning.
  PgResult failed;
  for (;;) {
    auto next = (*run)->Next();
    if (!next) return Fail(next.error());
    if (*next == nullptr) break;
    const PGresult* r = next->get();
    ExecStatusType status = PQresultStatus(r);
    if (IsError(status)) {
      if (failed == nullptr) failed = std::move(*next);
    } else if (IsCopy(status)) {
      // Refusing COPY IN lets the loop go on; any other COPY sends a cancel and returns at once,
      // so the cancel is never acknowledged and the Run's destructor marks the connection broken.
      if (auto refused = RefuseCopy(**run, status); !refused) {
        (*run)->StopStatement(Run::Stop::kLimit);
        return Fail(refused.error());
      }
    } else if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
      if (is_select) {
        if (!columns) columns = Describe(r);
        for (int i = 0; i < PQntuples(r); ++i) rows.push_back(DecodeRow(r, i));
      }
      // Each result overwrites the tag, so for "UPDATE ...; DELETE ..." the count comes from the
      // DELETE.
      last_tag = PQcmdStatus(next->get());
    } else if (status == PGRES_COMMAND_OK) {
      last_tag = PQcmdStatus(next->get());
    }
  }
  // An error result takes precedence over a stop reason.
  if (failed != nullptr) return Fail((*run)->Map(failed.get(), Error(ResultErrorText(failed.get()))));
  // A stop without an error result, such as a statement that finished before its cancel took
  // effect, is still reported as cancellation or timeout, so no partial result escapes.
  if ((*run)->stopped() != Run::Stop::kNone) return Fail((*run)->Map(nullptr, QueryCancelledError()));
  if (is_select) {
    result.row_count = static_cast<std::int64_t>(rows.size());
    // A query that produced no row result gets an empty column list.
    result.columns = columns ? std::move(*columns) : std::vector<QueryColumn>{};
    result.rows = std::move(rows);
  } else {
    result.row_count = TagCount(last_tag);
  }
  result.execution_time_ms = ElapsedMs(start);
  return result;
}

Result<QueryResult> ExecuteQueryStream(const std::shared_ptr<Pool>& pool,
                                       const QueryContext& context, std::string_view sql,
                                       const StreamOptions& options, const StreamSink& sink) {
  if (pool == nullptr) return Fail("not connected to database");
  auto start = Clock::now();
  auto run = Run::Begin(pool, context, sql, /*extended=*/true);
  if (!run) return Fail(run.error());

  const std::size_t chunk_size =
      static_cast<std::size_t>(options.chunk_size > 0 ? options.chunk_size : kDefaultChunkSize);
  QueryResult result;
  result.is_select = true;
  result.streamed = true;
  std::vector<Row> chunk;
  chunk.reserve(chunk_size);
  bool started = false;
  PgResult failed;
  for (;;) {
    auto next = (*run)->Next();
    if (!next) return Fail(next.error());
    if (*next == nullptr) break;
    const PGresult* r = next->get();
    ExecStatusType status = PQresultStatus(r);
    if (IsError(status)) {
      if (failed == nullptr) failed = std::move(*next);
      continue;
    }
    if (IsCopy(status)) {
      if (auto refused = RefuseCopy(**run, status); !refused) {
        (*run)->StopStatement(Run::Stop::kLimit);
        return Fail(refused.error());
      }
      continue;
    }
    // Results of commands, such as COMMAND_OK, carry no rows and are skipped.
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) continue;
    if (!started) {
      started = true;
      result.columns = Describe(r);
      // Fires on the first row result even when it holds no rows, so start may run with no chunk
      // following.
      if (sink.start) sink.start(*result.columns);
    }
    for (int i = 0; i < PQntuples(r); ++i) {
      // Checked before a row is added: with max_rows 3 the fourth row sets truncated, is not
      // delivered, and row_count stays 3.
      if (options.max_rows > 0 && result.row_count >= options.max_rows) {
        result.truncated = true;
        break;
      }
      chunk.push_back(DecodeRow(r, i));
      ++result.row_count;
      if (chunk.size() == chunk_size) {
        if (sink.chunk) sink.chunk(std::move(chunk));
        // The moved-from vector is replaced by a fresh one before reuse.
        chunk = std::vector<Row>();
        chunk.reserve(chunk_size);
      }
    }
    if (result.truncated) {
      (*run)->StopStatement(Run::Stop::kLimit);
      (*run)->Drain();
      break;
    }
  }
  // A truncated run skips these checks: its own kLimit stop would otherwise turn a complete,
  // limited result into a failure.
  if (!result.truncated) {
    if (failed != nullptr)
      return Fail((*run)->Map(failed.get(), Error(ResultErrorText(failed.get()))));
    if ((*run)->stopped() != Run::Stop::kNone)
      return Fail((*run)->Map(nullptr, QueryCancelledError()));
  }
  // The final partial chunk is delivered only after the run is known to have succeeded.
  if (!chunk.empty() && sink.chunk) sink.chunk(std::move(chunk));
  // With no row result the columns are empty and start was never called.
  if (!result.columns) result.columns = std::vector<QueryColumn>{};
  result.execution_time_ms = ElapsedMs(start);
  return result;
}

}  // namespace quorvel::db
