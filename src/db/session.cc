/*
 * Runs each query tab's script on a server connection kept for that tab, and reports the
 * transaction state the run leaves. Run finds or creates the tab's Session under the table lock,
 * taking out other tabs' long-idle sessions along the way. It then holds the session's run mutex
 * for the whole run: it checks that the kept connection is from the current pool and alive, or
 * opens one. A session found lost is dropped from the table, so the tab's next run starts fresh.
 */
#include "db/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace quorvel::db {
namespace {

// kActive, a command under way, counts as an open transaction; kIdle and kUnknown both report
// idle.
std::string TransactionState(const pg::PooledConn& conn) {
  switch (conn.Transaction()) {
    case pg::TransactionStatus::kInTransaction:
    case pg::TransactionStatus::kActive:
      return models::kTransactionOpen;
    case pg::TransactionStatus::kInError:
      return models::kTransactionFailed;
    case pg::TransactionStatus::kIdle:
    case pg::TransactionStatus::kUnknown:
      break;
  }
  return models::kTransactionIdle;
}

// Why a session's connection died: the server's last word ("terminating connection due to
// administrator command", as a notice or in libpq's message without its "FATAL:  "), else
// libpq's first line.
std::string DeathReason(std::vector<models::Notice> notices, const pg::PooledConn& conn) {
  // The last notice collected while probing the connection wins over libpq's error text.
  if (!notices.empty()) return notices.back().message;
  std::string text = conn.ErrorText();
  if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
  // Strips an all-upper-case severity tag: "FATAL:  terminating connection" becomes "terminating
  // connection", while "could not:  x" keeps its prefix.
  if (auto mark = text.find(":  "); mark != std::string::npos &&
      std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(mark),
                  [](unsigned char c) { return std::isupper(c); }))
    text.erase(0, mark + 3);
  return text.empty() ? "the server closed the connection" : text;
}

Error SessionLost(Error cause, std::string_view why) {
  Error lost = Error::WithCause(
      fmt::format("session lost: {}; its transaction and settings are gone, the next run opens "
                  "a new session",
                  why),
      std::move(cause));
  // A new session starts without a transaction, so the payload reports idle.
  return pg::WithPayload(std::move(lost), Json{{"transactionState", models::kTransactionIdle}});
}

}  // namespace

Result<models::QueryResult> SessionTable::Run(const std::shared_ptr<pg::Pool>& pool,
                                              const std::string& exec_id,
                                              const pg::QueryContext& context, std::string_view sql,
                                              const pg::StreamOptions& options,
                                              const pg::StreamSink* sink) {
  std::shared_ptr<Session> session;
  std::vector<std::shared_ptr<Session>> idle;  // closed after the lock is released
  {
    std::lock_guard lock(mu_);
    idle = CloseIdleLocked(exec_id);
    // Created under the lock, so concurrent runs of one tab share a single Session and meet at its
    // run mutex.
    std::shared_ptr<Session>& slot = sessions_[exec_id];
    if (slot == nullptr) slot = std::make_shared<Session>();
    session = slot;
  }
  std::unique_lock running(session->run_mu, std::try_to_lock);
  // A second run for the tab fails at once instead of waiting behind the first.
  if (!running.owns_lock()) return Fail("a statement is already running in this tab");

  auto drop = [&] {
    std::lock_guard lock(mu_);
    // Erases only if the slot still holds this session; a Close and a new run may have put another
    // there.
    if (auto it = sessions_.find(exec_id); it != sessions_.end() && it->second == session)
      sessions_.erase(it);
  };
  auto lost = [&](Error cause, std::string_view why) {
    drop();
    session->conn.MarkBroken();
    return Fail(SessionLost(std::move(cause), why));
  };

  if (session->conn) {
    // The registry re-opened the connection with a new pool, so this session's connection is from
    // the old one.
    if (session->pool != pool) {
      return lost(Error("connection re-opened"), "the connection was re-opened");
    }
    // Collects notices during the liveness probe, so a message the server sent while idle becomes
    // the reason.
    pg::NoticeCollector last_words(session->conn);
    if (!session->conn.IdleAlive()) {
      std::string why = DeathReason(last_words.Take(), session->conn);
      return lost(Error(why), why);
    }
  } else {
    auto conn = pool->OpenSession(pg::DeadlineIn(kConnectTimeout), context.cancel);
    if (!conn) {
      drop();
      if (context.cancel != nullptr && context.cancel->Cancelled()) return Fail(pg::QueryCancelledError());
      return WrapFail("open session", conn.error());
    }
    session->conn = std::move(*conn);
    session->pool = pool;
  }

  auto result = pg::RunScript(session->conn, context, sql, options, sink);
  session->last_used = pg::Clock::now();
  // Only a failure that left the connection broken or down loses the session; a plain SQL error
  // keeps it, reporting e.g. a failed transaction.
  if (!result && (session->conn.Broken() || !session->conn.LinkUp())) {
    std::string why = result.error().message();
    return lost(std::move(result.error()), why);
  }
  std::string state = TransactionState(session->conn);
  if (!result) return Fail(pg::WithPayload(std::move(result.error()), Json{{"transactionState", state}}));
  result->transaction_state = std::move(state);
  return result;
}

void SessionTable::Close(const std::string& exec_id) {
  std::shared_ptr<Session> closed;
  // Declared before the lock, so the removed session is released after the lock is let go.
  std::lock_guard lock(mu_);
  if (auto it = sessions_.find(exec_id); it != sessions_.end()) {
    closed = std::move(it->second);
    sessions_.erase(it);
  }
}

void SessionTable::CloseAll() {
  std::map<std::string, std::shared_ptr<Session>, std::less<>> closed;
  std::lock_guard lock(mu_);
  closed.swap(sessions_);
}

std::size_t SessionTable::Size() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

std::vector<std::shared_ptr<SessionTable::Session>> SessionTable::CloseIdleLocked(
    std::string_view keep) {
  std::vector<std::shared_ptr<Session>> closed;
  auto now = pg::Clock::now();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    bool idle = false;
    if (it->first != keep) {
      // A session whose run mutex is held is running and is skipped; the mutex is released again
      // at the end of this block.
      std::unique_lock running(it->second->run_mu, std::try_to_lock);
      idle = running.owns_lock() && it->second->conn &&
             now - it->second->last_used > idle_limit_ &&
             it->second->conn.Transaction() == pg::TransactionStatus::kIdle;
    }
    if (idle) {
      closed.push_back(std::move(it->second));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return closed;
}

}  // namespace quorvel::db
