/*
 * Converts a history Entry to and from JSON. to_json writes the fields in a fixed order and leaves
 * out conn_id, error_msg and source when they are empty. from_json rebuilds an Entry from scratch,
 * one field at a time.
 */
#include "history/entry.h"

#include "core/json_fields.h"

namespace quorvel::history {

template <typename BasicJson>
void to_json(BasicJson& j, const Entry& e) {
  // Starting from an empty object makes the insertion order below the key order when BasicJson
  // keeps order, as OrderedJson does for the history file.
  j = BasicJson::object();
  j["id"] = e.id;
  j["sql"] = e.sql;
  if (!e.conn_id.empty()) j["conn_id"] = e.conn_id;
  j["started_at_ms"] = e.started_at_ms;
  j["duration_ms"] = e.duration_ms;
  j["success"] = e.success;
  if (!e.error_msg.empty()) j["error_msg"] = e.error_msg;
  j["row_count"] = e.row_count;
  j["is_select"] = e.is_select;
  if (!e.source.empty()) j["source"] = e.source;
}

// The template is defined only in this file, so each JSON type that callers use needs an explicit
// instantiation here to link.
template void to_json(Json&, const Entry&);
template void to_json(OrderedJson&, const Entry&);

void from_json(const Json& j, Entry& e) {
  RequireJsonObject(j, "history entry");
  // Resetting first means any field that ReadJsonField does not set keeps Entry's default, not a
  // value left in `e` from before.
  e = Entry{};
  ReadJsonField(j, "id", e.id);
  ReadJsonField(j, "sql", e.sql);
  ReadJsonField(j, "conn_id", e.conn_id);
  ReadJsonField(j, "started_at_ms", e.started_at_ms);
  ReadJsonField(j, "duration_ms", e.duration_ms);
  ReadJsonField(j, "success", e.success);
  ReadJsonField(j, "error_msg", e.error_msg);
  ReadJsonField(j, "row_count", e.row_count);
  ReadJsonField(j, "is_select", e.is_select);
  ReadJsonField(j, "source", e.source);
}

}  // namespace quorvel::history
