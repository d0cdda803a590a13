// Feeding COPY ... FROM STDIN on a borrowed connection with data the caller writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "pg/pool.h"

namespace quorvel::pg {

// How a copy failed: `row` is the data row (from 1) the server named in its error context,
// 0 when it named none.
struct CopyFailure {
  Error error;
  std::int64_t row = 0;
};

// One COPY FROM STDIN in progress. Data is buffered and sent in chunks of about 256 KiB. The
// connection must stay borrowed until End or Abort returns; after a failure the caller rolls
// back (or discards the connection, which `conn` is then marked for).
class CopyIn {
 public:
  // Sends `sql`, a COPY ... FROM STDIN statement into the table named `relation` (its name as
  // the catalogue holds it, which the server's error context repeats), and waits until the
  // server takes data. Errors: MapPgError's (a QueryError for a server error), libpq's for a
  // lost connection.
  static Result<CopyIn> Start(PooledConn& conn, std::string_view sql, std::string relation);

  // Queues `data` for the server. Errors: libpq's when the connection failed (it is then marked
  // broken); a server error shows only at End.
  Status Put(std::string_view data);

  // Ends the data and returns the number of rows the server copied. Errors: the server's (with
  // the row its context names), libpq's for a lost connection.
  std::expected<std::int64_t, CopyFailure> End();

  // Ends the copy as failed with `reason`, so the server stores nothing; its answer is read
  // and dropped (the connection is marked broken when that fails).
  void Abort(std::string_view reason);

 private:
  CopyIn(PooledConn& conn, std::string relation) : conn_(&conn), relation_(std::move(relation)) {}
  Status Send();
  PooledConn* conn_;
  std::string relation_;
  std::string pending_;
};

}  // namespace quorvel::pg
