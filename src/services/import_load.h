// The two ways ImportService loads records into a table inside the transaction it opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "csvimport/reader.h"
#include "pg/pool.h"
#include "services/import_service.h"

namespace quorvel::services::detail {

// What a load needs besides the connection: the reader positioned after any header, the
// quoted target table and columns, the mapping and the null token.
struct LoadPlan {
  csvimport::Reader* reader = nullptr;
  std::string encoding;             // for "line <n> is not valid <encoding>"
  std::string table;                // quoted schema.table
  std::string table_name;           // the table's own name, unquoted
  std::vector<std::string> columns; // quoted target columns, in mapping order
  std::vector<std::int64_t> indexes;
  std::string null_token;
};

// The value of one target column: nullptr (NULL) for an index outside the record or an unquoted
// field equal to the null token; else the field's text, valid while `record` is unchanged.
const std::string* RowValue(const csvimport::Record& record, std::int64_t index, const std::string& null_token);

// Why `record` cannot be loaded as it is, or "" when it can: "line <n> is not valid
// <encoding>" for bytes the encoding does not allow; "line <n> holds a NUL character, which a
// text value cannot store" (so no value is ever cut short at a NUL).
std::string RecordProblem(const csvimport::Record& record, const std::string& encoding);

// Streams every record through COPY ... FROM STDIN (CSV). On failure the copy is ended so the
// server keeps nothing; the caller rolls the transaction back.
Result<ImportResult> LoadAtomic(pg::PooledConn& conn, const LoadPlan& plan);

// Inserts the records in batches sent together in pipeline mode, each batch under a savepoint;
// a refused record is listed and the batch rolled back to its savepoint, and the records of the
// batch that the server took are inserted again without it, so every good record is written once.
Result<ImportResult> LoadContinue(pg::PooledConn& conn, const LoadPlan& plan);

}  // namespace quorvel::services::detail
