#include "table_env.h"

#include <gtest/gtest.h>

#include "core/random.h"
#include "dml/values.h"
#include "pg_server.h"

namespace quorvel::testing {

TableEnv::TableEnv(bool read_only) : schema_("Td \"Sch\" ëma " + RandomHex(3)), password_(RandomHex(12)) {
  if (Server().empty()) {
    ADD_FAILURE() << "no throwaway server: run through ./scripts/test";
    return;
  }
  role_ = Server().CreateRole(password_);
  Server().Admin("CREATE SCHEMA " + dml::QuoteIdent(schema_) + " AUTHORIZATION " + role_);
  config::ConnectionProfile profile = Server().RoleProfile("t-conn", role_, password_);
  profile.read_only = read_only;
  auto id = registry_.Open(profile);
  EXPECT_TRUE(id) << id.error().message();
  tables_ = std::make_unique<services::TableService>(&registry_);
  edits_ = std::make_unique<services::EditService>(&registry_);
  tables_->Register(bridge_);
  edits_->Register(bridge_);
}

TableEnv::~TableEnv() {
  registry_.CloseAll();
  if (role_.empty()) return;
  Server().Admin("DROP SCHEMA IF EXISTS " + dml::QuoteIdent(schema_) + " CASCADE");
  Server().DropRole(role_);
}

std::string TableEnv::Q(const std::string& table) const { return dml::Qualify(schema_, table); }

void TableEnv::Sql(const std::string& sql) const {
  Server().Admin("SET ROLE " + role_ + "; " + sql);
}

std::string TableEnv::Admin(const std::string& sql) const { return Server().Admin(sql); }

bridge::Reply TableEnv::Call(const std::string& service, const std::string& method,
                             const std::string& args_json) const {
  auto args = ParseJsonExact(args_json);
  EXPECT_TRUE(args) << args_json;
  return bridge_.Call(service, method, args ? *args : Json::array());
}

Json TableEnv::Page(const std::string& table, std::int64_t page, std::int64_t size) const {
  Json args = Json::array({schema_, table, page, size, "t-conn"});
  bridge::Reply reply = bridge_.Call("TableService", "GetTableData", args);
  EXPECT_TRUE(reply.ok) << reply.Text();
  return reply.body;
}

}  // namespace quorvel::testing
