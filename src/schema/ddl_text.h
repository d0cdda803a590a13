// The creation DDL of tables, views, functions and sequences as text, built from records of
// what the catalogue holds. Pure text: nothing here reads a database, so every layout is
// tested as exact text without a server. Names are quoted as the server's quote_ident would;
// types, expressions and definitions are written as the server printed them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::schema {

// A sequence's settings; `schema` and `name` are empty for the sequence of an identity column.
struct SequenceDef {
  std::string schema{};
  std::string name{};
  std::string data_type{};
  std::int64_t start = 0, increment = 0, min_value = 0, max_value = 0, cache = 0;
  bool cycle = false;
};

struct ColumnDef {
  std::string name{};
  std::string data_type{};
  bool not_null = false;
  std::optional<std::string> default_expr{};
  std::string identity_kind{};  // "a" always, "d" by default; empty: not an identity column
  bool generated = false;     // a stored generated column (its expression is default_expr)
  std::string collation{};      // quoted schema.name where it differs from the type's; or empty
  SequenceDef identity{};       // for an identity column
};

struct ConstraintDef {
  std::string name{};
  std::string type{};
  std::string definition{};
  bool local = true;  // declared on this table, not taken from a parent
};

struct IndexDef {
  std::string name{};
  std::string definition{};
  bool is_unique = false;
  bool attached = false;  // part of a partitioned index of the parent table
};

// The table's own row: where it stands among partitions, and whether it is logged.
struct PartitionInfo {
  bool is_partition = false;
  std::string partition_key{};
  bool unlogged = false;
  std::string bound{};
  std::string parent_schema{};
  std::string parent_name{};
};

// A sequence that belongs to a column of the table (a serial column, OWNED BY).
struct OwnedSequence {
  SequenceDef sequence{};
  std::string column{};
};

// Everything a table's DDL is made of.
struct TableStructure {
  std::string schema{};
  std::string name{};
  std::vector<ColumnDef> columns{};
  std::vector<ConstraintDef> constraints{};
  std::vector<IndexDef> indexes{};
  PartitionInfo partition{};
  std::vector<ColumnDef> parent_columns{};  // a partition's parent's columns
  std::vector<OwnedSequence> owned_sequences{};
};

// The table's DDL: a plain table as its owned sequences' CREATE SEQUENCE, CREATE TABLE with its
// columns and constraints (and PARTITION BY), the ALTER SEQUENCE ... OWNED BY lines, then its
// indexes; a partition as CREATE TABLE ... PARTITION OF its parent with what it declares itself
// and its bound, leaving out the indexes the parent's partitioned indexes make. Each
// statement ends with ";" and a line break, statements are a blank line apart.
std::string TableDdl(const TableStructure& table);

// What a view's DDL is made of.
struct ViewSource {
  std::string schema{};
  std::string name{};
  bool materialized = false;
  std::string options{};  // a plain view's reloptions, "a=b, c=d"; or empty
  std::string body{};     // the query as the server prints it
  std::vector<IndexDef> indexes{};  // a materialized view's
};

// CREATE OR REPLACE VIEW (WITH its options) or CREATE MATERIALIZED VIEW, " AS", the body on
// the next line ending with exactly one ";", then a materialized view's indexes.
std::string ViewDdl(const ViewSource& view);

// The server's CREATE statement of a function, trimmed, ending with exactly one ";" and a line
// break.
std::string FunctionDdl(std::string_view server_text);

// A privilege of a relation as the catalogue lists it, grouped by grantee.
struct GrantDef {
  std::string grantee{};     // a role's name; empty: PUBLIC
  std::string privileges{};  // e.g. "SELECT, INSERT", as the server names them
  bool grantable = false;
};

// GRANT <privileges> ON "schema"."name" TO "grantee" (PUBLIC unquoted), then WITH GRANT OPTION
// when the grantee may pass it on; no closing ";".
std::string GrantStatement(std::string_view schema, std::string_view name, const GrantDef& grant);

// CREATE SEQUENCE with every setting, then, when `owned_by` (a quoted schema.table.column)
// is not empty, the ALTER SEQUENCE that makes that column its owner.
std::string SequenceDdl(const SequenceDef& sequence, std::string_view owned_by);

}  // namespace quorvel::schema
