/*
 * Runs SQL for the bridge on an executor chosen by connection id, streams result sets as events
 * when an emitter is set, and writes every run that reached an executor to the history.
 * ExecuteQueryOn looks up the executor, registers a cancel token under the execution id, runs
 * through Run, removes the token and then calls Record. CancelQuery only reads inflight_ under mu_
 * and fires the token outside the lock, so a cancel never waits on a running query.
 */
#include "services/query_service.h"

#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/log.h"

namespace quorvel::services {

QueryService& QueryService::WithHistory(history::HistoryRecorder* recorder) {
  recorder_ = recorder;
  // Returns the service so the recorder can be attached in the same expression that builds it.
  return *this;
}

Result<models::QueryResult> QueryService::ExecuteQueryOn(std::string exec_id, std::string conn_id,
                                                         std::string sql) {
  if (provider_ == nullptr) return Fail("query executor not initialized");
  auto executor = conn_id.empty() ? provider_->ActiveExecutor() : provider_->ExecutorFor(conn_id);
  // A lookup failure returns before any token is registered and before Record, so it is never
  // written to history.
  if (!executor) return Fail(executor.error());

  // Shared so that CancelQuery can keep the token alive after releasing the lock, even if the run
  // finishes and erases it meanwhile.
  auto token = std::make_shared<CancelToken>();
  pg::QueryContext context{.cancel = token.get()};
  if (!exec_id.empty()) {
    std::lock_guard lock(mu_);
    // A second run under the same id replaces the entry, so a cancel reaches the newest run.
    inflight_[exec_id] = token;
  }

  // Wall-clock time is kept for the history timestamp; the steady clock measures duration and is
  // unaffected by clock changes.
  std::int64_t started_at_ms = NowUnixMillis();
  auto started = std::chrono::steady_clock::now();
  Result<models::QueryResult> outcome = Run(**executor, context, exec_id, sql);

  if (!exec_id.empty()) {
    std::lock_guard lock(mu_);
    // Erases only its own token, so an earlier run that finishes late does not remove a newer
    // run's entry under the same id.
    if (auto it = inflight_.find(exec_id); it != inflight_.end() && it->second == token)
      inflight_.erase(it);
  }
  Record(sql, conn_id, started_at_ms, started, outcome);
  return outcome;
}

Result<models::QueryResult> QueryService::ExecuteQuery(std::string sql) {
  return ExecuteQueryOn("", "", std::move(sql));
}

void QueryService::CloseSession(std::string exec_id, std::string conn_id) {
  if (provider_ == nullptr) return;
  auto executor = conn_id.empty() ? provider_->ActiveExecutor() : provider_->ExecutorFor(conn_id);
  if (executor) (*executor)->CloseSession(exec_id);
}

void QueryService::CancelQuery(std::string exec_id) {
  std::shared_ptr<CancelToken> token;
  {
    std::lock_guard lock(mu_);
    if (auto it = inflight_.find(exec_id); it != inflight_.end()) token = it->second;
  }
  if (token != nullptr) token->Cancel();
}

Result<models::QueryResult> QueryService::Run(db::ActiveConnection& executor,
                                              const pg::QueryContext& context,
                                              const std::string& exec_id, const std::string& sql) {
  // No execution id: a pooled connection and fully collected rows.
  if (exec_id.empty()) return executor.ExecuteQuery(context, sql);
  // A session, but with no emitter the rows are collected in the result.
  if (!emit_) return executor.RunInSession(exec_id, context, sql, {}, nullptr);

  // The callbacks capture by reference; this holds because RunInSession invokes them only before
  // it returns.
  pg::StreamSink sink{
      .start =
          [&](int index, const std::vector<models::QueryColumn>& columns) {
            emit_("query:start", CompactJson(Json{
                                     {"execId", exec_id}, {"index", index}, {"columns", columns}}));
          },
      .chunk =
          [&](int index, std::string rows_json) {
            // The rows are already JSON text; the payload is written around them.
            std::string payload;
            // The extra 48 bytes cover the fixed keys, braces and the index digits, so the appends
            // below rarely reallocate.
            payload.reserve(rows_json.size() + exec_id.size() + 48);
            payload += "{\"execId\":";
            AppendJsonString(payload, exec_id);
            payload += ",\"index\":";
            payload += std::to_string(index);
            payload += ",\"rows\":";
            payload += rows_json;
            payload += '}';
            emit_("query:chunk", std::move(payload));
          },
  };
  auto result = executor.RunInSession(
      exec_id, context, sql, {.chunk_size = kQueryChunkRows, .max_rows = kQueryMaxRows}, &sink);
  // "query:end" is emitted only for a successful run; a failed run sends no end event.
  if (result) {
    Json end{{"execId", exec_id},
             {"rowCount", result->row_count},
             {"truncated", result->truncated},
             {"executionTimeMs", result->execution_time_ms},
             {"statementCount", result->statement_count},
             {"commandTag", result->command_tag},
             {"transactionState", result->transaction_state},
             {"results", result->results}};
    if (!result->notices.empty()) end["notices"] = result->notices;
    emit_("query:end", CompactJson(end));
  }
  return result;
}

void QueryService::Record(const std::string& sql, const std::string& conn_id,
                          std::int64_t started_at_ms, std::chrono::steady_clock::time_point started,
                          const Result<models::QueryResult>& outcome) {
  if (recorder_ == nullptr) return;
  history::Entry entry;
  entry.sql = sql;
  entry.conn_id = conn_id;
  entry.started_at_ms = started_at_ms;
  // Measured from the steady clock, then replaced by the executor's own execution time when that
  // is positive.
  entry.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  if (outcome) {
    if (outcome->execution_time_ms > 0) entry.duration_ms = outcome->execution_time_ms;
    entry.success = true;
    entry.row_count = outcome->row_count;
    entry.is_select = outcome->is_select;
  } else {
    entry.error_msg = models::StatementErrorText(outcome.error());
  }
  // A failed history write is only logged; the query's outcome is still returned unchanged.
  if (auto recorded = recorder_->Record(std::move(entry)); !recorded)
    log::Warn("quorvel: failed to record query history", {{"error", recorded.error().message()}});
}

void QueryService::Register(bridge::Registry& registry) {
  registry.Bind("QueryService", "ExecuteQueryOn", this, &QueryService::ExecuteQueryOn);
  registry.Bind("QueryService", "ExecuteQuery", this, &QueryService::ExecuteQuery);
  registry.Bind("QueryService", "CancelQuery", this, &QueryService::CancelQuery);
  registry.Bind("QueryService", "CloseSession", this, &QueryService::CloseSession);
}

}  // namespace quorvel::services
