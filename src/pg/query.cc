#include "pg/query.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pg/cell_value.h"
#include "sql/statement.h"

namespace quorvel::pg {
namespace {

using models::QueryColumn;
using models::QueryResult;
using models::Row;

// How long a statement may take to end after its cancel request before its connection is
// given up on.
constexpr auto kCancelGrace = std::chrono::seconds(5);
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

// Appends row `row` of `result` as the JSON text of the array DecodeRow gives.
void AppendRowJson(std::string& out, const PGresult* result, int row) {
  int count = PQnfields(result);
  out += '[';
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    if (PQgetisnull(result, row, i)) {
      out += "null";
    } else {
      std::string_view text(PQgetvalue(result, row, i),
                            static_cast<std::size_t>(PQgetlength(result, row, i)));
      AppendCellJson(out, PQftype(result, i), text);
    }
  }
  out += ']';
}

// The number ending a completion tag ("INSERT 0 5" gives 5), 0 when it ends otherwise.
std::int64_t TagCount(std::string_view tag) {
  std::size_t begin = tag.size();
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(tag[begin - 1]))) --begin;
  if (begin == tag.size()) return 0;
  std::int64_t count = 0;
  for (char c : tag.substr(begin)) count = count * 10 + (c - '0');
  return count;
}

// One script in flight on a borrowed connection. Cancellation and the deadline send a cancel
// request to the server and keep reading until the statement ends (at most kCancelGrace, after
// which the connection is marked broken).
class Run {
 public:
  enum class Stop { kNone, kCancelled, kTimedOut, kLimit };

  static Result<std::unique_ptr<Run>> Begin(PooledConn& conn, const QueryContext& context,
                                            std::string_view sql) {
    std::unique_ptr<Run> run(new Run(conn, context));
    if (context.cancel != nullptr) {
      if (context.cancel->Cancelled()) return Fail(QueryCancelledError());
      auto waker = Waker::Open();
      if (!waker) return Fail(waker.error());
      run->waker_.emplace(std::move(*waker));
      const Waker* w = &*run->waker_;
      run->registration_ = context.cancel->OnCancel([w] { w->Notify(); });
    }
    if (auto iso = run->EnsureIsoDates(); !iso) return Fail(iso.error());
    PGconn* c = NativeConn(conn);
    if (PQsendQuery(c, std::string(sql).c_str()) == 0) {
      conn.MarkBroken();
      return Fail(Error(ConnErrorText(c)));
    }
    PQsetSingleRowMode(c);
    return run;
  }

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // A cancel request the server never answered with a cancellation may still reach the
  // connection's next statement: a pooled connection is then not lent again. A tab's session
  // keeps its connection (and its transaction): the server ignores a cancel that reaches it
  // idle, and the request was delivered before PQcancel returned.
  ~Run() {
    if (cancel_sent_ && !cancel_acknowledged_ && !conn_.IsSession()) conn_.MarkBroken();
  }

  Stop stopped() const { return stop_; }

  // The next result of the script, null after the last one. A failure of the connection (or
  // the wait) is returned already mapped; the connection is then marked broken.
  Result<PgResult> Next() {
    PGconn* c = NativeConn(conn_);
    // Input is read only when a result is incomplete: reading per row would make libpq move
    // its whole unread buffer each time.
    for (;;) {
      if (PQisBusy(c) == 0) {
        PgResult result(PQgetResult(c));
        if (result != nullptr && PQresultStatus(result.get()) == PGRES_FATAL_ERROR &&
            Field(result.get(), PG_DIAG_SQLSTATE) == kCanceledState)
          cancel_acknowledged_ = true;
        return result;
      }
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
          if (cancel_sent_) return FailConnection(Error(kTimeoutMessage, Error::Code::kTimeout));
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
    if (!conn_.Cancel()) grace_ = Clock::now();
  }

  // Reads the remaining results, dropping them.
  void Drain() {
    for (;;) {
      auto next = Next();
      if (!next || *next == nullptr) return;
    }
  }

  // The error of the failed result `result`, or of a failure without one.
  Error Map(const PGresult* result, Error fallback) const {
    if (stop_ == Stop::kTimedOut) return Error(kTimeoutMessage, Error::Code::kTimeout);
    bool cancelled = stop_ == Stop::kCancelled ||
                     (context_.cancel != nullptr && context_.cancel->Cancelled());
    return MapPgError(result, std::move(fallback), cancelled);
  }

 private:
  Run(PooledConn& conn, const QueryContext& context) : conn_(conn), context_(context) {}

  // Time stamps are decoded from ISO output; a session that chose another style gets ISO back.
  Status EnsureIsoDates() {
    const char* style = PQparameterStatus(NativeConn(conn_), "DateStyle");
    if (style == nullptr || std::strncmp(style, "ISO", 3) == 0) return {};
    auto set = conn_.Exec("SET DateStyle = ISO", context_.deadline, context_.cancel);
    if (!set) return Fail(Map(nullptr, set.error()));
    return {};
  }

  std::unexpected<Error> FailConnection(Error error) {
    conn_.MarkBroken();
    return Fail(Map(nullptr, std::move(error)));
  }

  PooledConn& conn_;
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

bool IsCopy(ExecStatusType status) {
  return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

// Handles a COPY a statement started: COPY FROM STDIN is refused (the server then reports the
// error), any other is not served and fails the run.
Status RefuseCopy(PGconn* conn, ExecStatusType status) {
  if (status == PGRES_COPY_IN) {
    if (PQputCopyEnd(conn, "COPY FROM STDIN is not supported here") == 1) return {};
  }
  return Fail("COPY is not supported here");
}

// The 1-based character position of byte `offset` of the UTF-8 text `text`.
std::int64_t CharPosition(std::string_view text, std::size_t offset) {
  std::int64_t position = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++position;
  }
  return position;
}

// True when cutting `sql`'s only statement short on the server loses nothing: a read that
// changes no data.
bool IsPlainRead(std::string_view statement) {
  return sql::IsSelectQuery(statement) && !sql::ReadOnlyRefusal(statement).has_value();
}

// Reads the results of a script into a QueryResult: each result set opened by its row
// description, rows written as JSON text into chunks for the sink, handed to its row callback
// one by one, or decoded and collected; statements counted.
class ScriptReader {
 public:
  ScriptReader(const StreamOptions& options, const StreamSink* sink)
      : sink_(sink),
        chunk_size_(static_cast<std::size_t>(options.chunk_size > 0 ? options.chunk_size
                                                                     : kDefaultChunkSize)),
        max_rows_(options.max_rows) {}

  std::int64_t completed() const { return result_.statement_count; }

  // Takes one row of the current statement; false when the row limit was reached now (the
  // row and the rest of this result set are dropped).
  bool Row(const PGresult* r) {
    models::ResultSet& set = Open(r);
    if (set.truncated) return true;
    if (max_rows_ > 0 && set.row_count >= max_rows_) {
      set.truncated = true;
      Flush();
      return false;
    }
    ++set.row_count;
    if (sink_ == nullptr) {
      set.rows->push_back(DecodeRow(r, 0));
      return true;
    }
    if (sink_->row) {
      cells_.clear();
      for (int i = 0; i < PQnfields(r); ++i) {
        if (PQgetisnull(r, 0, i)) {
          cells_.emplace_back(std::nullopt);
        } else {
          cells_.emplace_back(std::string_view(PQgetvalue(r, 0, i), static_cast<std::size_t>(PQgetlength(r, 0, i))));
        }
      }
      sink_->row(index(), cells_, types_);
      return true;
    }
    if (chunk_rows_ == 0) {
      chunk_.reserve(last_chunk_bytes_);  // the next chunk is about as long as the last
      chunk_ += '[';
    } else {
      chunk_ += ',';
    }
    AppendRowJson(chunk_, r, 0);
    if (++chunk_rows_ == chunk_size_) Flush();
    return true;
  }

  // Ends the current statement with its final result `r` (TUPLES_OK or COMMAND_OK).
  void End(const PGresult* r, ExecStatusType status) {
    if (status == PGRES_TUPLES_OK) {
      Open(r).command_tag = PQcmdStatus(const_cast<PGresult*>(r));
      Flush();
      open_ = false;
    }
    result_.command_tag = PQcmdStatus(const_cast<PGresult*>(r));
    ++result_.statement_count;
  }

  // Ends the current statement after it was cut short on the server at the row limit: it
  // counts as run, without a completion tag of its own.
  void Cut() {
    Flush();
    open_ = false;
    result_.command_tag.clear();
    ++result_.statement_count;
  }

  // Delivers what the current result set holds back (after a stop at the row limit).
  void Flush() {
    if (chunk_rows_ == 0) return;
    chunk_ += ']';
    chunk_rows_ = 0;
    last_chunk_bytes_ = chunk_.size();
    std::string rows = std::exchange(chunk_, std::string());
    if (sink_->chunk) sink_->chunk(index(), std::move(rows));
  }

  QueryResult Finish() {
    Flush();
    auto& sets = result_.results;
    result_.is_select = !sets.empty();
    result_.streamed = sink_ != nullptr && !sets.empty();
    if (sets.empty()) {
      result_.row_count = TagCount(result_.command_tag);
    } else {
      models::ResultSet& last = sets.back();
      result_.columns = last.columns;
      result_.row_count = last.row_count;
      result_.truncated = last.truncated;
      if (sink_ == nullptr) result_.rows = std::exchange(last.rows, std::nullopt);
    }
    return std::move(result_);
  }

 private:
  int index() const { return static_cast<int>(result_.results.size()) - 1; }

  models::ResultSet& Open(const PGresult* r) {
    if (!open_) {
      open_ = true;
      models::ResultSet& set = result_.results.emplace_back();
      set.columns = Describe(r);
      types_.clear();
      for (int i = 0; i < PQnfields(r); ++i) types_.push_back(PQftype(r, i));
      if (sink_ == nullptr) set.rows.emplace();
      if (sink_ != nullptr && sink_->start) sink_->start(index(), set.columns);
    }
    return result_.results.back();
  }

  const StreamSink* sink_;
  const std::size_t chunk_size_;
  const std::int64_t max_rows_;
  QueryResult result_;
  bool open_ = false;
  std::string chunk_;  // the JSON text of the chunk so far, without its closing bracket
  std::size_t chunk_rows_ = 0;
  std::size_t last_chunk_bytes_ = 0;
  std::vector<Oid> types_;  // of the open result set's columns
  std::vector<std::optional<std::string_view>> cells_;  // the row handed to the sink's row
};

// The 0-based number of the statement of a script that failed: the one holding the server's
// error position when it gives one (a syntax error is raised before any statement runs),
// else the one after the `completed` statements.
std::size_t FailedStatement(const Error& error, const std::vector<sql::StatementSpan>& statements,
                            std::int64_t completed, std::string_view sql) {
  std::int64_t position = error.payload().is_object() ? error.payload().value("position", 0) : 0;
  if (position <= 0) return static_cast<std::size_t>(completed);
  // One walk over the text: the statements come in order of their offsets.
  std::size_t found = 0;
  std::size_t counted_to = 0;
  std::int64_t chars = 1;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    chars += CharPosition(sql.substr(counted_to), statements[i].offset - counted_to) - 1;
    counted_to = statements[i].offset;
    if (chars > position) break;
    found = i;
  }
  return found;
}

// `error` with the facts of the run that failed: its notices, and for a script the failing
// statement's number and where it starts.
Error WithRunFacts(Error error, std::vector<models::Notice> notices,
                   const std::vector<sql::StatementSpan>& statements, std::int64_t completed,
                   std::string_view sql) {
  Json keys = Json::object();
  if (!notices.empty()) keys["notices"] = std::move(notices);
  if (statements.size() > 1) {
    std::size_t failed = FailedStatement(error, statements, completed, sql);
    if (failed < statements.size()) {
      keys["statementIndex"] = failed + 1;
      keys["statementPosition"] = CharPosition(sql, statements[failed].offset);
    }
  }
  if (keys.empty()) return error;
  return WithPayload(std::move(error), keys);
}

}  // namespace

NoticeCollector::NoticeCollector(const PooledConn& conn) : conn_(NativeConn(conn)) {
  previous_ = PQsetNoticeReceiver(conn_, &NoticeCollector::Receive, this);
}

NoticeCollector::~NoticeCollector() { PQsetNoticeReceiver(conn_, previous_, nullptr); }

std::vector<models::Notice> NoticeCollector::Take() {
  if (dropped_ > 0) {
    models::Notice more;
    more.severity = "NOTICE";
    more.message = fmt::format("{} more notices were not kept", dropped_);
    notices_.push_back(std::move(more));
    dropped_ = 0;
  }
  return std::move(notices_);
}

void NoticeCollector::Receive(void* arg, const PGresult* result) {
  auto* self = static_cast<NoticeCollector*>(arg);
  if (self->notices_.size() >= kMaxNotices) {
    ++self->dropped_;
    return;
  }
  self->notices_.push_back({.severity = Field(result, PG_DIAG_SEVERITY),
                            .code = Field(result, PG_DIAG_SQLSTATE),
                            .message = Field(result, PG_DIAG_MESSAGE_PRIMARY),
                            .detail = Field(result, PG_DIAG_MESSAGE_DETAIL),
                            .hint = Field(result, PG_DIAG_MESSAGE_HINT)});
}

Error QueryCancelledError() { return Error(kQueryCancelledMessage, Error::Code::kCancelled); }

Error WithPayload(Error error, const Json& keys) {
  Json payload = error.payload().is_object() ? error.payload() : Json::object();
  payload.update(keys);
  error.set_payload(std::move(payload));
  return error;
}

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

Result<QueryResult> RunScript(PooledConn& conn, const QueryContext& context, std::string_view sql,
                              const StreamOptions& options, const StreamSink* sink) {
  auto start = Clock::now();
  std::vector<sql::StatementSpan> statements = sql::SplitStatements(sql);
  bool may_cut = conn.Transaction() == TransactionStatus::kIdle && statements.size() == 1 &&
                 IsPlainRead(sql.substr(statements[0].offset, statements[0].length));
  NoticeCollector notices(conn);
  ScriptReader reader(options, sink);
  auto fail = [&](Error error) {
    return Fail(WithRunFacts(std::move(error), notices.Take(), statements, reader.completed(), sql));
  };

  auto run = Run::Begin(conn, context, sql);
  if (!run) return fail(run.error());
  PgResult failed;
  bool cut = false;
  for (;;) {
    auto next = (*run)->Next();
    if (!next) {
      // A server that ends the session says why before it closes the connection.
      if (failed != nullptr) return fail((*run)->Map(failed.get(), std::move(next.error())));
      return fail(next.error());
    }
    if (*next == nullptr) break;
    const PGresult* r = next->get();
    ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_SINGLE_TUPLE) {
      if (!reader.Row(r) && may_cut) {
        (*run)->StopStatement(Run::Stop::kLimit);
        (*run)->Drain();
        reader.Cut();
        cut = true;
        break;
      }
    } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      reader.End(r, status);
    } else if (IsError(status)) {
      if (failed == nullptr) failed = std::move(*next);
    } else if (IsCopy(status)) {
      if (auto refused = RefuseCopy(NativeConn(conn), status); !refused) {
        (*run)->StopStatement(Run::Stop::kLimit);
        (*run)->Drain();
        return fail(refused.error());
      }
    }
  }
  if (!cut) {
    if (failed != nullptr)
      return fail((*run)->Map(failed.get(), Error(ResultErrorText(failed.get()))));
    if ((*run)->stopped() != Run::Stop::kNone) return fail((*run)->Map(nullptr, QueryCancelledError()));
  }
  QueryResult result = reader.Finish();
  result.notices = notices.Take();
  result.execution_time_ms = ElapsedMs(start);
  return result;
}

Result<QueryResult> ExecuteQuery(const std::shared_ptr<Pool>& pool, const QueryContext& context,
                                 std::string_view sql) {
  if (pool == nullptr) return Fail(NotConnectedError());
  auto conn = pool->Acquire(context.deadline, context.cancel);
  if (!conn) {
    if (context.cancel != nullptr && context.cancel->Cancelled()) return Fail(QueryCancelledError());
    return Fail(conn.error());
  }
  return RunScript(*conn, context, sql, {}, nullptr);
}

Result<QueryResult> ExecuteQueryStream(const std::shared_ptr<Pool>& pool,
                                       const QueryContext& context, std::string_view sql,
                                       const StreamOptions& options, const StreamSink& sink) {
  if (pool == nullptr) return Fail(NotConnectedError());
  auto conn = pool->Acquire(context.deadline, context.cancel);
  if (!conn) {
    if (context.cancel != nullptr && context.cancel->Cancelled()) return Fail(QueryCancelledError());
    return Fail(conn.error());
  }
  return RunScript(*conn, context, sql, options, &sink);
}

}  // namespace quorvel::pg
