// ImportService: the "Import CSV" dialog's back end. It picks a file, previews its first
// records with the chosen parsing options, lists the target table's columns for the mapping
// and loads the file into a table in one transaction: "atomic" (one COPY stream, all or
// nothing) or "continue" (row by row under a savepoint each, refused rows listed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dialogs.h"
#include "bridge/registry.h"
#include "core/error.h"
#include "core/json.h"
#include "db/registry.h"

namespace quorvel::services {

struct ImportOptions {
  bool has_header = true;
  std::string delimiter = ",";
  std::string quote = "\"";
  std::string null_token;  // an unquoted field equal to it is NULL ("" by default)
  std::string encoding = "utf-8";
};
void from_json(const Json& j, ImportOptions& options);

struct AnalyzeRequest {
  std::string path;
  ImportOptions options;
};
void from_json(const Json& j, AnalyzeRequest& request);

struct AnalyzeResult {
  std::optional<std::vector<std::string>> headers;            // null for an empty file
  std::optional<std::vector<std::vector<std::string>>> rows;  // null for an empty file
  std::string encoding_warning;  // "encodingWarning"; omitted when the bytes fit the encoding
};
void to_json(Json& j, const AnalyzeResult& result);

struct ImportColumn {
  std::string name;
  std::string data_type;
  bool not_null = false;
  bool has_default = false;
};
void to_json(Json& j, const ImportColumn& column);

struct ImportMapping {
  std::string target_column;
  std::int64_t csv_index = 0;  // a negative index or one past the record's fields gives NULL
};
void from_json(const Json& j, ImportMapping& mapping);

struct ImportRequest {
  std::string conn_id;  // empty: the active connection
  std::string schema;
  std::string table;
  std::string path;
  ImportOptions options;
  std::vector<ImportMapping> mapping;
  bool continue_on_error = false;
};
void from_json(const Json& j, ImportRequest& request);

struct RowError {
  std::int64_t line = 0;  // the physical line the record starts on, from 1
  std::string message;
};
void to_json(Json& j, const RowError& error);

struct ImportResult {
  std::int64_t imported = 0;
  std::int64_t skipped = 0;
  std::vector<RowError> errors;  // null in JSON when none
  std::string mode;
};
void to_json(Json& j, const ImportResult& result);

// At most this many refused rows are listed; the rest are only counted.
inline constexpr std::size_t kMaxRowErrors = 1000;

// The provider (and the dialog function, when given) must outlive the service; every method is
// safe from any number of threads and runs on its caller's thread.
class ImportService {
 public:
  ImportService(db::EditConnProvider* provider, bridge::DialogFunc open_file)
      : provider_(provider), open_file_(std::move(open_file)) {}

  // The open-file dialog titled "Import CSV" with the filter "CSV" / "*.csv": the chosen path,
  // "" when cancelled. Errors: "file dialog not available"; the dialog's.
  Result<std::string> PickCsvFile();

  // The headers and up to 50 rows of the file as the options read it (the null token plays no
  // part), with a warning when the bytes do not look like the encoding. Errors: "no file
  // selected"; "open file: ..."; "unknown encoding ..."; the dialect's; "parse CSV: ...".
  Result<AnalyzeResult> AnalyzeCsv(AnalyzeRequest request);

  // The columns of schema.table on the connection `conn_id` names (the active one for an empty
  // id), in column order (30-second limit). The import dialog passes the connection it was
  // opened for, so a switch of the active connection meanwhile cannot change the table it maps.
  // Errors: "not connected" (code not_connected); the registry's; the server's.
  Result<std::vector<ImportColumn>> GetTableColumns(std::string schema, std::string table, std::string conn_id);

  // Loads the file into schema.table on the connection the request names (the active one for
  // an empty id) in one transaction. Values reach the server as text: NULL for a mapping index
  // outside the record and for an unquoted field equal to the null token, '' for "".
  // Errors, after which nothing is written: "not connected"; "schema, table and file are
  // required"; "map at least one column"; "mapping entry <n> has no target column"; the
  // safe-mode refusal (code read_only, before the file is opened); "unknown encoding ...";
  // "open file: ..."; "read header: ..."; the registry's; "begin transaction: ...";
  // "CSV parse error: ..." (an unterminated quote, a read error, and in "atomic" mode "line
  // <n> is not valid <encoding>"); "import failed and was rolled back at line <n>: <server
  // error> — enable "continue on error" to see which rows failed" ("at line <n>" only when
  // the server named the row); "commit failed: ..." for a refused commit; "outcome unknown —
  // ..." (code outcome_unknown) when the commit was sent and no answer came.
  // In "continue" mode a row the server refuses, or one with bytes not valid in the encoding,
  // is skipped and listed (the first kMaxRowErrors) with the line it starts on.
  Result<ImportResult> ImportCsv(ImportRequest request);

  // Binds PickCsvFile, AnalyzeCsv, GetTableColumns and ImportCsv under "ImportService".
  void Register(bridge::Registry& registry);

 private:
  db::EditConnProvider* const provider_;
  const bridge::DialogFunc open_file_;
};

// The refusal of an import on a connection in safe mode (code read_only).
inline constexpr char kImportSafeModeRefusal[] = "connection is read-only (safe mode) — import is disabled";

}  // namespace quorvel::services
