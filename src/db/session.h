// SessionTable: the server sessions of one open connection's query tabs. Each tab (execution
// id) runs on a server connection of its own, so what it sets — an open transaction, SET,
// search_path, role, temporary tables, prepared statements — stays with it and never reaches
// another tab or a service borrowing from the pool.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "models/query_result.h"
#include "pg/pool.h"
#include "pg/query.h"

namespace quorvel::db {

// A session with no run for this long while no transaction is open is closed; the tab's next
// run opens a new one.
inline constexpr std::chrono::minutes kSessionIdleLimit{60};

// Safe from any number of threads; one run at a time per execution id.
class SessionTable {
 public:
  explicit SessionTable(pg::Clock::duration idle_limit = kSessionIdleLimit) : idle_limit_(idle_limit) {}
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // Runs the script `sql` (RunScript) in the session of `exec_id`, opening one on `pool` first
  // when the tab has none (within the connect timeout). The result, and the payload of an
  // error, carry "transactionState": the session's state afterwards. Errors: RunScript's;
  // "a statement is already running in this tab"; "open session: <connect error>"; and when the
  // session was lost — the server ended it, its connection failed, or the connection was
  // closed or re-opened — "session lost: <why>; its transaction and settings are gone, the next
  // run opens a new session" (transaction state "idle"), after which the session is dropped.
  Result<models::QueryResult> Run(const std::shared_ptr<pg::Pool>& pool, const std::string& exec_id,
                                  const pg::QueryContext& context, std::string_view sql,
                                  const pg::StreamOptions& options, const pg::StreamSink* sink);

  // Closes the session of `exec_id` (the server rolls back its open transaction); an id without
  // one does nothing. A run under way keeps the session until it ends.
  void Close(const std::string& exec_id);
  // Closes every session.
  void CloseAll();

  // Sessions open now.
  std::size_t Size() const;

 private:
  struct Session {
    std::mutex run_mu;  // held for a whole run
    pg::PooledConn conn;    // empty until the first run opens it
    std::shared_ptr<pg::Pool> pool;
    pg::Clock::time_point last_used = pg::Clock::now();
  };

  // Takes out the sessions idle past the limit outside a transaction (`keep` stays), for the
  // caller to close after releasing the lock.
  std::vector<std::shared_ptr<Session>> CloseIdleLocked(std::string_view keep);

  const pg::Clock::duration idle_limit_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
};

}  // namespace quorvel::db
