// Statements of one transaction sent as a pipeline, and the COMMIT whose outcome the caller must
// know. Both run on a borrowed connection that the caller has put inside a transaction block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "pg/pgconn.h"
#include "pg/pool.h"

namespace quorvel::pg {

// One statement with its parameters, each text or NULL, bound to $1, $2, ...
struct PipelineStatement {
  std::string sql;
  std::vector<std::optional<std::string>> params;
};

// A failure of RunPipeline: `index` is the statement that failed or was running when the
// connection failed or the deadline passed (the number of statements when that happened after
// the last one finished); `lost` tells that the connection was given up (marked broken).
struct PipelineFailure {
  std::size_t index = 0;
  Error error;
  bool lost = false;
};

// Sends every statement in libpq's pipeline mode, with one sync at the end, so the whole list
// costs about one round trip, and returns the number of rows each affected (from its
// completion tag), in order. The first statement the server refuses ends the list: its error is
// MapPgError's (a QueryError for a server error) and the server skips the statements after it.
// A lost connection gives libpq's message; the deadline "timeout expired" (kTimeout). When the
// list did not run to its sync, `conn` is marked broken (the pool drops it, and the server
// rolls its transaction back).
std::expected<std::vector<std::int64_t>, PipelineFailure> RunPipeline(
    PooledConn& conn, const std::vector<PipelineStatement>& statements, Deadline deadline);

// The one wording of a COMMIT whose answer never came.
inline constexpr char kOutcomeUnknownMessage[] = "commit outcome unknown — reload before saving again";

// Commits the open transaction of `conn`. A server error (or a transaction that had failed,
// which the server answers with ROLLBACK) is returned as such: nothing was committed. When the
// connection fails or the deadline passes after COMMIT went out and before its answer came,
// the commit may or may not have happened: kOutcomeUnknownMessage with code kOutcomeUnknown,
// and `conn` marked broken.
Status CommitTransaction(PooledConn& conn, Deadline deadline);

}  // namespace quorvel::pg
