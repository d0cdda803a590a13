// A test's own corner of the throwaway server for table browsing and editing: a fresh role that
// owns a schema with a hostile name (quotes, blanks, upper case, non-ASCII), an open
// connection of that role, and TableService and EditService bound to a bridge registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/registry.h"
#include "core/json.h"
#include "db/registry.h"
#include "services/edit_service.h"
#include "services/table_service.h"

namespace quorvel::testing {

class TableEnv {
 public:
  // `read_only`: the connection is opened in safe mode.
  explicit TableEnv(bool read_only = false);
  ~TableEnv();
  TableEnv(const TableEnv&) = delete;
  TableEnv& operator=(const TableEnv&) = delete;

  // The schema's name (quotes, blanks, upper case, non-ASCII, and a random tail so that test
  // programs running at once do not meet), and schema.table written for SQL.
  const std::string& schema() const { return schema_; }
  std::string Q(const std::string& table) const;

  // Runs `sql` as the role on a connection of its own; fails the test on error.
  void Sql(const std::string& sql) const;
  // The first value of `sql` run as the superuser.
  std::string Admin(const std::string& sql) const;

  // A bound call, its arguments given as JSON text read as the page's calls are read.
  bridge::Reply Call(const std::string& service, const std::string& method, const std::string& args_json) const;
  // TableService.GetTableData(schema(), table, page, size, "t-conn"); fails the test on error.
  Json Page(const std::string& table, std::int64_t page = 1, std::int64_t size = 100) const;

  db::ConnectionRegistry& registry() { return registry_; }
  const std::string& role() const { return role_; }

 private:
  std::string schema_;
  std::string password_;
  std::string role_;
  db::ConnectionRegistry registry_;
  std::unique_ptr<services::TableService> tables_;
  std::unique_ptr<services::EditService> edits_;
  bridge::Registry bridge_;
};

}  // namespace quorvel::testing
