// EditService: writes the row changes staged in the table data view. PreviewChanges shows the
// statements and warns about rows others changed since the page was loaded; ApplyChanges runs
// them all in one transaction, all or nothing, each statement required to affect exactly the
// one row it was planned for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "core/error.h"
#include "core/json.h"
#include "db/registry.h"
#include "dml/change.h"

namespace quorvel::services {

struct ApplyRequest {
  std::string conn_id;  // empty: the active connection
  std::string schema;
  std::string table;
  std::vector<dml::EditChange> edits;
  std::vector<dml::InsertChange> inserts;
  std::vector<dml::DeleteChange> deletes;
};
void from_json(const Json& j, ApplyRequest& request);

struct ChangeCounts {
  std::int64_t inserts = 0;
  std::int64_t updates = 0;
  std::int64_t deletes = 0;
};
void to_json(Json& j, const ChangeCounts& counts);

struct StatementPreview {
  std::string kind;
  std::string preview;
};
void to_json(Json& j, const StatementPreview& preview);

struct PreviewResult {
  std::vector<StatementPreview> statements;
  std::optional<std::vector<std::string>> warnings;  // null when none or not checked
  ChangeCounts counts;
};
void to_json(Json& j, const PreviewResult& result);

struct ApplyResult {
  std::int64_t applied = 0;
  ChangeCounts counts;
};
void to_json(Json& j, const ApplyResult& result);

// The refusal of writes on a connection in safe mode (code kReadOnly).
inline constexpr char kSafeModeRefusal[] = "connection is read-only (safe mode) — writes are disabled";

// The provider must outlive the service; every method is safe from any number of threads.
//
// Both operations validate first: "edit service not initialized" (no provider), "schema and
// table are required", "no staged changes", then plan (dml::BuildPlan's errors unchanged), then
// check the request against the table as it is now: "column <name> no longer exists in <table>
// — reload the table" for a changed or inserted column the table lacks, and "the row identity
// of <table> is now (<columns>), the staged rows use (<columns>) — reload the table" when an
// edit's or delete's identity columns differ from the table's identity (a dropped or renamed
// column never shifts a value onto another).
class EditService {
 public:
  explicit EditService(db::EditConnProvider* provider) : provider_(provider) {}

  // The planned statements in order (deletes, updates, inserts). Only reads: allowed in safe
  // mode. Within 30 seconds it reads each staged row again and warns, per changed cell whose
  // value differs from `original` as the server compares values of the column's type (so
  // 12.50 and 12.5 in a numeric column are the same): "Column "<name>" of row (<id>=<value>,
  // ...) changed since it was loaded."; per edited row that is gone: "Row (...) no longer
  // exists."; per deleted row that is gone: "Row (...) (staged for deletion) no longer
  // exists.". Queries of this check that fail give no warning; without a pool there are none.
  Result<PreviewResult> PreviewChanges(ApplyRequest request);

  // Runs the plan in one transaction (60-second deadline for the batch), the statements sent
  // together in pipeline mode. Errors, after which nothing is written: the safe-mode refusal
  // kSafeModeRefusal (code read_only, nothing planned or sent); the registry's; "begin
  // transaction: ..."; "apply failed on [<preview>]: <error>" (also for the connection lost or
  // the deadline passed while it ran); "refused: [<preview>] would affect <n> row(s), expected
  // 1 — the row may have been changed or removed by someone else"; "commit failed: ..." for a
  // commit the server refused. When the connection fails or the deadline passes after COMMIT
  // went out and before its answer, pg::kOutcomeUnknownMessage with code outcome_unknown: the
  // changes may or may not be written.
  Result<ApplyResult> ApplyChanges(ApplyRequest request);

  // Binds both operations under "EditService".
  void Register(bridge::Registry& registry);

 private:
  db::EditConnProvider* const provider_;
};

}  // namespace quorvel::services
