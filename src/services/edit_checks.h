// The checks of EditService that read the table: the staged request against the table's
// columns and identity, and the concurrency warnings of a preview.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "db/identity.h"
#include "models/query_result.h"
#include "pg/pool.h"
#include "services/edit_service.h"

namespace quorvel::services {

// Refuses a request that names a column `columns` lacks, or whose edits or deletes use other
// identity columns than `identity` (the messages of EditService). Pure.
Status CheckRequest(const ApplyRequest& request, const std::vector<db::TableColumn>& columns,
                    const models::RowIdentity& identity);

// The warnings of PreviewChanges, in order: edits (each cell in order), then deletes.
std::vector<std::string> ConcurrencyWarnings(pg::PooledConn& conn, pg::Deadline deadline, const ApplyRequest& request,
                                             const std::vector<db::TableColumn>& columns);

}  // namespace quorvel::services
