/*
 * Converts SavedQuery to and from JSON. to_json writes id, name, sql and both times every time,
 * but folder, tags and description only when they are non-empty; it is instantiated for both Json
 * and OrderedJson. from_json rejects non-objects and reads each field with ReadJsonField.
 */
#include "savedquery/saved_query.h"

#include "core/json_fields.h"

namespace quorvel::savedquery {

template <typename BasicJson>
void to_json(BasicJson& j, const SavedQuery& q) {
  // With OrderedJson the keys come out in the order they are assigned below, which is the order
  // seen in the saved file.
  j = BasicJson::object();
  j["id"] = q.id;
  j["name"] = q.name;
  j["sql"] = q.sql;
  if (!q.folder.empty()) j["folder"] = q.folder;
  if (!q.tags.empty()) j["tags"] = q.tags;
  if (!q.description.empty()) j["description"] = q.description;
  j["created_at_ms"] = q.created_at_ms;
  j["updated_at_ms"] = q.updated_at_ms;
}

template void to_json(Json&, const SavedQuery&);
template void to_json(OrderedJson&, const SavedQuery&);

void from_json(const Json& j, SavedQuery& q) {
  RequireJsonObject(j, "saved query");
  // Resetting first means any field ReadJsonField leaves unset keeps its default rather than a
  // value from an earlier use of `q`.
  q = SavedQuery{};
  ReadJsonField(j, "id", q.id);
  ReadJsonField(j, "name", q.name);
  ReadJsonField(j, "sql", q.sql);
  ReadJsonField(j, "folder", q.folder);
  ReadJsonField(j, "tags", q.tags);
  ReadJsonField(j, "description", q.description);
  ReadJsonField(j, "created_at_ms", q.created_at_ms);
  ReadJsonField(j, "updated_at_ms", q.updated_at_ms);
}

}  // namespace quorvel::savedquery
