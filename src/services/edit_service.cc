/*
 * Previews and applies staged row edits, inserts and deletes of one table. Both paths validate the
 * request and build a dml plan. Preview then reads the table where it can, refusing stale columns
 * or identities and adding concurrency warnings. Apply refuses read-only connections, runs BEGIN,
 * locks the table, checks the request again inside the transaction, runs the plan in one pipeline,
 * requires each statement to affect exactly its expected row count and commits; failures between
 * BEGIN and commit roll back first.
 */
#include "services/edit_service.h"

#include <chrono>

#include <fmt/format.h>

#include "core/json_fields.h"
#include "db/identity.h"
#include "dml/planner.h"
#include "dml/values.h"
#include "pg/pipeline.h"
#include "services/edit_checks.h"

namespace quorvel::services {
namespace {

// Each deadline is computed once per call and covers every step of it, not a single statement.
constexpr auto kPreviewDeadline = std::chrono::seconds(30);
constexpr auto kApplyDeadline = std::chrono::seconds(60);

// Checks shared by preview and apply, with no database access; the provider check comes first.
Status Validate(const db::EditConnProvider* provider, const ApplyRequest& request) {
  if (provider == nullptr) return Fail("edit service not initialized");
  if (request.schema.empty() || request.table.empty()) return Fail("schema and table are required");
  if (request.edits.empty() && request.inserts.empty() && request.deletes.empty()) return Fail("no staged changes");
  return {};
}

// Counts staged items per kind, not affected rows; edits are reported as updates.
ChangeCounts Counts(const ApplyRequest& request) {
  return {static_cast<std::int64_t>(request.inserts.size()), static_cast<std::int64_t>(request.edits.size()),
          static_cast<std::int64_t>(request.deletes.size())};
}

// The table's columns and identity as `conn` sees them now.
struct TableNow {
  std::vector<db::TableColumn> columns;
  models::RowIdentity identity;
};

Result<TableNow> ReadTable(pg::PooledConn& conn, pg::Deadline deadline, const ApplyRequest& request) {
  TableNow now;
  auto columns = db::FetchColumns(conn, deadline, request.schema, request.table);
  if (!columns) return WrapFail("read the table's columns", columns.error());
  now.columns = std::move(*columns);
  // Identity is read only when edits or deletes need it; an inserts-only request keeps a default
  // RowIdentity, which CheckRequest never compares against for inserts.
  if (!request.edits.empty() || !request.deletes.empty()) {
    auto identity = db::ResolveRowIdentity(conn, deadline, request.schema, request.table);
    if (!identity) return std::unexpected(identity.error());
    now.identity = std::move(*identity);
  }
  return now;
}

}  // namespace

void from_json(const Json& j, ApplyRequest& request) {
  // request is not reset, so keys absent from j leave those fields as they were.
  RequireJsonObject(j, "request");
  ReadJsonField(j, "connId", request.conn_id);
  ReadJsonField(j, "schema", request.schema);
  ReadJsonField(j, "table", request.table);
  ReadJsonField(j, "edits", request.edits);
  ReadJsonField(j, "inserts", request.inserts);
  ReadJsonField(j, "deletes", request.deletes);
}

void to_json(Json& j, const ChangeCounts& counts) {
  j = Json{{"inserts", counts.inserts}, {"updates", counts.updates}, {"deletes", counts.deletes}};
}

void to_json(Json& j, const StatementPreview& preview) {
  j = Json{{"kind", preview.kind}, {"preview", preview.preview}};
}

void to_json(Json& j, const PreviewResult& result) {
  // Warnings serialize as null, not an empty list, when unset.
  j = Json{{"statements", result.statements},
           {"warnings", result.warnings ? Json(*result.warnings) : Json(nullptr)},
           {"counts", result.counts}};
}

void to_json(Json& j, const ApplyResult& result) { j = Json{{"applied", result.applied}, {"counts", result.counts}}; }

Result<PreviewResult> EditService::PreviewChanges(ApplyRequest request) {
  if (auto valid = Validate(provider_, request); !valid) return std::unexpected(valid.error());
  auto plan = dml::BuildPlan(request.schema, request.table, request.edits, request.inserts, request.deletes);
  if (!plan) return std::unexpected(plan.error());
  PreviewResult out;
  out.counts = Counts(request);
  // Statements come from the plan alone, so the preview exists before any database is reached.
  for (const auto& st : *plan) out.statements.push_back({st.kind, st.preview});

  const pg::Deadline deadline = pg::DeadlineIn(kPreviewDeadline);
  auto pool = request.conn_id.empty() ? provider_->ActivePool() : provider_->PoolFor(request.conn_id);
  // A missing pool, connection or table read returns the preview without warnings instead of
  // failing.
  if (!pool) return out;
  auto conn = (*pool)->Acquire(deadline);
  if (!conn) return out;
  auto now = ReadTable(*conn, deadline, request);
  if (!now) return out;
  // A column or identity that no longer matches does fail the preview.
  if (auto checked = CheckRequest(request, now->columns, now->identity); !checked) {
    return std::unexpected(checked.error());
  }
  std::vector<std::string> warnings = ConcurrencyWarnings(*conn, deadline, request, now->columns);
  // warnings stays unset when empty, so its JSON is null.
  if (!warnings.empty()) out.warnings = std::move(warnings);
  return out;
}

Result<ApplyResult> EditService::ApplyChanges(ApplyRequest request) {
  if (auto valid = Validate(provider_, request); !valid) return std::unexpected(valid.error());
  // Safe mode refuses before the plan is built or any pool is used.
  if (db::IsReadOnly(*provider_, request.conn_id)) return Fail(Error(kSafeModeRefusal, Error::Code::kReadOnly));
  auto plan = dml::BuildPlan(request.schema, request.table, request.edits, request.inserts, request.deletes);
  if (!plan) return std::unexpected(plan.error());
  auto pool = request.conn_id.empty() ? provider_->ActivePool() : provider_->PoolFor(request.conn_id);
  if (!pool) return std::unexpected(pool.error());
  const pg::Deadline deadline = pg::DeadlineIn(kApplyDeadline);
  auto conn = (*pool)->Acquire(deadline);
  if (!conn) return std::unexpected(conn.error());

  // BEGIN runs on this one connection, so each later failure rolls back on it before returning.
  if (auto begun = conn->Exec("BEGIN", deadline); !begun) return WrapFail("begin transaction", begun.error());
  // Until the transaction ends no one can drop or rename a column under the staged changes.
  const std::string table = dml::Qualify(request.schema, request.table);
  Status ready = [&]() -> Status {
    if (auto locked = conn->Exec("LOCK TABLE " + table + " IN ROW EXCLUSIVE MODE", deadline); !locked) {
      return WrapFail("lock " + table, locked.error());
    }
    // Columns and identity are read again after the lock and inside the transaction, so the check
    // sees the table the plan will run against.
    auto now = ReadTable(*conn, deadline, request);
    if (!now) return std::unexpected(now.error());
    return CheckRequest(request, now->columns, now->identity);
  }();
  if (!ready) {
    conn->RollBack(deadline);
    return std::unexpected(ready.error());
  }

  std::vector<pg::PipelineStatement> statements;
  statements.reserve(plan->size());
  for (const auto& st : *plan) statements.push_back({st.sql, st.args});
  auto ran = pg::RunPipeline(*conn, statements, deadline);
  if (!ran) {
    conn->RollBack(deadline);
    const pg::PipelineFailure& failure = ran.error();
    // An index within the plan names the failing statement, so its preview goes into the message;
    // otherwise the error is generic.
    if (failure.index < plan->size()) {
      return std::unexpected(
          Error::Wrap(fmt::format("apply failed on [{}]", (*plan)[failure.index].preview), failure.error));
    }
    return WrapFail("apply failed", failure.error);
  }
  // ran holds one affected-row count per statement; any count other than expected_rows, e.g. an
  // UPDATE matching 0 rows where 1 was expected, rolls back the whole batch.
  for (std::size_t i = 0; i < ran->size(); ++i) {
    const auto& st = (*plan)[i];
    if ((*ran)[i] != st.expected_rows) {
      conn->RollBack(deadline);
      return Fail("refused: [{}] would affect {} row(s), expected {} — the row may have been changed or removed by "
                  "someone else",
                  st.preview, (*ran)[i], st.expected_rows);
    }
  }
  if (auto committed = pg::CommitTransaction(*conn, deadline); !committed) {
    // An unknown commit outcome is returned as it is, keeping its own code and message; other
    // commit errors get the "commit failed" prefix.
    if (committed.error().Is(Error::Code::kOutcomeUnknown)) return std::unexpected(committed.error());
    return WrapFail("commit failed", committed.error());
  }
  // applied is the number of plan statements; counts gives the staged items per kind.
  return ApplyResult{static_cast<std::int64_t>(plan->size()), Counts(request)};
}

void EditService::Register(bridge::Registry& registry) {
  registry.Bind("EditService", "PreviewChanges", this, &EditService::PreviewChanges);
  registry.Bind("EditService", "ApplyChanges", this, &EditService::ApplyChanges);
}

}  // namespace quorvel::services
