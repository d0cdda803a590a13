/*
 * Decodes the page's export requests, builds the table SELECT, and carries each export through
 * shared checks and a save dialog into Stream, which keeps exactly one statement, opens a
 * replacing file and feeds rows to a formatter. Table exports read rows through COPY in CopyRows;
 * query exports run a read-only transaction script through ExecuteQueryStream. inflight_ maps an
 * execution id to its run's cancel token under mu_, so CancelExport on another thread can stop
 * that run. The file is committed only after the run, every write and the formatter's End have
 * succeeded.
 */
#include "services/export_service.h"

#include <string_view>
#include <utility>

#include "core/json_fields.h"
#include "core/text.h"
#include "export/replacing_file.h"
#include "pg/cell_value.h"
#include "sql/sql_quote.h"
#include "sql/statement.h"

namespace quorvel::services {

namespace {

struct FileChoice {
  const char* extension;
  const char* display;
  const char* pattern;
};

// Any format not named here, such as "xml", gets the CSV choice; Export rejects a bad format
// through NewFormatter before the dialog opens, so this fallback only names files.
FileChoice ChoiceFor(std::string_view format) {
  if (format == "json") return {".json", "JSON", "*.json"};
  if (format == "markdown") return {".md", "Markdown", "*.md"};
  if (format == "insert") return {".sql", "SQL", "*.sql"};
  return {".csv", "CSV", "*.csv"};
}

}  // namespace

void from_json(const Json& j, FormatRequest& r) {
  RequireJsonObject(j, "format request");
  // Resetting first makes a field missing from `j` keep its default instead of a value left in
  // `r`.
  r = FormatRequest{};
  ReadJsonField(j, "format", r.format);
  ReadJsonField(j, "options", r.options);
  // An absent or null "columns" leaves the list empty; a non-array throws the same kind of type
  // error as any mismatched field, and each column reads only name and dataType.
  if (auto columns = j.find("columns"); columns != j.end() && !columns->is_null()) {
    if (!columns->is_array())
      throw Json::type_error::create(302, std::string("columns must be an array, but is ") + columns->type_name(), &*columns);
    for (const Json& column : *columns) {
      RequireJsonObject(column, "a column");
      models::QueryColumn read;
      ReadJsonField(column, "name", read.name);
      ReadJsonField(column, "dataType", read.data_type);
      r.columns.push_back(std::move(read));
    }
  }
  if (auto rows = j.find("rows"); rows != j.end() && !rows->is_null()) {
    if (!rows->is_array())
      throw Json::type_error::create(302, std::string("rows must be an array, but is ") + rows->type_name(), &*rows);
    // Rows are kept as JSON once they are known to be an array; their cells are interpreted by the
    // formatter.
    r.rows = *rows;
  }
}

void from_json(const Json& j, ExportRequest& r) {
  RequireJsonObject(j, "export request");
  r = ExportRequest{};
  ReadJsonField(j, "connId", r.conn_id);
  ReadJsonField(j, "sql", r.sql);
  ReadJsonField(j, "format", r.format);
  ReadJsonField(j, "options", r.options);
}

void from_json(const Json& j, ExportTableRequest& r) {
  RequireJsonObject(j, "table export request");
  r = ExportTableRequest{};
  ReadJsonField(j, "execId", r.exec_id);
  ReadJsonField(j, "connId", r.conn_id);
  ReadJsonField(j, "schema", r.schema);
  ReadJsonField(j, "table", r.table);
  ReadJsonField(j, "format", r.format);
  ReadJsonField(j, "options", r.options);
  ReadJsonField(j, "where", r.where);
  ReadJsonField(j, "limit", r.limit);
}

void to_json(Json& j, const ExportSummary& s) {
  j = Json{{"path", s.path}, {"rowCount", s.row_count}, {"cancelled", s.cancelled}};
}

std::string TableExportSql(const ExportTableRequest& request) {
  std::string sql = "SELECT * FROM " + sql::QuoteQualified(request.schema, request.table);
  // Example: where "  id > 5 " and limit 10 give SELECT * FROM "s"."t" WHERE id > 5, then a line
  // break and LIMIT 10; a blank where adds nothing.
  if (std::string_view where = TrimSpace(request.where); !where.empty()) {
    sql += " WHERE ";
    sql += where;
  }
  if (request.limit > 0) sql += "\nLIMIT " + std::to_string(request.limit);
  return sql;
}

Result<std::string> ExportService::FormatRows(FormatRequest request) {
  return exports::FormatAll(request.columns, request.rows, request.format, std::move(request.options));
}

Result<ExportSummary> ExportService::ExportQuery(ExportRequest request) {
  // No execution id, so this run is never registered for progress or CancelExport; csv and unknown
  // formats suggest export.csv.
  return Export("", request.conn_id, request.sql, request.format, request.options,
                std::string("export") + ChoiceFor(request.format).extension, RowSource::kScript);
}

Result<ExportSummary> ExportService::ExportTable(ExportTableRequest request) {
  // Repeating Export's first two checks here keeps the error order: provider, dialog, then schema
  // and table.
  if (provider_ == nullptr) return Fail("export executor not initialized");
  if (!save_dialog_) return Fail("save dialog not available");
  if (request.schema.empty() || request.table.empty()) return Fail("schema and table are required");
  return Export(request.exec_id, request.conn_id, TableExportSql(request), request.format, request.options,
                request.table + ChoiceFor(request.format).extension, RowSource::kCopy);
}

void ExportService::CancelExport(std::string exec_id) {
  // The token is copied out under the lock and cancelled after it is released; the shared_ptr
  // keeps it alive even if Stream erases the entry meanwhile.
  std::shared_ptr<CancelToken> token;
  {
    std::lock_guard lock(mu_);
    if (auto it = inflight_.find(exec_id); it != inflight_.end()) token = it->second;
  }
  if (token != nullptr) token->Cancel();
}

Result<ExportSummary> ExportService::Export(const std::string& exec_id, const std::string& conn_id,
                                            const std::string& sql, const std::string& format,
                                            const exports::Options& options, const std::string& suggested_name,
                                            RowSource source) {
  if (provider_ == nullptr) return Fail("export executor not initialized");
  if (!save_dialog_) return Fail("save dialog not available");
  // A formatter with a sink that discards text, built only to reject a bad format or options
  // before any dialog or connection lookup.
  if (auto checked = exports::NewFormatter([](std::string_view) -> Status { return {}; }, format, options); !checked)
    return Fail(checked.error());
  auto executor = conn_id.empty() ? provider_->ActiveExecutor() : provider_->ExecutorFor(conn_id);
  if (!executor) return Fail(executor.error());
  FileChoice choice = ChoiceFor(format);
  auto path = save_dialog_(suggested_name, {{choice.display, choice.pattern}});
  if (!path) return Fail(path.error());
  // An empty path means the user dismissed the dialog: cancelled, with no file touched.
  if (path->empty()) return ExportSummary{.cancelled = true};
  return Stream(**executor, *path, sql, exec_id, format, options, source);
}

Result<ExportSummary> ExportService::Stream(db::ActiveConnection& executor, const std::string& path,
                                            const std::string& sql, const std::string& exec_id,
                                            const std::string& format, const exports::Options& options,
                                            RowSource source) {
  std::vector<sql::StatementSpan> statements = sql::SplitStatements(sql);
  if (statements.size() != 1)
    return Fail(Error("export runs one statement, the text holds " + std::to_string(statements.size())));
  // The view points into `sql`, which the caller keeps alive for the whole run.
  std::string_view statement = std::string_view(sql).substr(statements[0].offset, statements[0].length);

  auto file = exports::ReplacingFile::Create(path);
  if (!file) return Fail(file.error());
  // Each source sets `types` before calling take, so the cell callback never indexes it before
  // rows arrive.
  std::span<const pg::Oid> types;  // of the result's columns, for the JSON form of their cells
  auto formatter = exports::NewFormatter(
      [&file](std::string_view text) { return (*file)->Write(text); }, format, options,
      [&types](std::string& out, std::size_t column, std::string_view text) {
        pg::AppendCellJson(out, types[column], text);
      });
  if (!formatter) return Fail(formatter.error());

  auto token = std::make_shared<CancelToken>();
  if (!exec_id.empty()) {
    std::lock_guard lock(mu_);
    // A later run under the same id replaces this entry; the erase below checks the token so the
    // earlier run cannot remove it.
    inflight_[exec_id] = token;
  }
  // Starts as success; after the first failed write, begin and take write nothing more and keep
  // that error.
  Status written;
  bool started = false;
  std::int64_t total = 0;
  std::int64_t pending = 0;  // rows since the last progress event
  // Folds pending into total even without an emitter, since total is the reported row count.
  // Example: 2000 written rows trigger an event with 2000; 500 more are added at the end, giving
  // 2500.
  auto progress = [&] {
    total += std::exchange(pending, 0);
    if (!exec_id.empty() && emit_) emit_("export:progress", CompactJson(Json{{"execId", exec_id}, {"rows", total}}));
  };
  auto begin = [&](const std::vector<models::QueryColumn>& columns) {
    started = true;
    if (written) written = (*formatter)->Begin(columns);
  };
  auto take = [&](exports::TextCells cells) {
    if (!written) return;
    written = (*formatter)->WriteTextRow(cells);
    if (written && ++pending == kExportChunkRows) progress();
  };
  Status ran;
  if (source == RowSource::kCopy) {
    auto rows = CopyRows(executor, statement, *token,
                         {.start =
                              [&](const pg::CopyColumns& copied) -> Status {
                                types = copied.types;
                                begin(copied.columns);
                                // Returning the write status lets the COPY read stop at the first
                                // failed write.
                                return written;
                              },
                          .row =
                              [&](pg::CellTexts cells) -> Status {
                                take(cells);
                                return written;
                              }});
    if (!rows) ran = Fail(rows.error());
  } else {
    // The line breaks keep a trailing -- comment of the statement from reaching the next one.
    std::string script = "BEGIN READ ONLY;\n";
    script += statement;
    // ROLLBACK ends the transaction, so nothing the statement does is kept, and READ ONLY makes
    // the server refuse writes.
    script += "\n;\nROLLBACK";
    pg::StreamSink sink{
        .start = [&](int /*index*/, const std::vector<models::QueryColumn>& columns) { begin(columns); },
        .chunk = nullptr,
        .row =
            [&](int /*index*/, pg::CellTexts cells, std::span<const pg::Oid> column_types) {
              types = column_types;
              take(cells);
              // A failed write ends the run: nothing more could reach the file.
              if (!written) token->Cancel();
            },
    };
    // The token lets both CancelExport and a failed write stop the stream.
    auto result = executor.ExecuteQueryStream({.cancel = token.get()}, script, {.chunk_size = kExportChunkRows}, sink);
    if (!result) ran = Fail(result.error());
  }
  // Counts the last partial chunk only when the run and all writes succeeded.
  if (ran && written && pending > 0) progress();
  if (!exec_id.empty()) {
    std::lock_guard lock(mu_);
    if (auto it = inflight_.find(exec_id); it != inflight_.end() && it->second == token) inflight_.erase(it);
  }
  // Order matters: a failed write also cancels the token, so its error is reported before the
  // cancellation check; a cancelled run reports cancelled even though its run failed.
  if (!written) return Fail(written.error());
  if (token->Cancelled()) return ExportSummary{.cancelled = true};
  if (!ran) return Fail(ran.error());
  // No column description ever arrived, as with an UPDATE without RETURNING.
  if (!started) return Fail("the statement returns no rows to export");
  if (auto ended = (*formatter)->End(); !ended) return Fail(ended.error());
  if (auto committed = (*file)->Commit(); !committed) return Fail(committed.error());
  return ExportSummary{.path = path, .row_count = total};
}

Result<std::int64_t> ExportService::CopyRows(db::ActiveConnection& executor, std::string_view query,
                                             const CancelToken& token, const pg::CopyOutSink& sink) {
  // COPY bypasses ExecuteQueryStream, so safe mode's statement check is applied here directly.
  if (auto allowed = executor.CheckStatement(query); !allowed) return Fail(allowed.error());
  std::shared_ptr<pg::Pool> pool = executor.Conn().Pool();
  if (pool == nullptr) return Fail(NotConnectedError());
  // No deadline, but the token can abort waiting for a free connection.
  auto conn = pool->Acquire(pg::kNoDeadline, &token);
  if (!conn) return Fail(conn.error());
  return pg::CopyOutQuery(*conn, {.cancel = &token}, query, sink);
}

void ExportService::Register(bridge::Registry& registry) {
  registry.Bind("ExportService", "FormatRows", this, &ExportService::FormatRows);
  registry.Bind("ExportService", "ExportQuery", this, &ExportService::ExportQuery);
  registry.Bind("ExportService", "ExportTable", this, &ExportService::ExportTable);
  registry.Bind("ExportService", "CancelExport", this, &ExportService::CancelExport);
}

}  // namespace quorvel::services
