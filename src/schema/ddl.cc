// One table's structure (columns, constraints, indexes) and the creation DDL of tables, views
// and functions.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/sql_quote.h"
#include "schema/reader.h"
#include "schema/operation.h"

namespace quorvel::schema {
namespace {

using db::QuoteIdent;
using db::QuoteQualified;
using detail::Operation;
using detail::ReadList;
using detail::Str;

const std::string kRelationFilter =
    "JOIN pg_catalog.pg_class c ON c.oid = {0} "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2";

// `head` (the select list and its own joins), restricted to the relation $1.$2 reached through
// the relation id `key`, then `tail` (further conditions and the order).
std::string Filtered(std::string_view head, std::string_view key, std::string_view tail) {
  return std::string(head) + " " + fmt::format(fmt::runtime(kRelationFilter), key) + " " +
         std::string(tail);
}

const std::string kTableColumns = Filtered(
    "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull, "
    "COALESCE(pg_catalog.pg_get_expr(ad.adbin, ad.adrelid), ''), "
    "COALESCE(pg_catalog.col_description(a.attrelid, a.attnum), ''), "
    "COALESCE(pk.is_key, false) "
    "FROM pg_catalog.pg_attribute a "
    "LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum "
    "LEFT JOIN LATERAL (SELECT true AS is_key FROM pg_catalog.pg_index i "
    "CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, pos) "
    "WHERE i.indrelid = a.attrelid AND i.indisprimary AND k.pos <= i.indnkeyatts "
    "AND k.attnum = a.attnum LIMIT 1) pk ON true",
    "a.attrelid", "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");

// Only tables have table DDL: a view, index, sequence or type of that name has no columns here.
// The collation is read only where it differs from the type's own; the settings of an
// identity column's sequence come with the column.
const std::string kFetchColumns = Filtered(
    "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull, "
    "CASE WHEN a.atthasdef AND NOT a.attidentity::text != '' "
    "THEN pg_catalog.pg_get_expr(ad.adbin, ad.adrelid) END, "
    "a.attidentity::text, a.attgenerated::text, "
    "COALESCE(cn.nspname, ''), COALESCE(co.collname, ''), "
    "COALESCE(ids.seqtype, ''), ids.seqstart, ids.seqincrement, ids.seqmin, ids.seqmax, "
    "ids.seqcache, ids.seqcycle "
    "FROM pg_catalog.pg_attribute a "
    "LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
    "LEFT JOIN pg_catalog.pg_collation co "
    "ON co.oid = a.attcollation AND a.attcollation <> t.typcollation "
    "LEFT JOIN pg_catalog.pg_namespace cn ON cn.oid = co.collnamespace "
    "LEFT JOIN LATERAL (SELECT s.*, pg_catalog.format_type(s.seqtypid, NULL) AS seqtype "
    "FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_sequence s ON s.seqrelid = d.objid "
    "WHERE d.refobjid = a.attrelid AND d.refobjsubid = a.attnum AND d.deptype = 'i' "
    "AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass LIMIT 1) ids "
    "ON a.attidentity::text <> ''",
    "a.attrelid",
    "AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");

// The last column tells a constraint declared on this table from one it took from a parent.
const std::string kFetchConstraints = Filtered(
    "SELECT con.conname, con.contype::text, pg_catalog.pg_get_constraintdef(con.oid, true), "
    "(con.conislocal AND con.conparentid = 0) FROM pg_catalog.pg_constraint con",
    "con.conrelid",
    "AND con.contype IN ('p', 'u', 'f', 'c', 'x') ORDER BY CASE con.contype WHEN 'p' THEN 1 "
    "WHEN 'u' THEN 2 WHEN 'f' THEN 3 WHEN 'c' THEN 4 WHEN 'x' THEN 5 ELSE 6 END, con.conname");

// Every index of the table but those behind its own primary key, unique and exclusion
// constraints (which the constraints create); an index that another table's foreign key
// relies on is the table's own. The last column tells an index attached to an index of the
// parent table.
const std::string kFetchIndexes = Filtered(
    "SELECT ic.relname, pg_catalog.pg_get_indexdef(i.indexrelid), i.indisunique, "
    "ic.relispartition FROM pg_catalog.pg_index i "
    "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid",
    "i.indrelid",
    "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint con "
    "WHERE con.conrelid = i.indrelid AND con.conindid = i.indexrelid "
    "AND con.contype IN ('p', 'u', 'x')) ORDER BY ic.relname");

const std::string kFetchPartitionInfo =
    "SELECT c.relispartition, COALESCE(pg_catalog.pg_get_partkeydef(c.oid), ''), "
    "(c.relpersistence = 'u'), "
    "COALESCE(pg_catalog.pg_get_expr(c.relpartbound, c.oid), ''), "
    "COALESCE(pn.nspname, ''), COALESCE(p.relname, '') "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "LEFT JOIN pg_catalog.pg_inherits inh ON inh.inhrelid = c.oid "
    "LEFT JOIN pg_catalog.pg_class p ON p.oid = inh.inhparent "
    "LEFT JOIN pg_catalog.pg_namespace pn ON pn.oid = p.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 ORDER BY inh.inhseqno LIMIT 1";

// Sequences that belong to a column of the table (serial columns, OWNED BY); identity
// sequences are the column's own and are left out.
const std::string kFetchOwnedSequences = Filtered(
    "SELECT sn.nspname, sc.relname, pg_catalog.format_type(s.seqtypid, NULL), s.seqincrement, "
    "s.seqmin, s.seqmax, s.seqstart, s.seqcache, s.seqcycle, a.attname "
    "FROM pg_catalog.pg_depend d "
    "JOIN pg_catalog.pg_class sc ON sc.oid = d.objid AND sc.relkind = 'S' "
    "JOIN pg_catalog.pg_namespace sn ON sn.oid = sc.relnamespace "
    "JOIN pg_catalog.pg_sequence s ON s.seqrelid = sc.oid "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid",
    "d.refobjid",
    "AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass "
    "AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.deptype = 'a' "
    "ORDER BY sc.relname");

const std::string kViewDefinition =
    "SELECT COALESCE(pg_catalog.pg_get_viewdef(c.oid, true), ''), (c.relkind = 'm') "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('v', 'm')";

const std::string kViewDef =
    "SELECT pg_catalog.pg_get_viewdef(c.oid, true) "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('v', 'm')";

// A view's options (check_option, security_barrier, security_invoker) change what it does.
const std::string kRelationKind =
    "SELECT c.relkind::text, COALESCE(pg_catalog.array_to_string(c.reloptions, ', '), '') "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2";

const std::string kFunctionDef =
    "SELECT pg_catalog.pg_get_functiondef(p.oid) "
    "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
    "WHERE n.nspname = $1 AND p.proname = $2 "
    "AND pg_catalog.pg_get_function_identity_arguments(p.oid) = $3";

// The sequence behind an identity column.
struct IdentitySequence {
  std::string data_type;
  std::int64_t start = 0, increment = 0, min_value = 0, max_value = 0, cache = 0;
  bool cycle = false;
};

struct ColumnDef {
  std::string name;
  std::string data_type;
  bool not_null = false;
  std::optional<std::string> default_expr;
  std::string identity_kind;  // "a" always, "d" by default; empty: not an identity column
  bool generated = false;     // a stored generated column (its expression is default_expr)
  std::string collation;      // quoted schema.name where it differs from the type's; or empty
  IdentitySequence identity;  // for an identity column
};

struct ConstraintDef {
  std::string name;
  std::string type;
  std::string definition;
  bool local = true;  // declared on this table, not taken from a parent
};

struct IndexDef {
  std::string name;
  std::string definition;
  bool is_unique = false;
  bool attached = false;  // part of a partitioned index of the parent table
};

// The table's own row: where it stands among partitions, and whether it is logged.
struct PartitionInfo {
  bool is_partition = false;
  std::string partition_key;
  bool unlogged = false;
  std::string bound;
  std::string parent_schema;
  std::string parent_name;
};

struct OwnedSequence {
  std::string schema;
  std::string name;
  std::string data_type;
  std::int64_t increment = 0, min_value = 0, max_value = 0, start = 0, cache = 0;
  bool cycle = false;
  std::string column;
};

using Params = std::vector<std::string>;

Result<std::vector<ColumnDef>> FetchColumns(const Operation& op, const Params& names) {
  auto rows = op.Query(kFetchColumns, names);
  if (!rows) return Fail(rows.error());
  std::vector<ColumnDef> out;
  for (int i = 0; i < rows->size(); ++i) {
    auto not_null = rows->Bool(i, 2);
    if (!not_null) return Fail(not_null.error());
    ColumnDef c;
    c.name = Str(*rows, i, 0);
    c.data_type = Str(*rows, i, 1);
    c.not_null = *not_null;
    if (!rows->IsNull(i, 3)) c.default_expr = Str(*rows, i, 3);
    c.identity_kind = Str(*rows, i, 4);
    c.generated = rows->Text(i, 5) == "s";
    if (!rows->Text(i, 7).empty()) {
      c.collation = QuoteQualified(rows->Text(i, 6), rows->Text(i, 7));
    }
    if (!rows->Text(i, 8).empty()) {
      IdentitySequence& s = c.identity;
      s.data_type = Str(*rows, i, 8);
      std::int64_t* numbers[] = {&s.start, &s.increment, &s.min_value, &s.max_value, &s.cache};
      for (int column = 9; column <= 13; ++column) {
        auto value = rows->Int(i, column);
        if (!value) return Fail(value.error());
        *numbers[column - 9] = *value;
      }
      auto cycle = rows->Bool(i, 14);
      if (!cycle) return Fail(cycle.error());
      s.cycle = *cycle;
    }
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<ConstraintDef>> FetchConstraints(const Operation& op, const Params& names) {
  auto rows = op.Query(kFetchConstraints, names);
  if (!rows) return Fail(rows.error());
  std::vector<ConstraintDef> out;
  for (int i = 0; i < rows->size(); ++i) {
    auto local = rows->Bool(i, 3);
    if (!local) return Fail(local.error());
    out.push_back({Str(*rows, i, 0), Str(*rows, i, 1), Str(*rows, i, 2), *local});
  }
  return out;
}

Result<std::vector<IndexDef>> FetchIndexes(const Operation& op, const Params& names) {
  auto rows = op.Query(kFetchIndexes, names);
  if (!rows) return Fail(rows.error());
  std::vector<IndexDef> out;
  for (int i = 0; i < rows->size(); ++i) {
    auto unique = rows->Bool(i, 2);
    if (!unique) return Fail(unique.error());
    auto attached = rows->Bool(i, 3);
    if (!attached) return Fail(attached.error());
    out.push_back({Str(*rows, i, 0), Str(*rows, i, 1), *unique, *attached});
  }
  return out;
}

Result<PartitionInfo> FetchPartitionInfo(const Operation& op, const Params& names) {
  auto rows = op.QueryRow(kFetchPartitionInfo, names);
  if (!rows) return Fail(rows.error());
  auto is_partition = rows->Bool(0, 0);
  if (!is_partition) return Fail(is_partition.error());
  auto unlogged = rows->Bool(0, 2);
  if (!unlogged) return Fail(unlogged.error());
  return PartitionInfo{*is_partition,    Str(*rows, 0, 1), *unlogged,
                       Str(*rows, 0, 3), Str(*rows, 0, 4), Str(*rows, 0, 5)};
}

Result<std::vector<OwnedSequence>> FetchOwnedSequences(const Operation& op, const Params& names) {
  auto rows = op.Query(kFetchOwnedSequences, names);
  if (!rows) return Fail(rows.error());
  std::vector<OwnedSequence> out;
  for (int i = 0; i < rows->size(); ++i) {
    OwnedSequence s;
    s.schema = Str(*rows, i, 0);
    s.name = Str(*rows, i, 1);
    s.data_type = Str(*rows, i, 2);
    std::int64_t* numbers[] = {&s.increment, &s.min_value, &s.max_value, &s.start, &s.cache};
    for (int column = 3; column <= 7; ++column) {
      auto value = rows->Int(i, column);
      if (!value) return Fail(value.error());
      *numbers[column - 3] = *value;
    }
    auto cycle = rows->Bool(i, 8);
    if (!cycle) return Fail(cycle.error());
    s.cycle = *cycle;
    s.column = Str(*rows, i, 9);
    out.push_back(std::move(s));
  }
  return out;
}

// The options of an identity column's sequence that differ from what a plain identity
// column of its type gets, as " (START WITH ... )"; empty when none does.
std::string IdentityOptions(const IdentitySequence& s) {
  std::int64_t type_max = std::numeric_limits<std::int64_t>::max();
  if (s.data_type == "smallint") type_max = std::numeric_limits<std::int16_t>::max();
  if (s.data_type == "integer") type_max = std::numeric_limits<std::int32_t>::max();
  const bool ascending = s.increment > 0;
  const std::int64_t default_min = ascending ? 1 : -type_max - 1;
  const std::int64_t default_max = ascending ? type_max : -1;
  std::vector<std::string> options;
  if (s.start != (ascending ? s.min_value : s.max_value)) {
    options.push_back(fmt::format("START WITH {}", s.start));
  }
  if (s.increment != 1) options.push_back(fmt::format("INCREMENT BY {}", s.increment));
  if (s.min_value != default_min) options.push_back(fmt::format("MINVALUE {}", s.min_value));
  if (s.max_value != default_max) options.push_back(fmt::format("MAXVALUE {}", s.max_value));
  if (s.cache != 1) options.push_back(fmt::format("CACHE {}", s.cache));
  if (s.cycle) options.push_back("CYCLE");
  if (options.empty()) return "";
  return " (" + fmt::format("{}", fmt::join(options, " ")) + ")";
}

std::string ColumnEntry(const ColumnDef& c) {
  std::string entry = "    " + QuoteIdent(c.name) + " " + c.data_type;
  if (!c.collation.empty()) entry += " COLLATE " + c.collation;
  if (c.generated && c.default_expr) {
    entry += " GENERATED ALWAYS AS (" + *c.default_expr + ") STORED";
  } else if (c.default_expr) {
    entry += " DEFAULT " + *c.default_expr;
  }
  if (c.identity_kind == "a" || c.identity_kind == "d") {
    entry += c.identity_kind == "a" ? " GENERATED ALWAYS AS IDENTITY"
                                    : " GENERATED BY DEFAULT AS IDENTITY";
    entry += IdentityOptions(c.identity);
  }
  if (c.not_null) entry += " NOT NULL";
  return entry;
}

// The column options a partition declares beyond its parent's: a default of its own and
// NOT NULL, as "    "col" WITH OPTIONS DEFAULT expr NOT NULL" entries.
std::vector<std::string> PartitionColumnOptions(const std::vector<ColumnDef>& columns,
                                                const std::vector<ColumnDef>& parent) {
  std::vector<std::string> entries;
  for (const ColumnDef& c : columns) {
    auto from = std::find_if(parent.begin(), parent.end(),
                             [&](const ColumnDef& p) { return p.name == c.name; });
    if (from == parent.end() || c.generated) continue;
    std::string options;
    if (c.default_expr && c.default_expr != from->default_expr) {
      options += " DEFAULT " + *c.default_expr;
    }
    if (c.not_null && !from->not_null) options += " NOT NULL";
    if (!options.empty())
      entries.push_back("    " + QuoteIdent(c.name) + " WITH OPTIONS" + options);
  }
  return entries;
}

std::string ConstraintEntry(const ConstraintDef& c) {
  return "    CONSTRAINT " + QuoteIdent(c.name) + " " + c.definition;
}

std::string Joined(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ",\n";
    out += entries[i];
  }
  return out;
}

std::string CreateSequence(const OwnedSequence& s) {
  return fmt::format(
      "CREATE SEQUENCE {} AS {} INCREMENT BY {} MINVALUE {} MAXVALUE {} START WITH {} CACHE {}{};"
      "\n\n",
      QuoteQualified(s.schema, s.name), s.data_type, s.increment, s.min_value, s.max_value, s.start,
      s.cache, s.cycle ? " CYCLE" : " NO CYCLE");
}

std::string TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

Result<std::vector<ColumnInfo>> SchemaIntrospector::TableColumns(const std::string& schema,
                                                                 const std::string& table) const {
  return ReadList<ColumnInfo>(pool_, timeout_, kTableColumns, {schema, table}, "table columns",
                              "scan column", [](const db::Rows& r, int i) -> Result<ColumnInfo> {
                                auto not_null = r.Bool(i, 2);
                                if (!not_null) return Fail(not_null.error());
                                auto is_pk = r.Bool(i, 5);
                                if (!is_pk) return Fail(is_pk.error());
                                return ColumnInfo{Str(r, i, 0), Str(r, i, 1), *not_null,
                                                  Str(r, i, 3), Str(r, i, 4), *is_pk};
                              });
}

Result<std::vector<ConstraintInfo>> SchemaIntrospector::TableConstraints(
    const std::string& schema, const std::string& table) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  auto defs = FetchConstraints(*op, {schema, table});
  if (!defs) return WrapFail("table constraints", defs.error());
  std::vector<ConstraintInfo> out;
  for (ConstraintDef& d : *defs) {
    out.push_back({std::move(d.name), std::move(d.type), std::move(d.definition)});
  }
  return out;
}

Result<std::vector<IndexInfo>> SchemaIntrospector::TableIndexes(const std::string& schema,
                                                                const std::string& table) const {
  return ReadList<IndexInfo>(pool_, timeout_, kFetchIndexes, {schema, table}, "table indexes",
                             "scan index", [](const db::Rows& r, int i) -> Result<IndexInfo> {
                               auto unique = r.Bool(i, 2);
                               if (!unique) return Fail(unique.error());
                               return IndexInfo{Str(r, i, 0), Str(r, i, 1), *unique};
                             });
}

Result<std::string> SchemaIntrospector::GetTableDDL(const std::string& schema,
                                                    const std::string& table) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  const Params names{schema, table};
  auto columns = FetchColumns(*op, names);
  if (!columns) return WrapFail("get table DDL columns", columns.error());
  if (columns->empty()) {
    return Fail("table {}.{} not found or has no columns", Quote(schema), Quote(table));
  }
  auto constraints = FetchConstraints(*op, names);
  if (!constraints) return WrapFail("get table DDL constraints", constraints.error());
  auto indexes = FetchIndexes(*op, names);
  if (!indexes) return WrapFail("get table DDL indexes", indexes.error());
  auto partition = FetchPartitionInfo(*op, names);
  if (!partition) return WrapFail("get table DDL partition info", partition.error());

  const std::string name = QuoteQualified(schema, table);
  const std::string create = partition->unlogged ? "CREATE UNLOGGED TABLE " : "CREATE TABLE ";
  std::string ddl;
  bool as_partition = partition->is_partition && !partition->parent_name.empty();
  if (as_partition) {
    // A partition takes its columns and inherited constraints from its parent; what it
    // declares itself (column defaults, NOT NULL, constraints) still has to be written.
    ddl = create + name + " PARTITION OF " +
          QuoteQualified(partition->parent_schema, partition->parent_name);
    auto parent_columns = FetchColumns(*op, {partition->parent_schema, partition->parent_name});
    if (!parent_columns) return WrapFail("get table DDL parent columns", parent_columns.error());
    std::vector<std::string> own = PartitionColumnOptions(*columns, *parent_columns);
    for (const ConstraintDef& c : *constraints) {
      if (c.local) own.push_back(ConstraintEntry(c));
    }
    if (!own.empty()) ddl += " (\n" + Joined(own) + "\n)";
    ddl += "\n    " + partition->bound;
    // A partition that is partitioned itself keeps its own key.
    if (!partition->partition_key.empty()) ddl += " PARTITION BY " + partition->partition_key;
    ddl += ";\n";
  } else {
    auto sequences = FetchOwnedSequences(*op, names);
    if (!sequences) return WrapFail("get table DDL owned sequences", sequences.error());
    for (const OwnedSequence& s : *sequences) ddl += CreateSequence(s);
    std::vector<std::string> entries;
    for (const ColumnDef& c : *columns) entries.push_back(ColumnEntry(c));
    for (const ConstraintDef& c : *constraints) entries.push_back(ConstraintEntry(c));
    ddl += create + name + " (\n" + Joined(entries) + "\n)";
    if (!partition->partition_key.empty()) ddl += " PARTITION BY " + partition->partition_key;
    ddl += ";\n";
    for (const OwnedSequence& s : *sequences) {
      ddl += "\nALTER SEQUENCE " + QuoteQualified(s.schema, s.name) + " OWNED BY " + name + "." +
             QuoteIdent(s.column) + ";\n";
    }
  }
  for (const IndexDef& index : *indexes) {
    // An index attached to the parent's partitioned index is rebuilt by the parent's.
    if (as_partition && index.attached) continue;
    ddl += "\n" + index.definition + ";\n";
  }
  return ddl;
}

Result<ViewDef> SchemaIntrospector::ViewDefinition(const std::string& schema,
                                                   const std::string& view) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  auto rows = op->QueryRow(kViewDefinition, {schema, view});
  if (!rows) return WrapFail("view definition", rows.error());
  auto materialized = rows->Bool(0, 1);
  if (!materialized) return WrapFail("view definition", materialized.error());
  return ViewDef{Str(*rows, 0, 0), *materialized};
}

Result<std::string> SchemaIntrospector::GetViewDDL(const std::string& schema,
                                                   const std::string& view) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  const Params names{schema, view};
  auto definition = op->QueryRow(kViewDef, names);
  if (!definition) return WrapFail("get view DDL", definition.error());
  auto kind = op->QueryRow(kRelationKind, names);
  if (!kind) return WrapFail("get view kind", kind.error());
  bool materialized = kind->Text(0, 0) == "m";
  std::string body = Str(*definition, 0, 0);
  std::string ddl = (materialized ? "CREATE MATERIALIZED VIEW " : "CREATE OR REPLACE VIEW ") +
                    QuoteQualified(schema, view);
  if (!materialized && !kind->Text(0, 1).empty()) ddl += " WITH (" + Str(*kind, 0, 1) + ")";
  ddl += " AS\n";
  ddl += body;
  std::string trimmed = TrimSpace(body);
  if (trimmed.empty() || !trimmed.ends_with(';')) ddl += ";";
  ddl += "\n";
  if (materialized) {
    // A materialized view's indexes are part of what it is (a unique one allows a
    // concurrent refresh).
    auto indexes = FetchIndexes(*op, names);
    if (!indexes) return WrapFail("get view DDL indexes", indexes.error());
    for (const IndexDef& index : *indexes) ddl += "\n" + index.definition + ";\n";
  }
  return ddl;
}

Result<std::string> SchemaIntrospector::GetFunctionDDL(const std::string& schema,
                                                       const std::string& name,
                                                       const std::string& identity_args) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  auto rows = op->QueryRow(kFunctionDef, {schema, name, identity_args});
  if (!rows) return WrapFail("get function DDL", rows.error());
  std::string ddl = TrimSpace(rows->Text(0, 0));
  return ddl.ends_with(';') ? ddl + "\n" : ddl + ";\n";
}

Result<std::string> SchemaIntrospector::GetSequenceDDL(const std::string& schema,
                                                       const std::string& name) const {
  auto d = SequenceDetail(schema, name);
  if (!d) return Fail(d.error());
  std::string ddl = CreateSequence({.schema = schema,
                                    .name = name,
                                    .data_type = d->data_type,
                                    .increment = d->increment,
                                    .min_value = d->min_value,
                                    .max_value = d->max_value,
                                    .start = d->start,
                                    .cache = d->cache,
                                    .cycle = d->cycle,
                                    .column = ""});
  if (d->owned_by.empty()) {
    ddl.pop_back();  // one line break after the last statement
  } else {
    ddl += "ALTER SEQUENCE " + QuoteQualified(schema, name) + " OWNED BY " + d->owned_by + ";\n";
  }
  return ddl;
}

}  // namespace quorvel::schema
