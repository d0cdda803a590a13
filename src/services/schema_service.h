// SchemaService: the catalogue, table structure, DDL and digests of a connection's database,
// read afresh on every call (nothing is cached here).
#pragma once

#include <string>
#include <vector>

#include "bridge/registry.h"
#include "core/error.h"
#include "db/registry.h"
#include "schema/reader.h"
#include "schema/records.h"

namespace quorvel::services {

// Every method but GetSchemaCompletion and GetSearchIndex reads the active connection; those
// two take a connection id (empty: the active one). The provider's errors come back unchanged
// ("not connected to database", "no connection with id ..."); without a provider every
// method fails with "not connected to database". Otherwise the result or error is the
// introspector's (schema/reader.h). Lists with no rows are sent as JSON null, except
// GetTableConstraints, which is always an array. The provider must outlive the service; every
// method is safe from any number of threads.
class SchemaService {
 public:
  explicit SchemaService(db::ActiveConnProvider* provider) : provider_(provider) {}

  Result<schema::List<schema::Database>> ListDatabases();
  Result<schema::List<schema::Schema>> ListSchemas();
  Result<schema::List<schema::Table>> ListTables(std::string schema);
  Result<schema::List<schema::View>> ListViews(std::string schema);
  Result<schema::List<schema::Function>> ListFunctions(std::string schema);
  Result<schema::List<schema::Sequence>> ListSequences(std::string schema);
  Result<schema::List<schema::TypeInfo>> ListTypes(std::string schema);
  Result<schema::List<std::string>> GetEnumLabels(std::string schema, std::string type);
  Result<schema::List<schema::ExtensionInfo>> ListAvailableExtensions();
  Result<schema::SequenceDetail> GetSequenceDetail(std::string schema, std::string name);
  Result<schema::List<schema::ColumnInfo>> GetTableColumns(std::string schema, std::string table);
  Result<std::vector<schema::ConstraintInfo>> GetTableConstraints(std::string schema,
                                                                  std::string table);
  Result<schema::List<schema::IndexInfo>> GetTableIndexes(std::string schema, std::string table);
  Result<std::string> GetTableDDL(std::string schema, std::string table);
  Result<schema::ViewDef> GetViewDefinition(std::string schema, std::string view);
  Result<std::string> GetViewDDL(std::string schema, std::string view);
  Result<std::string> GetFunctionDDL(std::string schema, std::string name,
                                     std::string identity_args);
  Result<std::string> GetSequenceDDL(std::string schema, std::string name);
  Result<schema::CompletionMetadata> GetSchemaCompletion(std::string conn_id);
  Result<schema::SearchIndex> GetSearchIndex(std::string conn_id);

  // Binds every method above under "SchemaService".
  void Register(bridge::Registry& registry);

 private:
  // A reader over the active connection's pool, or over the pool of `conn_id`.
  Result<schema::SchemaIntrospector> Active() const;
  Result<schema::SchemaIntrospector> For(const std::string& conn_id) const;

  db::ActiveConnProvider* const provider_;
};

}  // namespace quorvel::services
