// The records of the schema catalogue, table structure and digests, with the JSON keys the
// page and the schema snapshots rely on: snake case in the listing records, camel case in the
// detail records. Integers are signed 64-bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace quorvel::schema {

// A list sent as JSON null when it is empty (the page treats null as an empty list).
template <typename T>
struct List {
  std::vector<T> items;
};
template <typename T>
void to_json(Json& j, const List<T>& list) {
  if (list.items.empty()) {
    j = nullptr;
  } else {
    j = list.items;
  }
}

struct Database {
  std::string name;
  std::string owner;
  bool is_template = false;
};

struct Schema {
  std::string name;
  std::string owner;
};

struct Table {
  std::string name;
  std::string schema;
  std::int64_t column_count = 0;
  std::int64_t estimated_rows = 0;  // never below 0
};

struct View {
  std::string name;
  std::string schema;
  std::string definition;  // pretty-printed body; empty when the server has none
  bool is_materialized = false;
};

struct Function {
  std::string name;
  std::string schema;
  std::string return_type;
  std::string signature;      // name(identity arguments)
  std::string identity_args;  // identifies the overload
  std::string kind;           // "function", "procedure", "aggregate" or "window"
};

struct Sequence {
  std::string name;
  std::string schema;
  std::string data_type;
};

struct TypeInfo {
  std::string name;
  std::string schema;
  std::string kind;  // "enum" or "composite"
};

struct ExtensionInfo {
  std::string name;
  std::string default_version;
  std::string installed_version;  // empty when not installed
  std::string comment;
};

struct SequenceDetail {
  std::string data_type;
  std::int64_t start = 0;
  std::int64_t increment = 0;
  std::int64_t min_value = 0;
  std::int64_t max_value = 0;
  std::int64_t cache = 1;
  bool cycle = false;
  std::string owned_by;  // schema.table.column, each part as quote_ident prints it; or empty
};

struct ColumnInfo {
  std::string name;
  std::string data_type;
  bool not_null = false;
  std::string default_expr;  // the default, or a generated column's expression; or empty
  std::string comment;
  bool is_pk = false;  // a key column of the primary key (not an INCLUDE column)
};

struct ConstraintInfo {
  std::string name;
  std::string type;  // "p", "u", "f", "c" or "x"
  std::string definition;
};

struct IndexInfo {
  std::string name;
  std::string definition;  // the full CREATE INDEX statement, without a semicolon
  bool is_unique = false;
};

struct ViewDef {
  std::string definition;
  bool is_materialized = false;
  List<std::string> grants{};  // GRANT statements to run again, the owner's own rights left out
};

struct CompletionColumn {
  std::string name;
  std::string data_type;
};

struct CompletionRelation {
  std::string schema;
  std::string name;
  std::string kind;                       // "table" or "view"
  std::vector<CompletionColumn> columns;  // never empty
};

struct CompletionFunction {
  std::string schema;
  std::string name;
};

struct CompletionMetadata {
  List<std::string> schemas;
  List<CompletionRelation> relations;
  List<CompletionFunction> functions;
};

struct SearchObject {
  std::string kind;  // schema, table, view, matview, sequence, column, function, type
  std::string schema;
  std::string name;
  std::string table;  // a column's table or view; the key is left out when empty
};

struct SearchIndex {
  List<SearchObject> objects;
};

void to_json(Json& j, const Database& r);
void to_json(Json& j, const Schema& r);
void to_json(Json& j, const Table& r);
void to_json(Json& j, const View& r);
void to_json(Json& j, const Function& r);
void to_json(Json& j, const Sequence& r);
void to_json(Json& j, const TypeInfo& r);
void to_json(Json& j, const ExtensionInfo& r);
void to_json(Json& j, const SequenceDetail& r);
void to_json(Json& j, const ColumnInfo& r);
void to_json(Json& j, const ConstraintInfo& r);
void to_json(Json& j, const IndexInfo& r);
void to_json(Json& j, const ViewDef& r);

// The two digests run to hundreds of thousands of records: they write their JSON text
// directly (the same text a document of the keys above would give), never through a document.
void WriteJson(std::string& out, const CompletionMetadata& r);
void WriteJson(std::string& out, const SearchIndex& r);

}  // namespace quorvel::schema
