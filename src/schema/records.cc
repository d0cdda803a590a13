/*
 * Turns the schema records into JSON. The listing and detail records go through to_json into a
 * Json document, each with a fixed set of keys. The two digests are written straight into a string
 * by WriteJson, with keys in alphabetical order inside each object. Key places the commas between
 * keys, WriteList prints an empty top-level list as null the way List's to_json does, and
 * AppendJsonString quotes every string value.
 */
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
           {"identity_args", r.identity_args},
           {"kind", r.kind}};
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
  // ownedBy is written even when it is empty, so the page always receives the key.
  j = Json{{"dataType", r.data_type}, {"start", r.start},        {"increment", r.increment},
           {"minValue", r.min_value}, {"maxValue", r.max_value}, {"cache", r.cache},
           {"cycle", r.cycle},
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
  // grants goes through List's to_json, so a view with no grants sends null rather than an empty
  // array.
  j = Json{
      {"definition", r.definition}, {"isMaterialized", r.is_materialized}, {"grants", r.grants}};
}

namespace {

// `"key":` after a comma unless it is the object's first key.
void Key(std::string& out, std::string_view key, bool first = false) {
  // Only the object's first key may pass first=true; passing it for a later key drops the comma
  // and gives text like {"a":1"b":2}.
  if (!first) out += ',';
  AppendJsonString(out, key);
  out += ':';
}

// The list as a JSON array, or null when it is empty.
template <typename T, typename Write>
void WriteList(std::string& out, const std::vector<T>& items, Write write) {
  // An empty list becomes null so that the direct text matches what a document would give; for
  // example, a database with no functions yields "functions":null.
  if (items.empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    write(items[i]);
  }
  out += ']';
}

}  // namespace

void WriteJson(std::string& out, const CompletionMetadata& r) {
  out += '{';
  Key(out, "functions", true);
  // The lambdas capture out by reference and append to the same string WriteList is filling, so
  // each item lands between the commas WriteList places.
  WriteList(out, r.functions.items, [&](const CompletionFunction& function) {
    out += '{';
    Key(out, "name", true);
    AppendJsonString(out, function.name);
    Key(out, "schema");
    AppendJsonString(out, function.schema);
    out += '}';
  });
  Key(out, "relations");
  WriteList(out, r.relations.items, [&](const CompletionRelation& relation) {
    out += '{';
    Key(out, "columns", true);
    // A relation's columns are a plain vector, not a List, so they are always written as an array
    // and never as null.
    out += '[';
    for (std::size_t i = 0; i < relation.columns.size(); ++i) {
      if (i > 0) out += ',';
      out += '{';
      Key(out, "data_type", true);
      AppendJsonString(out, relation.columns[i].data_type);
      Key(out, "name");
      AppendJsonString(out, relation.columns[i].name);
      out += '}';
    }
    out += ']';
    Key(out, "kind");
    AppendJsonString(out, relation.kind);
    Key(out, "name");
    AppendJsonString(out, relation.name);
    Key(out, "schema");
    AppendJsonString(out, relation.schema);
    out += '}';
  });
  Key(out, "schemas");
  WriteList(out, r.schemas.items, [&](const std::string& name) { AppendJsonString(out, name); });
  out += '}';
}

void WriteJson(std::string& out, const SearchIndex& r) {
  out += '{';
  Key(out, "objects", true);
  WriteList(out, r.objects.items, [&](const SearchObject& object) {
    out += '{';
    Key(out, "kind", true);
    AppendJsonString(out, object.kind);
    Key(out, "name");
    AppendJsonString(out, object.name);
    Key(out, "schema");
    AppendJsonString(out, object.schema);
    // table is left out rather than written empty; for example, column id of public.users gives
    // {"kind":"column","name":"id","schema":"public","table":"users"}.
    if (!object.table.empty()) {
      Key(out, "table");
      AppendJsonString(out, object.table);
    }
    out += '}';
  });
  out += '}';
}

}  // namespace quorvel::schema
