/*
 * Implements the import dialog's requests: JSON conversion of the request and result types, the
 * file picker, a preview that parses a sample of the file, a catalog query for a table's columns,
 * and the import itself. ImportCsv validates the request into a detail::LoadPlan, refuses a
 * safe-mode connection, opens the file through OpenParser and skips the header, then takes a
 * pooled connection, sends BEGIN and hands the plan to LoadContinue or LoadAtomic, rolling back on
 * a load error and committing otherwise. The plan's reader is owned by the local Parser, so the
 * Parser must outlive the load call.
 */
#include "services/import_service.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "core/json_fields.h"
#include "csvimport/guess.h"
#include "csvimport/sample.h"
#include "dml/values.h"
#include "pg/pipeline.h"
#include "pg/rows.h"
#include "services/import_load.h"

namespace quorvel::services {
namespace {

// Preview cap: AnalyzeCsv returns at most this many data rows.
constexpr std::size_t kSampleRows = 50;
// Bytes read from the start of the file to judge its encoding; a file shorter than this is judged
// as a whole.
constexpr std::size_t kGuessBytes = 64 * 1024;
// One deadline covers both acquiring the connection and running the catalog query.
constexpr auto kColumnsDeadline = std::chrono::seconds(30);

// Lists a table's columns in attnum order; attnum > 0 drops system columns and attisdropped drops
// removed ones. $1 and $2 are compared to the raw schema and table names, so they are not quoted.
// The last column is true when the column has a default or is an identity column.
constexpr char kColumnsSql[] =
    "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull, "
    "(a.atthasdef OR a.attidentity::text <> '') "
    "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

// The canonical name of a charset, for messages.
std::string CharsetName(csvimport::Charset charset) {
  // The enum class switch has no default, so UTF-8 and any other value fall through to the "utf-8"
  // return.
  switch (charset) {
    case csvimport::Charset::kWindows1252: return "windows-1252";
    case csvimport::Charset::kLatin1: return "latin1";
    case csvimport::Charset::kUtf8: break;
  }
  return "utf-8";
}

// An open file with its reader.
struct Parser {
  std::unique_ptr<csvimport::FileSource> source;
  std::unique_ptr<csvimport::Reader> reader;
  csvimport::Charset charset = csvimport::Charset::kUtf8;
};

// Errors: the encoding's and the dialect's refusal; "open file: ...".
Result<Parser> OpenParser(const std::string& path, const ImportOptions& options) {
  // The encoding and then the dialect are checked before the file is opened, so a bad option is
  // reported even for a missing file.
  auto charset = csvimport::ParseCharset(options.encoding);
  if (!charset) return std::unexpected(charset.error());
  auto dialect = csvimport::MakeDialect(options.delimiter, options.quote);
  if (!dialect) return std::unexpected(dialect.error());
  auto source = csvimport::FileSource::Open(path);
  if (!source) return WrapFail("open file", source.error());
  // The reader is built only after the source sits in the Parser, so it refers to the object that
  // the Parser owns.
  Parser parser{std::move(*source), nullptr, *charset};
  parser.reader = std::make_unique<csvimport::Reader>(*parser.source, *charset, *dialect);
  return parser;
}

// What the first bytes of `path` say about `charset` (see CharsetMismatch); "" when unreadable.
std::string EncodingWarning(const std::string& path, csvimport::Charset charset) {
  // A second handle on the file, so the parser's read position is left untouched.
  auto source = csvimport::FileSource::Open(path);
  if (!source) return "";
  std::string head(kGuessBytes, '\0');
  std::size_t size = 0;
  // Read may return fewer bytes than asked, so it loops; a read error or a zero-byte read ends the
  // loop, and the warning is judged on what was read.
  while (size < head.size()) {
    auto got = (*source)->Read(head.data() + size, head.size() - size);
    if (!got || *got == 0) break;
    size += *got;
  }
  head.resize(size);
  // The flag tells CharsetMismatch whether it saw the whole file: a 10-byte file gives size 10,
  // true; a 1 MB file fills 65536 bytes, false.
  return csvimport::CharsetMismatch(head, size < kGuessBytes, charset);
}

}  // namespace

void from_json(const Json& j, ImportOptions& options) {
  RequireJsonObject(j, "options");
  ReadJsonField(j, "hasHeader", options.has_header);
  ReadJsonField(j, "delimiter", options.delimiter);
  ReadJsonField(j, "quote", options.quote);
  ReadJsonField(j, "nullToken", options.null_token);
  ReadJsonField(j, "encoding", options.encoding);
}

void from_json(const Json& j, AnalyzeRequest& request) {
  RequireJsonObject(j, "request");
  ReadJsonField(j, "path", request.path);
  ReadJsonField(j, "options", request.options);
}

void to_json(Json& j, const AnalyzeResult& result) {
  j = Json{{"headers", result.headers ? Json(*result.headers) : Json(nullptr)},
           {"rows", result.rows ? Json(*result.rows) : Json(nullptr)}};
  // The key is left out entirely when there is no warning, rather than sent as an empty string.
  if (!result.encoding_warning.empty()) j["encodingWarning"] = result.encoding_warning;
}

void to_json(Json& j, const ImportColumn& column) {
  j = Json{{"name", column.name}, {"dataType", column.data_type}, {"notNull", column.not_null},
           {"hasDefault", column.has_default}};
}

void from_json(const Json& j, ImportMapping& mapping) {
  RequireJsonObject(j, "mapping");
  ReadJsonField(j, "targetColumn", mapping.target_column);
  ReadJsonField(j, "csvIndex", mapping.csv_index);
}

void from_json(const Json& j, ImportRequest& request) {
  RequireJsonObject(j, "request");
  ReadJsonField(j, "connId", request.conn_id);
  ReadJsonField(j, "schema", request.schema);
  ReadJsonField(j, "table", request.table);
  ReadJsonField(j, "path", request.path);
  ReadJsonField(j, "options", request.options);
  ReadJsonField(j, "mapping", request.mapping);
  ReadJsonField(j, "continueOnError", request.continue_on_error);
}

void to_json(Json& j, const RowError& error) { j = Json{{"line", error.line}, {"message", error.message}}; }

void to_json(Json& j, const ImportResult& result) {
  j = Json{{"imported", result.imported},
           {"skipped", result.skipped},
           {"errors", result.errors.empty() ? Json(nullptr) : Json(result.errors)},
           {"mode", result.mode}};
}

Result<std::string> ImportService::PickCsvFile() {
  // An empty DialogFunc, as when the service is built with nullptr, cannot show a dialog.
  if (!open_file_) return Fail("file dialog not available");
  return open_file_("Import CSV", {{"CSV", "*.csv"}});
}

Result<AnalyzeResult> ImportService::AnalyzeCsv(AnalyzeRequest request) {
  if (request.path.empty()) return Fail("no file selected");
  auto parser = OpenParser(request.path, request.options);
  if (!parser) return std::unexpected(parser.error());
  auto sample = csvimport::ReadSample(*parser->reader, request.options.has_header, kSampleRows);
  if (!sample) return WrapFail("parse CSV", sample.error());
  AnalyzeResult result;
  // Computed even on the empty-file path below, so an empty file can still carry a warning.
  result.encoding_warning = EncodingWarning(request.path, parser->charset);
  // A file with no header and no rows keeps both optionals empty, which serialise as null.
  if (sample->headers.empty() && sample->rows.empty()) return result;
  result.headers = std::move(sample->headers);
  result.rows = std::move(sample->rows);
  return result;
}

Result<std::vector<ImportColumn>> ImportService::GetTableColumns(std::string schema, std::string table,
                                                                  std::string conn_id) {
  if (provider_ == nullptr) return Fail(Error("not connected", Error::Code::kNotConnected));
  // An empty id means the active connection's pool.
  auto pool = conn_id.empty() ? provider_->ActivePool() : provider_->PoolFor(conn_id);
  if (!pool) return std::unexpected(pool.error());
  const pg::Deadline deadline = pg::DeadlineIn(kColumnsDeadline);
  auto conn = (*pool)->Acquire(deadline);
  if (!conn) return std::unexpected(conn.error());
  auto result = conn->ExecParams(kColumnsSql, {schema, table}, deadline);
  if (!result) return std::unexpected(result.error());
  pg::Rows rows(std::move(*result));
  std::vector<ImportColumn> columns;
  // Boolean columns arrive as text, "t" or "f".
  for (int r = 0; r < rows.size(); ++r) {
    columns.push_back({std::string(rows.Text(r, 0)), std::string(rows.Text(r, 1)), rows.Text(r, 2) == "t",
                       rows.Text(r, 3) == "t"});
  }
  return columns;
}

Result<ImportResult> ImportService::ImportCsv(ImportRequest request) {
  if (provider_ == nullptr) return Fail(Error("not connected", Error::Code::kNotConnected));
  if (request.schema.empty() || request.table.empty() || request.path.empty()) {
    return Fail("schema, table and file are required");
  }
  if (request.mapping.empty()) return Fail("map at least one column");
  detail::LoadPlan plan;
  // The target table is quoted once here; mapping columns are quoted in mapping order, with
  // plan.indexes kept parallel to plan.columns.
  plan.table = dml::Qualify(request.schema, request.table);
  plan.table_name = request.table;
  plan.null_token = request.options.null_token;
  for (std::size_t i = 0; i < request.mapping.size(); ++i) {
    // Mapping entries are reported from 1, so the first entry is "mapping entry 1".
    if (request.mapping[i].target_column.empty()) return Fail("mapping entry {} has no target column", i + 1);
    plan.columns.push_back(dml::QuoteIdent(request.mapping[i].target_column));
    plan.indexes.push_back(request.mapping[i].csv_index);
  }
  // Checked before the file is opened, so a safe-mode connection is refused even when the file is
  // missing.
  if (db::IsReadOnly(*provider_, request.conn_id)) return Fail(Error(kImportSafeModeRefusal, Error::Code::kReadOnly));

  auto parser = OpenParser(request.path, request.options);
  if (!parser) return std::unexpected(parser.error());
  // Borrowed from parser, which lives until ImportCsv returns and so outlasts the load.
  plan.reader = parser->reader.get();
  plan.encoding = CharsetName(parser->charset);
  // The header record is read and discarded, so the loaders start at the first data record.
  if (request.options.has_header) {
    csvimport::Record header;
    if (auto read = plan.reader->Read(header); !read) return WrapFail("read header", read.error());
  }

  auto pool = request.conn_id.empty() ? provider_->ActivePool() : provider_->PoolFor(request.conn_id);
  if (!pool) return std::unexpected(pool.error());
  auto conn = (*pool)->Acquire(pg::kNoDeadline);
  if (!conn) return std::unexpected(conn.error());
  // The loaders run inside this explicit transaction; nothing is visible until the commit below.
  if (auto begun = conn->Exec("BEGIN", pg::kNoDeadline); !begun) return WrapFail("begin transaction", begun.error());

  auto loaded = request.continue_on_error ? detail::LoadContinue(*conn, plan) : detail::LoadAtomic(*conn, plan);
  if (!loaded) {
    // The rollback's own result is ignored; the caller gets the load error, and the rollback is
    // limited to five seconds.
    conn->RollBack(pg::DeadlineIn(std::chrono::seconds(5)));
    return std::unexpected(loaded.error());
  }
  if (auto committed = pg::CommitTransaction(*conn, pg::kNoDeadline); !committed) {
    // The commit was sent but its answer was lost, so the table may or may not hold the rows; this
    // is kept apart from a refused commit.
    if (committed.error().Is(Error::Code::kOutcomeUnknown)) {
      return Fail(Error("outcome unknown — the connection failed before the server confirmed the commit; check the "
                        "table before importing again",
                        Error::Code::kOutcomeUnknown));
    }
    return WrapFail("commit failed", committed.error());
  }
  return std::move(*loaded);
}

void ImportService::Register(bridge::Registry& registry) {
  registry.Bind("ImportService", "PickCsvFile", this, &ImportService::PickCsvFile);
  registry.Bind("ImportService", "AnalyzeCsv", this, &ImportService::AnalyzeCsv);
  registry.Bind("ImportService", "GetTableColumns", this, &ImportService::GetTableColumns);
  registry.Bind("ImportService", "ImportCsv", this, &ImportService::ImportCsv);
}

}  // namespace quorvel::services
