/*
 * Reads the row changes the page sends into the change structs. Each reader first requires a JSON
 * object, then fills typed fields through the strict readers and keeps cell and identity values as
 * raw JSON for BindArg to convert later.
 */
#include "dml/change.h"

#include "core/json_fields.h"

namespace quorvel::dml {
namespace {

// A value key: any JSON value, absent meaning null.
Json ValueField(const Json& j, std::string_view key) {
  auto it = j.find(key);
  return it == j.end() ? Json(nullptr) : *it;
}

std::vector<Json> IdentityField(const Json& j) {
  auto it = j.find("identity");
  // An absent or null identity gives an empty list, which planning then refuses through
  // ValidIdentity.
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_array()) {
    // Thrown as Json::type_error, the same kind the strict readers throw for a wrongly typed key.
    throw Json::type_error::create(302, std::string("identity: must be an array, but is ") + it->type_name(), &*it);
  }
  return {it->begin(), it->end()};
}

}  // namespace

void from_json(const Json& j, CellChange& change) {
  RequireJsonObject(j, "change");
  ReadJsonField(j, "column", change.column);
  change.original = ValueField(j, "original");
  change.value = ValueField(j, "value");
}

void from_json(const Json& j, EditChange& change) {
  RequireJsonObject(j, "edit");
  change.identity = IdentityField(j);
  ReadJsonField(j, "identityColumns", change.identity_columns);
  ReadJsonField(j, "changes", change.changes);
}

void from_json(const Json& j, InsertCol& col) {
  RequireJsonObject(j, "insert column");
  ReadJsonField(j, "column", col.column);
  col.value = ValueField(j, "value");
}

void from_json(const Json& j, InsertChange& change) {
  RequireJsonObject(j, "insert");
  ReadJsonField(j, "columns", change.columns);
}

void from_json(const Json& j, DeleteChange& change) {
  RequireJsonObject(j, "delete");
  change.identity = IdentityField(j);
  ReadJsonField(j, "identityColumns", change.identity_columns);
}

void to_json(Json& j, const Statement& statement) {
  j = Json{{"kind", statement.kind}, {"preview", statement.preview}, {"expectedRows", statement.expected_rows}};
}

}  // namespace quorvel::dml
