/*
 * Turns each bridge call into one read on a SchemaIntrospector built fresh from a connection pool.
 * Active and For get the pool from the provider, either the active one or the one for an id, and
 * turn a missing provider into a not-connected failure. Run then either forwards that failure or
 * calls the single introspector method the call needs, and RunList also wraps the returned
 * container in schema::List. Nothing is kept between calls, so each call pays for a pool lookup
 * and its catalogue queries.
 */
#include "services/schema_service.h"

#include <utility>

namespace quorvel::services {
namespace {

using schema::SchemaIntrospector;

// Runs `read` on the reader, or passes the lookup's error on.
template <typename Read>
auto Run(const Result<SchemaIntrospector>& reader, Read&& read) -> decltype(read(*reader)) {
  // Run's return type is whatever `read` returns, so a failed lookup is re-wrapped as that
  // result's error and `read` is never called.
  if (!reader) return std::unexpected(reader.error());
  return read(*reader);
}

// Run for a listing, which is sent as null when it is empty.
template <typename Read>
auto RunList(const Result<SchemaIntrospector>& reader, Read&& read)
    -> Result<schema::List<typename decltype(read(*reader))::value_type::value_type>> {
  // Run already forwards a failed lookup; this check forwards a failed read as well, so only a
  // successful container reaches the List.
  auto items = Run(reader, read);
  if (!items) return std::unexpected(items.error());
  // The container is moved into a List by brace initialisation; how an empty List is written out
  // is left to schema::List.
  return {{std::move(*items)}};
}

}  // namespace

Result<SchemaIntrospector> SchemaService::Active() const {
  // A null provider is reported as not connected instead of being dereferenced.
  if (provider_ == nullptr) return Fail(NotConnectedError());
  auto pool = provider_->ActivePool();
  // The provider's own error, such as an unknown id, is passed on as it is.
  if (!pool) return Fail(pool.error());
  // The pool is moved into a new introspector returned by value; the service keeps no
  // introspector.
  return SchemaIntrospector(std::move(*pool));
}

Result<SchemaIntrospector> SchemaService::For(const std::string& conn_id) const {
  if (provider_ == nullptr) return Fail(NotConnectedError());
  // conn_id goes to the provider unchanged, including when empty.
  auto pool = provider_->PoolFor(conn_id);
  if (!pool) return Fail(pool.error());
  return SchemaIntrospector(std::move(*pool));
}

Result<schema::List<schema::Database>> SchemaService::ListDatabases() {
  // Lambdas with no parameters to forward capture nothing.
  return RunList(Active(), [](const SchemaIntrospector& r) { return r.ListDatabases(); });
}

Result<schema::List<schema::Schema>> SchemaService::ListSchemas() {
  return RunList(Active(), [](const SchemaIntrospector& r) { return r.ListSchemas(); });
}

Result<schema::List<schema::Table>> SchemaService::ListTables(std::string schema) {
  // The reference capture of `schema` is used only inside Run, which calls the lambda before this
  // method returns.
  return RunList(Active(), [&](const SchemaIntrospector& r) { return r.ListTables(schema); });
}

Result<schema::List<schema::View>> SchemaService::ListViews(std::string schema) {
  return RunList(Active(), [&](const SchemaIntrospector& r) { return r.ListViews(schema); });
}

Result<schema::List<schema::Function>> SchemaService::ListFunctions(std::string schema) {
  return RunList(Active(), [&](const SchemaIntrospector& r) { return r.ListFunctions(schema); });
}

Result<schema::List<schema::Sequence>> SchemaService::ListSequences(std::string schema) {
  return RunList(Active(), [&](const SchemaIntrospector& r) { return r.ListSequences(schema); });
}

Result<schema::List<schema::TypeInfo>> SchemaService::ListTypes(std::string schema) {
  return RunList(Active(), [&](const SchemaIntrospector& r) { return r.ListTypes(schema); });
}

Result<schema::List<std::string>> SchemaService::GetEnumLabels(std::string schema,
                                                               std::string type) {
  // Enum labels are plain strings, so RunList's element type here is std::string.
  return RunList(Active(), [&](const SchemaIntrospector& r) { return r.EnumLabels(schema, type); });
}

Result<schema::List<schema::ExtensionInfo>> SchemaService::ListAvailableExtensions() {
  return RunList(Active(), [](const SchemaIntrospector& r) { return r.AvailableExtensions(); });
}

Result<schema::SequenceDetail> SchemaService::GetSequenceDetail(std::string schema,
                                                                std::string name) {
  // Run rather than RunList: the detail is one record, not a listing.
  return Run(Active(), [&](const SchemaIntrospector& r) { return r.SequenceDetail(schema, name); });
}

Result<schema::List<schema::ColumnInfo>> SchemaService::GetTableColumns(std::string schema,
                                                                        std::string table) {
  return RunList(Active(),
                 [&](const SchemaIntrospector& r) { return r.TableColumns(schema, table); });
}

Result<std::vector<schema::ConstraintInfo>> SchemaService::GetTableConstraints(std::string schema,
                                                                               std::string table) {
  // Run rather than RunList, so the constraints' vector is returned as it is instead of being
  // wrapped in schema::List like the other listings.
  return Run(Active(),
             [&](const SchemaIntrospector& r) { return r.TableConstraints(schema, table); });
}

Result<schema::List<schema::IndexInfo>> SchemaService::GetTableIndexes(std::string schema,
                                                                       std::string table) {
  return RunList(Active(),
                 [&](const SchemaIntrospector& r) { return r.TableIndexes(schema, table); });
}

Result<std::string> SchemaService::GetTableDDL(std::string schema, std::string table) {
  // The DDL and definition readers below all use Run, as each returns a single text or record.
  return Run(Active(), [&](const SchemaIntrospector& r) { return r.GetTableDDL(schema, table); });
}

Result<schema::ViewDef> SchemaService::GetViewDefinition(std::string schema, std::string view) {
  return Run(Active(), [&](const SchemaIntrospector& r) { return r.ViewDefinition(schema, view); });
}

Result<std::string> SchemaService::GetViewDDL(std::string schema, std::string view) {
  return Run(Active(), [&](const SchemaIntrospector& r) { return r.GetViewDDL(schema, view); });
}

Result<std::string> SchemaService::GetSequenceDDL(std::string schema, std::string name) {
  return Run(Active(), [&](const SchemaIntrospector& r) { return r.GetSequenceDDL(schema, name); });
}

Result<std::string> SchemaService::GetFunctionDDL(std::string schema, std::string name,
                                                  std::string identity_args) {
  return Run(Active(), [&](const SchemaIntrospector& r) {
    return r.GetFunctionDDL(schema, name, identity_args);
  });
}

// Only this method and GetSearchIndex go through For, so they can read a connection other than the
// active one.
Result<schema::CompletionMetadata> SchemaService::GetSchemaCompletion(std::string conn_id) {
  return Run(For(conn_id), [](const SchemaIntrospector& r) { return r.CompletionMetadata(); });
}

Result<schema::SearchIndex> SchemaService::GetSearchIndex(std::string conn_id) {
  return Run(For(conn_id), [](const SchemaIntrospector& r) { return r.SearchIndex(); });
}

void SchemaService::Register(bridge::Registry& registry) {
  // One constant name for every binding keeps all twenty methods under the same service.
  constexpr std::string_view kName = "SchemaService";
  registry.Bind(kName, "ListDatabases", this, &SchemaService::ListDatabases);
  registry.Bind(kName, "ListSchemas", this, &SchemaService::ListSchemas);
  registry.Bind(kName, "ListTables", this, &SchemaService::ListTables);
  registry.Bind(kName, "ListViews", this, &SchemaService::ListViews);
  registry.Bind(kName, "ListFunctions", this, &SchemaService::ListFunctions);
  registry.Bind(kName, "ListSequences", this, &SchemaService::ListSequences);
  registry.Bind(kName, "ListTypes", this, &SchemaService::ListTypes);
  registry.Bind(kName, "GetEnumLabels", this, &SchemaService::GetEnumLabels);
  registry.Bind(kName, "ListAvailableExtensions", this, &SchemaService::ListAvailableExtensions);
  registry.Bind(kName, "GetSequenceDetail", this, &SchemaService::GetSequenceDetail);
  registry.Bind(kName, "GetTableColumns", this, &SchemaService::GetTableColumns);
  registry.Bind(kName, "GetTableConstraints", this, &SchemaService::GetTableConstraints);
  registry.Bind(kName, "GetTableIndexes", this, &SchemaService::GetTableIndexes);
  registry.Bind(kName, "GetTableDDL", this, &SchemaService::GetTableDDL);
  registry.Bind(kName, "GetViewDefinition", this, &SchemaService::GetViewDefinition);
  registry.Bind(kName, "GetViewDDL", this, &SchemaService::GetViewDDL);
  registry.Bind(kName, "GetFunctionDDL", this, &SchemaService::GetFunctionDDL);
  registry.Bind(kName, "GetSequenceDDL", this, &SchemaService::GetSequenceDDL);
  registry.Bind(kName, "GetSchemaCompletion", this, &SchemaService::GetSchemaCompletion);
  registry.Bind(kName, "GetSearchIndex", this, &SchemaService::GetSearchIndex);
}

}  // namespace quorvel::services
