// ExportService: formats grid rows for the clipboard, and writes the whole result of a query or
// of a table to a file the user picks, streaming from the server through a formatter
// (export/formatter.h) into a file that replaces the chosen one only when complete.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/dialogs.h"
#include "bridge/events.h"
#include "bridge/registry.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/json.h"
#include "db/registry.h"
#include "export/formatter.h"
#include "models/query_result.h"
#include "pg/copy_out.h"

namespace quorvel::services {

inline constexpr int kExportChunkRows = 2000;
inline constexpr char kExportDialogTitle[] = "Export results";

// {format, columns: [{name, dataType}], rows: [[cell, ...], ...], options}
struct FormatRequest {
  std::string format{};
  std::vector<models::QueryColumn> columns{};
  Json rows = Json::array();
  exports::Options options{};
};
void from_json(const Json& j, FormatRequest& r);

// {connId, sql, format, options}
struct ExportRequest {
  std::string conn_id{};  // empty: the active connection
  std::string sql{};
  std::string format{};
  exports::Options options{};
};
void from_json(const Json& j, ExportRequest& r);

// {execId, connId, schema, table, format, options, where, limit}
struct ExportTableRequest {
  std::string exec_id{};  // names the run for progress events and CancelExport; may be empty
  std::string conn_id{};
  std::string schema{};
  std::string table{};
  std::string format{};
  exports::Options options{};
  std::string where{};    // the user's own condition, inserted as typed; may be empty
  std::int64_t limit = 0;  // 0 or less: every row
};
void from_json(const Json& j, ExportTableRequest& r);

// {path, rowCount, cancelled}: path is empty when cancelled.
struct ExportSummary {
  std::string path{};
  std::int64_t row_count = 0;
  bool cancelled = false;
};
void to_json(Json& j, const ExportSummary& s);

// The SELECT an ExportTable request runs: SELECT * FROM "schema"."table", the trimmed where
// text after " WHERE " when not blank, and "\nLIMIT <n>" when the limit is above 0 (on a line of
// its own, so a trailing -- comment in the where text cannot hide it).
std::string TableExportSql(const ExportTableRequest& request);

// The provider must outlive the service. Every method is safe from any number of threads.
class ExportService {
 public:
  // `provider` null: exports fail with "export executor not initialized"; `save_dialog` empty:
  // "save dialog not available". `emit` empty: no progress events.
  ExportService(db::ExecutorProvider* provider, bridge::DialogFunc save_dialog, bridge::Emitter emit = nullptr)
      : provider_(provider), save_dialog_(std::move(save_dialog)), emit_(std::move(emit)) {}

  // The rows as the page sent them, formatted whole. Errors: "unknown export format "<f>"".
  Result<std::string> FormatRows(FormatRequest request);

  // Asks for a file (suggesting export.<ext>) and writes the result of the one statement `sql`
  // to it. Not cancellable, no progress events. See Export for the run and its errors.
  Result<ExportSummary> ExportQuery(ExportRequest request);

  // Asks for a file (suggesting <table>.<ext>) and writes TableExportSql to it, read through
  // COPY once the server has accepted it as one query (pg/copy_out.h); with an execution id,
  // "export:progress" {execId, rows} follows every kExportChunkRows rows and the rest, and
  // CancelExport stops it. Errors: "schema and table are required", then as ExportQuery (a
  // condition that is not SQL of one query: the server's error).
  Result<ExportSummary> ExportTable(ExportTableRequest request);

  // Stops the table export running under `exec_id`; an unknown id does nothing.
  void CancelExport(std::string exec_id);

  // Binds FormatRows, ExportQuery, ExportTable and CancelExport under "ExportService".
  void Register(bridge::Registry& registry);

 private:
  // Where the rows of an export come from: the script's row stream (any one statement that
  // returns rows: SELECT, SHOW, EXPLAIN, ... RETURNING), or COPY of one query (pg/copy_out.h).
  enum class RowSource { kScript, kCopy };

  // The checks and the dialog both exports share, then Stream. Errors in order: "export executor
  // not initialized", "save dialog not available", the format's error (before any dialog), the
  // registry's lookup errors, the dialog's error. A cancelled dialog gives cancelled true.
  Result<ExportSummary> Export(const std::string& exec_id, const std::string& conn_id, const std::string& sql,
                               const std::string& format, const exports::Options& options,
                               const std::string& suggested_name, RowSource source);
  // Runs `sql` (exactly one statement, else "export runs one statement, the text holds <n>")
  // inside BEGIN READ ONLY ... ROLLBACK and writes its rows to a file replacing `path`. A
  // statement without rows fails with "the statement returns no rows to export" (the script
  // source); server, write and rename errors are returned; every failure and a cancellation
  // leave `path` as it was.
  Result<ExportSummary> Stream(db::ActiveConnection& executor, const std::string& path, const std::string& sql,
                               const std::string& exec_id, const std::string& format,
                               const exports::Options& options, RowSource source);
  // Safe mode's guard, then pg::CopyOutQuery of `query` on a connection of the executor's pool.
  static Result<std::int64_t> CopyRows(db::ActiveConnection& executor, std::string_view query,
                                       const CancelToken& token, const pg::CopyOutSink& sink);

  db::ExecutorProvider* const provider_;
  const bridge::DialogFunc save_dialog_;
  const bridge::Emitter emit_;

  std::mutex mu_;  // guards inflight_ only
  std::map<std::string, std::shared_ptr<CancelToken>> inflight_;
};

}  // namespace quorvel::services
