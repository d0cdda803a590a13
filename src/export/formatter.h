// Streaming formatters: Begin (columns) once, then WriteRows (a batch of JSON rows) and
// WriteTextRow (one row of server texts) any number of times, End once. Begin, WriteRows and
// End hand everything formatted so far to the sink before they return; WriteTextRow collects
// its text and hands it over in pieces of about kTextPieceBytes. No rows are kept.
//
// Formats (exact names): "csv", "json", "markdown", "insert". Cells are as export/cell_text.h
// describes; a row shorter than the columns is completed with NULLs, extra cells are ignored.
//   csv       records end in CR LF; a field is quoted ("" inside) when quote-all is on or it holds
//             a character of the delimiter, a double quote, CR or LF, is empty text or is "\.";
//             NULL is always an empty bare field, so NULL and '' read back apart.
//   json      "[", one object per row on its own line indented by two spaces, "]" and LF; cells
//             as their JSON values.
//   markdown  a header row, a "| --- |" row, one row per line; "|" escaped as "\|", line breaks
//             become spaces.
//   insert    one INSERT INTO "<table>" ("<col>", ...) VALUES (...); per row.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "models/query_result.h"

namespace quorvel::exports {

inline constexpr char kDefaultTableName[] = "exported_table";
inline constexpr std::size_t kTextPieceBytes = 64 * 1024;

struct Options {
  std::string delimiter{};  // csv; "," when empty; may be longer than one character
  bool header = false;     // csv: a first record of column names
  bool quote_all = false;  // csv: every non-NULL field quoted
  std::string table_name{};  // insert; kDefaultTableName when empty
};

// The page's {delimiter, header, quoteAll, tableName}; absent keys keep the defaults.
void from_json(const Json& j, Options& o);

// Receives formatted text; an error stops the formatter's call and is returned from it.
using Sink = std::function<Status(std::string_view)>;

// One row as the server's text of each cell (what a string cell of a JSON row holds); nullopt
// is NULL. Valid during the call only.
using TextCells = std::span<const std::optional<std::string_view>>;

// Appends the JSON form of the server text `text` of a cell in column `column` to `out`.
using TextCellJson = std::function<void(std::string& out, std::size_t column, std::string_view text)>;

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual Status Begin(const std::vector<models::QueryColumn>& columns) = 0;
  // `rows` is a JSON array of rows, each an array of cells.
  virtual Status WriteRows(const Json& rows) = 0;
  // Formats the row exactly as WriteRows formats the JSON row of the same cells as strings
  // (nulls for nullopt), but for the JSON format, which writes a cell as the formatter's
  // TextCellJson gives it.
  virtual Status WriteTextRow(TextCells cells) = 0;
  virtual Status End() = 0;
};

// A formatter writing to `sink`, or "unknown export format "<format>"". `text_json` writes the
// cells of WriteTextRow in the JSON format; when empty they are JSON strings.
Result<std::unique_ptr<Formatter>> NewFormatter(Sink sink, std::string_view format, Options options,
                                                TextCellJson text_json = nullptr);

// The whole text of `rows` under `columns` in `format`.
Result<std::string> FormatAll(const std::vector<models::QueryColumn>& columns, const Json& rows,
                              std::string_view format, Options options);

}  // namespace quorvel::exports
