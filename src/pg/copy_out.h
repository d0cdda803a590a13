// Reading the rows of one query through COPY (<query>) TO STDOUT on a borrowed connection:
// each row arrives as one line of COPY's text format, with no result object per row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "models/query_result.h"
#include "pg/cell_value.h"
#include "pg/pool.h"
#include "pg/query.h"

namespace quorvel::pg {

// A query's columns as its row description gives them, and their types' ids.
struct CopyColumns {
  std::vector<models::QueryColumn> columns;
  std::vector<Oid> types;
};

// Both run on the calling thread (`start` may be empty, `row` may not); an error from either
// ends the run and is returned.
struct CopyOutSink {
  // Once, before any row; `columns` stays valid until the run returns.
  std::function<Status(const CopyColumns& columns)> start;
  std::function<Status(CellTexts cells)> row;
};

// Splits one line of COPY's text format (its line break already removed) into its cells in
// place: \N alone is NULL; \b \f \n \r \t \v \\, \ and one to three octal digits, \x and one or
// two hex digits stand for their byte, and a backslash before any other character for that
// character. `cells` is refilled; its views point into `line`.
void ParseCopyLine(std::span<char> line, std::vector<std::optional<std::string_view>>& cells);

// Runs the query `query` inside BEGIN READ ONLY ... ROLLBACK: prepares it first as the unnamed
// statement — the server refuses any text that is not exactly one statement, and nothing of it
// runs before it is accepted —, gives its description to `start`, then streams its rows through
// COPY (<query>\n) TO STDOUT (the line break ends a trailing -- comment) to `row`. Returns the
// number of rows. The transaction is rolled back whatever happens (or the connection marked
// broken when that fails). Errors: MapPgError's (a QueryError for the server's, with the
// position in `query`; "query cancelled" when the context's token was cancelled), libpq's for
// a lost connection, "timeout expired" at the context's deadline, the sink's. A statement cut
// short is cancelled on the server, and its connection marked broken when it does not end
// within a few seconds.
Result<std::int64_t> CopyOutQuery(PooledConn& conn, const QueryContext& context, std::string_view query,
                                  const CopyOutSink& sink);

}  // namespace quorvel::pg
