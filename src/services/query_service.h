// QueryService: runs the SQL of an editor tab, streams a query's rows as events, cancels a
// running statement on request and records every run in the query history.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/events.h"
#include "bridge/registry.h"
#include "core/cancel.h"
#include "core/error.h"
#include "db/registry.h"
#include "history/entry.h"
#include "models/query_result.h"

namespace quorvel::services {

inline constexpr int kQueryChunkRows = 1000;
inline constexpr std::int64_t kQueryMaxRows = 100000;

// The provider and the recorder must outlive the service. Every method is safe from any number
// of threads; runs of different execution ids proceed in parallel.
class QueryService {
 public:
  // `provider` null: every run fails with "query executor not initialized". `emit` empty:
  // nothing is streamed. `recorder` null: nothing is recorded.
  explicit QueryService(db::ExecutorProvider* provider, bridge::Emitter emit = nullptr,
                        history::HistoryRecorder* recorder = nullptr)
      : provider_(provider), emit_(std::move(emit)), recorder_(recorder) {}

  QueryService& WithHistory(history::HistoryRecorder* recorder);

  // Runs the script `sql` on the open connection `conn_id` (empty: the active one). With a
  // non-empty `exec_id` (a query tab) it runs in that tab's own server session (opened on its
  // first run, see db::SessionTable), can be cancelled through CancelQuery, and — when an
  // emitter is set — every statement that returns rows streams: "query:start" {execId, index,
  // columns} per result set, "query:chunk" {execId, index, rows} for every chunk of up to
  // kQueryChunkRows rows (at most kQueryMaxRows per result set; truncated tells), and, when the
  // run succeeded, "query:end" {execId, rowCount, truncated, executionTimeMs, statementCount,
  // commandTag, transactionState, notices (when any), results (without rows)}, all before the
  // call returns; the result then has streamed true and no rows. Without an emitter the tab's
  // rows are collected. An empty `exec_id` runs on a pooled connection and collects every row.
  // Errors: "query executor not initialized"; the registry's lookup errors (not recorded); the
  // safe-mode refusal (code read_only); the session's and executor's errors (db/session.h,
  // pg/query.h; a server error carries its QueryError fields as payload). Every run that
  // reached the executor is recorded; a failing history write is only logged.
  Result<models::QueryResult> ExecuteQueryOn(std::string exec_id, std::string conn_id,
                                             std::string sql);

  // ExecuteQueryOn with no execution id on the active connection: never streamed.
  Result<models::QueryResult> ExecuteQuery(std::string sql);

  // Cancels the run registered under `exec_id`; an unknown id does nothing.
  void CancelQuery(std::string exec_id);

  // Closes the server session of the tab `exec_id` on the open connection `conn_id` (empty: the
  // active one); its open transaction is rolled back by the server. Does nothing when there is
  // no such connection or session.
  void CloseSession(std::string exec_id, std::string conn_id);

  // Binds ExecuteQueryOn, ExecuteQuery, CancelQuery and CloseSession under "QueryService".
  void Register(bridge::Registry& registry);

 private:
  Result<models::QueryResult> Run(db::ActiveConnection& executor, const pg::QueryContext& context,
                                  const std::string& exec_id, const std::string& sql);
  void Record(const std::string& sql, const std::string& conn_id, std::int64_t started_at_ms,
              std::chrono::steady_clock::time_point started,
              const Result<models::QueryResult>& outcome);

  db::ExecutorProvider* const provider_;
  const bridge::Emitter emit_;
  history::HistoryRecorder* recorder_;

  std::mutex mu_;  // guards inflight_ only
  std::map<std::string, std::shared_ptr<CancelToken>> inflight_;
};

}  // namespace quorvel::services
