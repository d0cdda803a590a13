// SchemaIntrospector: reads what a PostgreSQL database holds from pg_catalog — the catalogue
// listings, one table's structure, the creation DDL of tables, views and functions, and the
// two whole-database digests (completion metadata and the object search index).
//
// Every operation:
//   - fails with "not connected to database" when the reader has no pool;
//   - runs all its queries under one deadline of its own (10 s unless the reader was made with
//     another), which no caller can cancel or extend; a deadline that passes shows as
//     "<prefix>: timeout expired";
//   - passes schema and object names as bind parameters and matches them exactly (letter case
//     counts, nothing is folded or unquoted);
//   - fails with "<prefix>: <cause>" with the cause attached (the prefixes are listed per
//     operation) and never returns part of a result.
// Listings come in the order documented per operation; an empty listing is an empty vector.
// The reader keeps nothing between calls: any number of calls may run at once on one pool.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "pg/pool.h"
#include "schema/records.h"

namespace quorvel::schema {

inline constexpr std::chrono::milliseconds kOperationTimeout{10'000};

// The cause of a read that expected one row and found none.
inline constexpr char kNoRowsMessage[] = "no rows in result set";

class SchemaIntrospector {
 public:
  // Borrows `pool` (may be null: every operation then fails with "not connected to database").
  explicit SchemaIntrospector(std::shared_ptr<pg::Pool> pool,
                              std::chrono::milliseconds timeout = kOperationTimeout)
      : pool_(std::move(pool)), timeout_(timeout) {}

  // --- Catalogue (catalogue.cc). Names in parentheses are the error prefixes. ---

  // Databases that accept connections, templates included, by name ("list databases").
  Result<std::vector<Database>> ListDatabases() const;
  // User schemas (not pg_catalog, information_schema, pg_toast, pg_temp_*, pg_toast_temp_*),
  // by name ("list schemas").
  Result<std::vector<Schema>> ListSchemas() const;
  // Ordinary and partitioned tables of `schema`, partitions included, by name ("list tables").
  Result<std::vector<Table>> ListTables(const std::string& schema) const;
  // Views and materialized views of `schema`, by name ("list views").
  Result<std::vector<View>> ListViews(const std::string& schema) const;
  // Functions and procedures of `schema` (no aggregates, window or trigger functions), by name;
  // overloads in the server's order ("list functions").
  Result<std::vector<Function>> ListFunctions(const std::string& schema) const;
  // Sequences of `schema`, by name ("list sequences").
  Result<std::vector<Sequence>> ListSequences(const std::string& schema) const;
  // Enum and stand-alone composite types of `schema` (never a relation's row type), by name
  // ("list types").
  Result<std::vector<TypeInfo>> ListTypes(const std::string& schema) const;
  // The labels of enum `schema`.`type` in their sort order; none for an unknown type
  // ("enum labels").
  Result<std::vector<std::string>> EnumLabels(const std::string& schema,
                                              const std::string& type) const;
  // Every extension the server offers, installed ones first, each group by name
  // ("available extensions").
  Result<std::vector<ExtensionInfo>> AvailableExtensions() const;
  // One sequence's settings and owning column; an unknown sequence fails with
  // "sequence detail: no rows in result set" ("sequence detail").
  Result<schema::SequenceDetail> SequenceDetail(const std::string& schema,
                                                const std::string& name) const;

  // --- Table structure and DDL (ddl.cc). ---

  // Live columns in column order; none for an unknown table ("table columns").
  Result<std::vector<ColumnInfo>> TableColumns(const std::string& schema,
                                               const std::string& table) const;
  // Primary key, unique, foreign key, check and exclusion constraints, in that order and by
  // name within a type ("table constraints").
  Result<std::vector<ConstraintInfo>> TableConstraints(const std::string& schema,
                                                       const std::string& table) const;
  // Indexes that back none of the table's own primary key, unique and exclusion constraints,
  // by name ("table indexes").
  Result<std::vector<IndexInfo>> TableIndexes(const std::string& schema,
                                              const std::string& table) const;
  // The CREATE TABLE statement of an ordinary or partitioned table (a partition as PARTITION
  // OF its parent) and the table's own indexes; the layout is documented in docs/schema.md and
  // is byte-stable. Errors: "table "s"."t" not found or has no columns" (also for a view or
  // any other relation that is not a table), "get table DDL columns|constraints|indexes|
  // partition info|owned sequences: ...".
  Result<std::string> GetTableDDL(const std::string& schema, const std::string& table) const;
  // A view's or materialized view's body ("view definition"; also when there is no such view)
  // and the privileges others hold on it as GRANT statements ("view grants"; see GrantStatement):
  // PUBLIC first, then by role name, the owner's own rights left out.
  Result<ViewDef> ViewDefinition(const std::string& schema, const std::string& view) const;
  // CREATE OR REPLACE VIEW (with the view's options), or CREATE MATERIALIZED VIEW followed by
  // the materialized view's indexes; the statement ends with exactly one ";" and a line break
  // ("get view DDL", "get view DDL indexes").
  Result<std::string> GetViewDDL(const std::string& schema, const std::string& view) const;
  // The function's CREATE OR REPLACE statement as the server prints it, trimmed, ending with
  // exactly one ";" and a line break. `identity_args` picks the overload (exactly as
  // Function::identity_args) ("get function DDL"; also for no such overload).
  Result<std::string> GetFunctionDDL(const std::string& schema, const std::string& name,
                                     const std::string& identity_args) const;
  // The sequence's CREATE SEQUENCE statement with every setting, then the ALTER SEQUENCE that
  // makes a column its owner when one is ("sequence detail"; also for an unknown sequence).
  Result<std::string> GetSequenceDDL(const std::string& schema, const std::string& name) const;

  // --- Digests of all user schemas (digest.cc). ---

  // Schemas, relations with their live columns (relations without any are left out) and
  // function names ("completion schemas|relations|functions", "scan completion ...").
  Result<schema::CompletionMetadata> CompletionMetadata() const;
  // Schemas, relations, columns, functions and types as one flat list ("search schemas|
  // relations|columns|functions|types").
  Result<schema::SearchIndex> SearchIndex() const;

 private:
  std::shared_ptr<pg::Pool> pool_;
  std::chrono::milliseconds timeout_;
};

}  // namespace quorvel::schema
