#include "schema/records.h"

namespace quorvel::schema {

void to_json(Json& j, const Database& r) {
  j = Json{{"name", r.name}, {"owner", r.owner}, {"is_template", r.is_template}};
}

void to_json(Json& j, const Schema& r) { j = Json{{"name", r.name}, {"owner", r.owner}}; }

void to_json(Json& j, const Table& r) {
  j = Json{{"name", r.name},
           {"schema", r.schema},
           {"column_count", r.column_count},
           {"estimated_rows", r.estimated_rows}};
}

void to_json(Json& j, const View& r) {
  j = Json{{"name", r.name},
           {"schema", r.schema},
           {"definition", r.definition},
           {"is_materialized", r.is_materialized}};
}

void to_json(Json& j, const Function& r) {
  j = Json{{"name", r.name},
           {"schema", r.schema},
           {"return_type", r.return_type},
           {"signature", r.signature},
           {"identity_args", r.identity_args}};
}

void to_json(Json& j, const Sequence& r) {
  j = Json{{"name", r.name}, {"schema", r.schema}, {"data_type", r.data_type}};
}

void to_json(Json& j, const TypeInfo& r) {
  j = Json{{"name", r.name}, {"schema", r.schema}, {"kind", r.kind}};
}

void to_json(Json& j, const ExtensionInfo& r) {
  j = Json{{"name", r.name},
           {"defaultVersion", r.default_version},
           {"installedVersion", r.installed_version},
           {"comment", r.comment}};
}

void to_json(Json& j, const SequenceDetail& r) {
  j = Json{{"dataType", r.data_type}, {"start", r.start},        {"increment", r.increment},
           {"minValue", r.min_value}, {"maxValue", r.max_value}, {"cycle", r.cycle},
           {"ownedBy", r.owned_by}};
}

void to_json(Json& j, const ColumnInfo& r) {
  j = Json{{"name", r.name},        {"dataType", r.data_type},
           {"notNull", r.not_null}, {"default", r.default_expr},
           {"comment", r.comment},  {"isPk", r.is_pk}};
}

void to_json(Json& j, const ConstraintInfo& r) {
  j = Json{{"name", r.name}, {"type", r.type}, {"definition", r.definition}};
}

void to_json(Json& j, const IndexInfo& r) {
  j = Json{{"name", r.name}, {"definition", r.definition}, {"isUnique", r.is_unique}};
}

void to_json(Json& j, const ViewDef& r) {
  j = Json{{"definition", r.definition}, {"isMaterialized", r.is_materialized}};
}

// The digest records come by the hundred thousand: they are built key by key, which costs
// less than an initializer list (that builds a [key, value] array per key first).

void to_json(Json& j, const CompletionColumn& r) {
  j = Json::object();
  j["name"] = r.name;
  j["data_type"] = r.data_type;
}

void to_json(Json& j, const CompletionRelation& r) {
  j = Json::object();
  j["schema"] = r.schema;
  j["name"] = r.name;
  j["kind"] = r.kind;
  j["columns"] = r.columns;
}

void to_json(Json& j, const CompletionFunction& r) {
  j = Json::object();
  j["schema"] = r.schema;
  j["name"] = r.name;
}

void to_json(Json& j, const CompletionMetadata& r) {
  j = Json{{"schemas", r.schemas}, {"relations", r.relations}, {"functions", r.functions}};
}

void to_json(Json& j, const SearchObject& r) {
  j = Json::object();
  j["kind"] = r.kind;
  j["schema"] = r.schema;
  j["name"] = r.name;
  if (!r.table.empty()) j["table"] = r.table;
}

void to_json(Json& j, const SearchIndex& r) { j = Json{{"objects", r.objects}}; }

}  // namespace quorvel::schema
