// DDLService: previews and runs the batches of schema-changing statements the page's object
// designers generate, each batch as one transaction, recorded in the query history with the
// source "designer".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "core/error.h"
#include "core/json.h"
#include "db/registry.h"
#include "history/entry.h"

namespace quorvel::services {

inline constexpr std::int64_t kDefaultLockTimeoutMs = 5000;
inline constexpr auto kDDLDeadline = std::chrono::seconds(60);
inline constexpr char kDesignerSource[] = "designer";

// The page's request: {connId, statements, lockTimeoutMs?}. Absent or null keys keep the
// defaults; a key of the wrong type is refused (a TypeError).
struct DDLRequest {
  std::string conn_id{};  // empty: the active connection
  std::vector<std::string> statements{};
  std::int64_t lock_timeout_ms = kDefaultLockTimeoutMs;  // 0: no limit
};
void from_json(const Json& j, DDLRequest& r);

struct DDLPreviewResult {
  std::string sql{};  // the statements joined by ";\n\n", with a final ";"
  std::vector<std::string> statements{};
  int count = 0;
};
void to_json(Json& j, const DDLPreviewResult& r);

struct DDLExecuteResult {
  int executed = 0;
  bool committed = false;
};
void to_json(Json& j, const DDLExecuteResult& r);

// Each item trimmed, one trailing ";" dropped and trimmed again; empty items left out. Nothing
// is split: an item holding several statements stays one item.
std::vector<std::string> CleanStatements(const std::vector<std::string>& statements);

// The provider and the recorder must outlive the service. Safe from any number of threads.
class DDLService {
 public:
  // `provider` null: Execute fails with "not connected to database". `recorder` null: nothing
  // is recorded.
  explicit DDLService(db::EditConnProvider* provider, history::HistoryRecorder* recorder = nullptr)
      : provider_(provider), recorder_(recorder) {}

  DDLService& WithHistory(history::HistoryRecorder* recorder);

  // The cleaned batch as it would run; touches no database. "no statements to preview" when
  // nothing is left after cleaning.
  Result<DDLPreviewResult> Preview(DDLRequest request);

  // Runs the cleaned batch in one transaction on the connection `connId` (empty: the active
  // one), within kDDLDeadline, each statement waiting for a lock at most lockTimeoutMs. Errors:
  //   "no statements to execute"; "lockTimeoutMs must be between 0 and 2147483647, not <n>";
  //   "connection is read-only (safe mode) — DDL is disabled" (read_only; nothing is sent);
  //   the registry's lookup errors unchanged; "begin transaction: <cause>";
  //   "statement <i> of <n> failed and the batch was rolled back: <server's text>" (the
  //   cause's code, e.g. timeout), or with "table is in use by another session (pid <pid>:
  //   <query>)" and code lock_timeout when the statement gave up waiting for a lock;
  //   "commit failed: <server's text>" (the database is unchanged);
  //   "commit outcome unknown — refresh before running again" (outcome_unknown) when COMMIT
  //   was sent and no answer came.
  // Every batch that began is recorded (failures with the error's text) except one that failed
  // to begin; a failing history write is only logged.
  Result<DDLExecuteResult> Execute(DDLRequest request);

  // Binds Preview and Execute under "DDLService".
  void Register(bridge::Registry& registry);

 private:
  db::EditConnProvider* const provider_;
  history::HistoryRecorder* recorder_;
};

}  // namespace quorvel::services
