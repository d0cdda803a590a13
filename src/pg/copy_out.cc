#include "pg/copy_out.h"

#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <utility>

namespace quorvel::pg {
namespace {

// How long a statement may take to end after its cancel request, and a ROLLBACK to finish,
// before the connection is given up on.
constexpr auto kGrace = std::chrono::seconds(5);
constexpr char kCanceledState[] = "57014";
// Rows between two looks at the cancellation token while rows keep coming.
constexpr std::int64_t kCancelCheckRows = 256;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the escapes of the field [begin, end) in place; its decoded length.
std::size_t Unescape(char* begin, char* end) {
  char* out = static_cast<char*>(std::memchr(begin, '\\', static_cast<std::size_t>(end - begin)));
  if (out == nullptr) return static_cast<std::size_t>(end - begin);
  const char* in = out;
  while (in < end) {
    char c = *in++;
    if (c != '\\' || in == end) {
      *out++ = c;
      continue;
    }
    c = *in++;
    switch (c) {
      case 'b': *out++ = '\b'; break;
      case 'f': *out++ = '\f'; break;
      case 'n': *out++ = '\n'; break;
      case 'r': *out++ = '\r'; break;
      case 't': *out++ = '\t'; break;
      case 'v': *out++ = '\v'; break;
      case 'x': {
        int value = in < end ? HexDigit(*in) : -1;
        if (value < 0) {
          *out++ = 'x';
          break;
        }
        ++in;
        if (in < end && HexDigit(*in) >= 0) value = value * 16 + HexDigit(*in++);
        *out++ = static_cast<char>(value);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int digits = 1; digits < 3 && in < end && *in >= '0' && *in <= '7'; ++digits) value = value * 8 + (*in++ - '0');
          *out++ = static_cast<char>(value);
        } else {
          *out++ = c;
        }
    }
  }
  return static_cast<std::size_t>(out - begin);
}

// One COPY TO STDOUT run on a borrowed connection: waits for the server while watching the
// caller's token and deadline, and ends the statement on the server when either fires or the
// caller stops it.
class CopyRun {
 public:
  CopyRun(PooledConn& conn, const QueryContext& context) : conn_(conn), context_(context) {}
  CopyRun(const CopyRun&) = delete;
  CopyRun& operator=(const CopyRun&) = delete;
  // A cancel request the server did not answer may still reach the connection's next statement.
  ~CopyRun() {
    if (cancel_sent_ && !cancel_acknowledged_) conn_.MarkBroken();
  }

  Status Open() {
    if (context_.cancel == nullptr) return {};
    if (context_.cancel->Cancelled()) return Fail(QueryCancelledError());
    auto waker = Waker::Open();
    if (!waker) return Fail(waker.error());
    waker_.emplace(std::move(*waker));
    const Waker* w = &*waker_;
    registration_ = context_.cancel->OnCancel([w] { w->Notify(); });
    return {};
  }

  PGconn* pg() const { return NativeConn(conn_); }
  bool Stopped() const { return stop_.has_value(); }

  // Asks the server to end the statement, which then fails with `why`; later calls do nothing.
  void Stop(Error why) {
    if (stop_) return;
    stop_ = std::move(why);
    cancel_sent_ = true;
    grace_ = DeadlineIn(kGrace);
    if (!conn_.Cancel()) grace_ = Clock::now();
  }

  // Stops the run when the token was cancelled while rows kept it from waiting.
  void CheckCancelled() {
    if (context_.cancel != nullptr && context_.cancel->Cancelled()) Stop(QueryCancelledError());
  }

  // Waits for input and reads it. Errors (the connection is then marked broken): libpq's, a
  // closing pool's, the stop's error when the server did not end the statement in time.
  Status Read() {
    bool watch_cancel = waker_.has_value() && !stop_;
    WaitResult waited = conn_.Wait(POLLIN, stop_ ? grace_ : context_.deadline, watch_cancel ? waker_->fd() : -1);
    switch (waited) {
      case WaitResult::kReady:
        if (PQconsumeInput(pg()) == 0) return Broken(Error(ConnErrorText(pg())));
        return {};
      case WaitResult::kCancelled:
        Stop(QueryCancelledError());
        return {};
      case WaitResult::kTimedOut:
        if (stop_) return Broken(*stop_);
        Stop(Error(kTimeoutMessage, Error::Code::kTimeout));
        return {};
      case WaitResult::kClosed:
        return Broken(WaitError(waited));
    }
    return {};
  }

  // The next result of the command sent last, null after its last.
  Result<PgResult> Next() {
    while (PQisBusy(pg()) != 0) {
      if (auto read = Read(); !read) return Fail(read.error());
    }
    PgResult result(PQgetResult(pg()));
    if (result != nullptr && PQresultStatus(result.get()) == PGRES_FATAL_ERROR) {
      const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
      if (state != nullptr && std::strcmp(state, kCanceledState) == 0) cancel_acknowledged_ = true;
    }
    return result;
  }

  // Reads the remaining results of the command; its error, if it failed or was stopped.
  Status Finish() {
    PgResult failed;
    for (;;) {
      auto next = Next();
      if (!next) return Fail(next.error());
      if (*next == nullptr) break;
      ExecStatusType status = PQresultStatus(next->get());
      if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && failed == nullptr) failed = std::move(*next);
    }
    if (stop_) return Fail(*stop_);
    if (failed != nullptr) return Fail(Map(failed.get()));
    return {};
  }

  // Sends the one command `sql` (simple protocol) and reads its results.
  Status Exec(const std::string& sql) {
    if (PQsendQuery(pg(), sql.c_str()) == 0) return Broken(Error(ConnErrorText(pg())));
    return Finish();
  }

  // The error of the failed result `result` (null: the connection's).
  Error Map(const PGresult* result) const {
    return MapPgError(result, Error(result == nullptr ? ConnErrorText(pg()) : ResultErrorText(result)),
                      context_.cancel != nullptr && context_.cancel->Cancelled());
  }

  std::unexpected<Error> Broken(Error error) {
    conn_.MarkBroken();
    return Fail(stop_ ? *stop_ : std::move(error));
  }

 private:
  PooledConn& conn_;
  const QueryContext& context_;
  std::optional<Waker> waker_;
  CancelToken::Registration registration_;  // after waker_: unregistered before it closes
  std::optional<Error> stop_;
  bool cancel_sent_ = false;
  bool cancel_acknowledged_ = false;
  Deadline grace_ = kNoDeadline;
};

Result<CopyColumns> Describe(CopyRun& run) {
  if (PQsendDescribePrepared(run.pg(), "") == 0) return run.Broken(Error(ConnErrorText(run.pg())));
  auto described = run.Next();
  if (!described) return Fail(described.error());
  PgResult result = std::move(*described);
  if (auto rest = run.Finish(); !rest) return Fail(rest.error());
  if (result == nullptr || PQresultStatus(result.get()) != PGRES_COMMAND_OK) return Fail(run.Map(result.get()));
  CopyColumns out;
  int count = PQnfields(result.get());
  for (int i = 0; i < count; ++i) {
    out.columns.push_back({PQfname(result.get(), i), DataTypeName(PQftype(result.get(), i))});
    out.types.push_back(PQftype(result.get(), i));
  }
  return out;
}

// Reads the rows of a COPY the server has started into `sink`; the number read.
Result<std::int64_t> ReadRows(CopyRun& run, const CopyOutSink& sink) {
  std::vector<std::optional<std::string_view>> cells;
  std::int64_t rows = 0;
  for (;;) {
    char* buffer = nullptr;
    int size = PQgetCopyData(run.pg(), &buffer, 1);
    if (size > 0) {
      std::unique_ptr<char, decltype(&PQfreemem)> owned(buffer, &PQfreemem);
      if (run.Stopped()) continue;
      std::size_t length = static_cast<std::size_t>(size);
      if (buffer[length - 1] == '\n') --length;
      ParseCopyLine({buffer, length}, cells);
      if (auto taken = sink.row(cells); !taken) run.Stop(taken.error());
      if (++rows % kCancelCheckRows == 0) run.CheckCancelled();
    } else if (size == 0) {
      if (auto read = run.Read(); !read) return Fail(read.error());
    } else if (size == -1) {
      if (auto ended = run.Finish(); !ended) return Fail(ended.error());
      return rows;
    } else {
      return run.Broken(Error(ConnErrorText(run.pg())));
    }
  }
}

// Runs everything of CopyOutQuery but the rollback.
Result<std::int64_t> Copy(CopyRun& run, std::string_view query, const CopyOutSink& sink) {
  const char* style = PQparameterStatus(run.pg(), "DateStyle");
  bool iso = style != nullptr && std::strncmp(style, "ISO", 3) == 0;
  // Cells are decoded from ISO dates; a session that chose another style gets ISO back.
  if (auto begun = run.Exec(iso ? "BEGIN READ ONLY" : "SET DateStyle = ISO; BEGIN READ ONLY"); !begun)
    return Fail(begun.error());
  std::string text(query);
  if (PQsendPrepare(run.pg(), "", text.c_str(), 0, nullptr) == 0) return run.Broken(Error(ConnErrorText(run.pg())));
  if (auto prepared = run.Finish(); !prepared) return Fail(prepared.error());
  auto columns = Describe(run);
  if (!columns) return Fail(columns.error());
  if (sink.start) {
    if (auto started = sink.start(*columns); !started) return Fail(started.error());
  }
  std::string copy = "COPY (" + text + "\n) TO STDOUT";
  if (PQsendQuery(run.pg(), copy.c_str()) == 0) return run.Broken(Error(ConnErrorText(run.pg())));
  auto first = run.Next();
  if (!first) return Fail(first.error());
  if (*first == nullptr || PQresultStatus(first->get()) != PGRES_COPY_OUT) {
    Error error = run.Map(first->get());
    if (auto rest = run.Finish(); !rest) return Fail(rest.error());
    return Fail(std::move(error));
  }
  return ReadRows(run, sink);
}

}  // namespace

void ParseCopyLine(std::span<char> line, std::vector<std::optional<std::string_view>>& cells) {
  cells.clear();
  char* begin = line.data();
  char* const end = begin + line.size();
  for (;;) {
    char* tab = static_cast<char*>(std::memchr(begin, '\t', static_cast<std::size_t>(end - begin)));
    char* stop = tab == nullptr ? end : tab;
    if (stop - begin == 2 && begin[0] == '\\' && begin[1] == 'N') {
      cells.emplace_back(std::nullopt);
    } else {
      cells.emplace_back(std::string_view(begin, Unescape(begin, stop)));
    }
    if (tab == nullptr) return;
    begin = tab + 1;
  }
}

Result<std::int64_t> CopyOutQuery(PooledConn& conn, const QueryContext& context, std::string_view query,
                                  const CopyOutSink& sink) {
  Result<std::int64_t> rows = 0;
  {
    CopyRun run(conn, context);
    if (auto opened = run.Open(); !opened) return Fail(opened.error());
    rows = Copy(run, query, sink);
  }
  conn.RollBack(DeadlineIn(kGrace));
  return rows;
}

}  // namespace quorvel::pg
