// Reading what the creation DDL of tables, views, functions and sequences is made of, and one
// table's structure (columns, constraints, indexes); the text itself is built in ddl_text.cc.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "schema/ddl_text.h"
#include "schema/operation.h"
#include "schema/reader.h"
#include "sql/sql_quote.h"

namespace quorvel::schema {
namespace {

using sql::QuoteQualified;
using detail::Operation;

// The restriction shared by the keyed queries. {0} is the column that holds the relation id, which
// pg_class c and its schema n must match, and $1 and $2 are the schema and relation names the
// caller binds. It is defined before the constants built from it: their initialisers call Filtered
// at start-up, and within one file namespace-scope strings are initialised in order of definition.
const std::string kRelationFilter =
    "JOIN pg_catalog.pg_class c ON c.oid = {0} "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2";

// `head` (the select list and its own joins), restricted to the relation $1.$2 reached through
// the relation id `key`, then `tail` (further conditions and the order).
std::string Filtered(std::string_view head, std::string_view key, std::string_view tail) {
  // fmt::runtime is needed because the format text is a runtime string. For example,
  // Filtered("SELECT x FROM t", "t.rel", "ORDER BY x") gives "SELECT x FROM t JOIN
  // pg_catalog.pg_class c ON c.oid = t.rel JOIN ... WHERE n.nspname = $1 AND c.relname = $2 ORDER
  // BY x". A tail starting with AND extends that WHERE, so a head must not use the aliases c or n
  // itself.
  return std::string(head) + " " + fmt::format(fmt::runtime(kRelationFilter), key) + " " +
         std::string(tail);
}

// Columns of a relation of any kind named $1.$2, in attribute order, with system and dropped
// columns skipped; a missing default or comment reads as empty text. is_pk is true when the column
// is among the key columns of the primary-key index: k.pos <= indnkeyatts leaves out INCLUDE
// columns, and LIMIT 1 keeps one row per column.
const std::string kTableColumns = Filtered(
    "SELECT a.attname AS name, pg_catalog.format_type(a.atttypid, a.atttypmod) AS data_type, "
    "a.attnotnull AS not_null, "
    "COALESCE(pg_catalog.pg_get_expr(ad.adbin, ad.adrelid), '') AS default_expr, "
    "COALESCE(pg_catalog.col_description(a.attrelid, a.attnum), '') AS comment, "
    "COALESCE(pk.is_key, false) AS is_pk "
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
    "SELECT a.attname AS name, pg_catalog.format_type(a.atttypid, a.atttypmod) AS data_type, "
    "a.attnotnull AS not_null, CASE WHEN a.atthasdef AND NOT a.attidentity::text != '' "
    "THEN pg_catalog.pg_get_expr(ad.adbin, ad.adrelid) END AS default_expr, "
    "a.attidentity::text AS identity_kind, a.attgenerated::text AS generated, "
    "COALESCE(cn.nspname, '') AS collation_schema, COALESCE(co.collname, '') AS collation, "
    "COALESCE(ids.seqtype, '') AS seq_type, ids.seqstart AS seq_start, "
    "ids.seqincrement AS seq_increment, ids.seqmin AS seq_min, ids.seqmax AS seq_max, "
    "ids.seqcache AS seq_cache, ids.seqcycle AS seq_cycle "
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
    "SELECT con.conname AS name, con.contype::text AS type, "
    "pg_catalog.pg_get_constraintdef(con.oid, true) AS definition, "
    "(con.conislocal AND con.conparentid = 0) AS local FROM pg_catalog.pg_constraint con",
    "con.conrelid",
    "AND con.contype IN ('p', 'u', 'f', 'c', 'x') ORDER BY CASE con.contype WHEN 'p' THEN 1 "
    "WHEN 'u' THEN 2 WHEN 'f' THEN 3 WHEN 'c' THEN 4 WHEN 'x' THEN 5 ELSE 6 END, con.conname");

// Every index of the table but those behind its own primary key, unique and exclusion
// constraints (which the constraints create); an index that another table's foreign key
// relies on is the table's own. The last column tells an index attached to an index of the
// parent table.
const std::string kFetchIndexes = Filtered(
    "SELECT ic.relname AS name, pg_catalog.pg_get_indexdef(i.indexrelid) AS definition, "
    "i.indisunique AS is_unique, ic.relispartition AS attached FROM pg_catalog.pg_index i "
    "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid",
    "i.indrelid",
    "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint con "
    "WHERE con.conrelid = i.indrelid AND con.conindid = i.indexrelid "
    "AND con.contype IN ('p', 'u', 'x')) ORDER BY ic.relname");

// Reads the table's own pg_class row with no kind filter. The LEFT JOINs keep a table that
// inherits from nothing, and its parent fields then read as empty. ORDER BY inhseqno LIMIT 1 takes
// the first parent when there are several. partition_key is empty unless the table is itself
// partitioned, and bound is empty unless it is a partition.
const std::string kFetchPartitionInfo =
    "SELECT c.relispartition AS is_partition, "
    "COALESCE(pg_catalog.pg_get_partkeydef(c.oid), '') AS partition_key, "
    "(c.relpersistence = 'u') AS unlogged, "
    "COALESCE(pg_catalog.pg_get_expr(c.relpartbound, c.oid), '') AS bound, "
    "COALESCE(pn.nspname, '') AS parent_schema, COALESCE(p.relname, '') AS parent_name "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "LEFT JOIN pg_catalog.pg_inherits inh ON inh.inhrelid = c.oid "
    "LEFT JOIN pg_catalog.pg_class p ON p.oid = inh.inhparent "
    "LEFT JOIN pg_catalog.pg_namespace pn ON pn.oid = p.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 ORDER BY inh.inhseqno LIMIT 1";

// Sequences that belong to a column of the table (serial columns, OWNED BY); identity
// sequences are the column's own and are left out.
const std::string kFetchOwnedSequences = Filtered(
    "SELECT sn.nspname AS schema, sc.relname AS name, "
    "pg_catalog.format_type(s.seqtypid, NULL) AS data_type, s.seqincrement AS increment, "
    "s.seqmin AS min_value, s.seqmax AS max_value, s.seqstart AS start, s.seqcache AS cache, "
    "s.seqcycle AS cycle, a.attname AS column "
    "FROM pg_catalog.pg_depend d "
    "JOIN pg_catalog.pg_class sc ON sc.oid = d.objid AND sc.relkind = 'S' "
    "JOIN pg_catalog.pg_namespace sn ON sn.oid = sc.relnamespace "
    "JOIN pg_catalog.pg_sequence s ON s.seqrelid = sc.oid "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid",
    "d.refobjid",
    "AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass "
    "AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.deptype = 'a' "
    "ORDER BY sc.relname");

// Only a plain ('v') or materialized ('m') view matches, so ReadRow reports any other relation of
// that name as not found. A NULL definition reads as empty text.
const std::string kViewDefinition =
    "SELECT COALESCE(pg_catalog.pg_get_viewdef(c.oid, true), '') AS body, "
    "(c.relkind = 'm') AS materialized "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('v', 'm')";

// The privileges others hold on the view $1.$2, one row per grantee and grant option: PUBLIC
// first, then by role name; the owner's own rights are left out.
const std::string kViewGrants =
    "SELECT COALESCE(r.rolname, '') AS grantee, g.is_grantable AS grantable, "
    "pg_catalog.string_agg(g.privilege_type, ', ' ORDER BY pg_catalog.array_position("
    "ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'REFERENCES', 'TRIGGER'], "
    "g.privilege_type), g.privilege_type) AS privileges "
    "FROM (SELECT DISTINCT e.grantee, e.privilege_type, e.is_grantable "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "CROSS JOIN LATERAL pg_catalog.aclexplode(c.relacl) e "
    "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('v', 'm') "
    "AND e.grantee <> c.relowner) g "
    "LEFT JOIN pg_catalog.pg_roles r ON r.oid = g.grantee AND g.grantee <> 0 "
    "GROUP BY r.rolname, g.is_grantable ORDER BY r.rolname NULLS FIRST, g.is_grantable";

// A view's options (check_option, security_barrier, security_invoker) change what it does.
const std::string kViewSource =
    "SELECT pg_catalog.pg_get_viewdef(c.oid, true) AS body, (c.relkind = 'm') AS materialized, "
    "COALESCE(pg_catalog.array_to_string(c.reloptions, ', '), '') AS options "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('v', 'm')";

// $3 must equal the server's identity-argument text exactly, which tells overloads of one name
// apart; any mismatch gives no row, so ReadRow reports not found.
const std::string kFunctionDef =
    "SELECT pg_catalog.pg_get_functiondef(p.oid) AS definition "
    "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
    "WHERE n.nspname = $1 AND p.proname = $2 "
    "AND pg_catalog.pg_get_function_identity_arguments(p.oid) = $3";

using detail::ReadRow;
using detail::ReadRows;
using detail::RowReader;
using Params = std::vector<std::string>;

Result<std::vector<ColumnDef>> FetchColumns(const Operation& op, const Params& names) {
  // default_expr is read only for a column that has a default and is not an identity column,
  // because the NOT in kFetchColumns applies to the whole != test; otherwise it stays nullopt. A
  // stored generated column's expression arrives in the same field, and "s" in attgenerated marks
  // it.
  return ReadRows<ColumnDef>(op, kFetchColumns, names, [](RowReader& r) {
    ColumnDef c{.name = r.Text("name"),
                .data_type = r.Text("data_type"),
                .not_null = r.Bool("not_null"),
                .default_expr = r.Nullable("default_expr"),
                .identity_kind = r.Text("identity_kind"),
                .generated = r.Text("generated") == "s"};
    // The collation is non-empty only where the column's collation differs from its type's, since
    // the join in kFetchColumns matches nothing otherwise. It is stored quoted and
    // schema-qualified.
    if (std::string collation = r.Text("collation"); !collation.empty()) {
      c.collation = QuoteQualified(r.Text("collation_schema"), collation);
    }
    // The sequence columns are NULL for a column that is not an identity column, so the COALESCEd
    // seq_type guards these reads and identity keeps its zero defaults. The sequence is found
    // through its internal ('i') dependency on the column.
    if (std::string type = r.Text("seq_type"); !type.empty()) {
      c.identity = {.data_type = type,
                    .start = r.Int("seq_start"),
                    .increment = r.Int("seq_increment"),
                    .min_value = r.Int("seq_min"),
                    .max_value = r.Int("seq_max"),
                    .cache = r.Int("seq_cache"),
                    .cycle = r.Bool("seq_cycle")};
    }
    return c;
  });
}

// Primary key first, then unique, foreign key, check and exclusion constraints, each group sorted
// by name; a check "a_chk" and a primary key "z_pk" come out as z_pk, a_chk. local is false when
// conislocal is false or the constraint has a parent constraint.
Result<std::vector<ConstraintDef>> FetchConstraints(const Operation& op, const Params& names) {
  return ReadRows<ConstraintDef>(op, kFetchConstraints, names, [](RowReader& r) {
    return ConstraintDef{r.Text("name"), r.Text("type"), r.Text("definition"), r.Bool("local")};
  });
}

// Leaves out the indexes behind this table's own primary key, unique or exclusion constraints,
// which those constraints create, and sorts the rest by name. An index that another table's
// foreign key uses stays, because the NOT EXISTS matches only constraints of this table.
Result<std::vector<IndexDef>> FetchIndexes(const Operation& op, const Params& names) {
  return ReadRows<IndexDef>(op, kFetchIndexes, names, [](RowReader& r) {
    return IndexDef{r.Text("name"), r.Text("definition"), r.Bool("is_unique"), r.Bool("attached")};
  });
}

// Through ReadRow, a relation $1.$2 that does not exist gives not found; GetTableDDL calls this
// only after the columns were found.
Result<PartitionInfo> FetchPartitionInfo(const Operation& op, const Params& names) {
  return ReadRow<PartitionInfo>(op, kFetchPartitionInfo, names, [](RowReader& r) {
    return PartitionInfo{r.Bool("is_partition"), r.Text("partition_key"), r.Bool("unlogged"),
                         r.Text("bound"),        r.Text("parent_schema"), r.Text("parent_name")};
  });
}

// Sequences tied to a column by an automatic ('a') dependency, as serial columns and OWNED BY
// make. Identity sequences depend internally ('i'), so they do not appear.
Result<std::vector<OwnedSequence>> FetchOwnedSequences(const Operation& op, const Params& names) {
  return ReadRows<OwnedSequence>(op, kFetchOwnedSequences, names, [](RowReader& r) {
    return OwnedSequence{.sequence = {.schema = r.Text("schema"),
                                      .name = r.Text("name"),
                                      .data_type = r.Text("data_type"),
                                      .start = r.Int("start"),
                                      .increment = r.Int("increment"),
                                      .min_value = r.Int("min_value"),
                                      .max_value = r.Int("max_value"),
                                      .cache = r.Int("cache"),
                                      .cycle = r.Bool("cycle")},
                         .column = r.Text("column")};
  });
}

}  // namespace

// Lists the columns of any relation kind, views included, each with its primary-key flag; any
// query or read failure comes back as "table columns: <cause>".
Result<std::vector<ColumnInfo>> SchemaIntrospector::TableColumns(const std::string& schema,
                                                                 const std::string& table) const {
  // Each public method starts its own operation, so all its queries share one deadline. Without a
  // pool it fails with the not-connected error and no prefix.
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  auto columns = ReadRows<ColumnInfo>(*op, kTableColumns, {schema, table}, [](RowReader& r) {
    return ColumnInfo{r.Text("name"),         r.Text("data_type"), r.Bool("not_null"),
                      r.Text("default_expr"), r.Text("comment"),   r.Bool("is_pk")};
  });
  if (!columns) return WrapFail("table columns", columns.error());
  return columns;
}

Result<std::vector<ConstraintInfo>> SchemaIntrospector::TableConstraints(
    const std::string& schema, const std::string& table) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  // The same rows and order that the DDL path reads; only the local flag is dropped.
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
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  // The attached flag is dropped here; is_unique is kept.
  auto defs = FetchIndexes(*op, {schema, table});
  if (!defs) return WrapFail("table indexes", defs.error());
  std::vector<IndexInfo> out;
  for (IndexDef& d : *defs) out.push_back({std::move(d.name), std::move(d.definition), d.is_unique});
  return out;
}

Result<std::string> SchemaIntrospector::GetTableDDL(const std::string& schema,
                                                    const std::string& table) const {
  // Runs up to five queries in one operation under one deadline and stops at the first failure,
  // whose message names the step.
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  const Params names{schema, table};
  TableStructure t{.schema = schema, .name = table};
  auto columns = FetchColumns(*op, names);
  if (!columns) return WrapFail("get table DDL columns", columns.error());
  // kFetchColumns matches only ordinary and partitioned tables, so a view, a sequence or a missing
  // name all end here.
  if (columns->empty()) {
    return Fail("table {}.{} not found or has no columns", Quote(schema), Quote(table));
  }
  t.columns = std::move(*columns);
  auto constraints = FetchConstraints(*op, names);
  if (!constraints) return WrapFail("get table DDL constraints", constraints.error());
  t.constraints = std::move(*constraints);
  auto indexes = FetchIndexes(*op, names);
  if (!indexes) return WrapFail("get table DDL indexes", indexes.error());
  t.indexes = std::move(*indexes);
  auto partition = FetchPartitionInfo(*op, names);
  if (!partition) return WrapFail("get table DDL partition info", partition.error());
  t.partition = std::move(*partition);
  // A partition with a known parent gets the parent's columns for TableDdl and no owned-sequence
  // lookup. Every other table, including a partition whose parent name came back empty, gets its
  // owned sequences instead.
  if (t.partition.is_partition && !t.partition.parent_name.empty()) {
    // The parent is looked up by its own schema and name under the same kind filter, so it yields
    // columns only if it is an ordinary or partitioned table.
    auto parent = FetchColumns(*op, {t.partition.parent_schema, t.partition.parent_name});
    if (!parent) return WrapFail("get table DDL parent columns", parent.error());
    t.parent_columns = std::move(*parent);
  } else {
    auto sequences = FetchOwnedSequences(*op, names);
    if (!sequences) return WrapFail("get table DDL owned sequences", sequences.error());
    t.owned_sequences = std::move(*sequences);
  }
  // TableDdl only formats the collected structure; no further query runs.
  return TableDdl(t);
}

Result<ViewDef> SchemaIntrospector::ViewDefinition(const std::string& schema,
                                                   const std::string& view) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  const Params names{schema, view};
  auto def = ReadRow<ViewDef>(
      *op, kViewDefinition, names,
      [](RowReader& r) {
        return ViewDef{.definition = r.Text("body"), .is_materialized = r.Bool("materialized")};
      },
      "view definition");
  // The error already carries the "view definition: " prefix, including the not-found error for a
  // name that is not a view.
  if (!def) return def;
  // One GRANT text per row of kViewGrants. Rows come from relacl with the owner left out, and
  // DISTINCT merges duplicates from several grantors. The PUBLIC grantee joins no role, so its
  // name is empty, and NULLS FIRST puts it first. Privileges are joined in the fixed
  // SELECT-to-TRIGGER order: a role with grantable SELECT and UPDATE and plain INSERT gives
  // "INSERT", then "SELECT, UPDATE" with grant option. A NULL relacl gives no rows.
  auto grants = ReadRows<std::string>(
      *op, kViewGrants, names,
      [&](RowReader& r) {
        return GrantStatement(schema, view,
                              {.grantee = r.Text("grantee"),
                               .privileges = r.Text("privileges"),
                               .grantable = r.Bool("grantable")});
      },
      "view grants");
  // A query error arrives prefixed "view grants: "; a read error has no prefix because read_prefix
  // is left empty.
  if (!grants) return Fail(grants.error());
  def->grants.items = std::move(*grants);
  return def;
}

Result<std::string> SchemaIntrospector::GetViewDDL(const std::string& schema,
                                                   const std::string& view) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  const Params names{schema, view};
  // kViewSource joins the reloptions as "name=value, name=value", for example "check_option=local,
  // security_barrier=true", or gives empty text when there are none.
  auto source = ReadRow<ViewSource>(
      *op, kViewSource, names,
      [&](RowReader& r) {
        return ViewSource{.schema = schema,
                          .name = view,
                          .materialized = r.Bool("materialized"),
                          .options = r.Text("options"),
                          .body = r.Text("body")};
      },
      "get view DDL");
  if (!source) return Fail(source.error());
  ViewSource& v = *source;
  // Only a materialized view's indexes are read, so a plain view skips this query; the same index
  // query serves tables.
  if (v.materialized) {
    auto indexes = FetchIndexes(*op, names);
    if (!indexes) return WrapFail("get view DDL indexes", indexes.error());
    v.indexes = std::move(*indexes);
  }
  return ViewDdl(v);
}

Result<std::string> SchemaIntrospector::GetFunctionDDL(const std::string& schema,
                                                       const std::string& name,
                                                       const std::string& identity_args) const {
  auto op = Operation::Start(pool_, timeout_);
  if (!op) return Fail(op.error());
  // Every error, not found included, carries the "get function DDL: " prefix; FunctionDdl works on
  // the server's text alone.
  auto definition = ReadRow<std::string>(
      *op, kFunctionDef, {schema, name, identity_args},
      [](RowReader& r) { return r.Text("definition"); }, "get function DDL");
  if (!definition) return Fail(definition.error());
  return FunctionDdl(*definition);
}

Result<std::string> SchemaIntrospector::GetSequenceDDL(const std::string& schema,
                                                       const std::string& name) const {
  // SequenceDetail runs its own lookup and supplies the settings and owned_by; an empty owned_by
  // means no OWNED BY statement follows.
  auto d = SequenceDetail(schema, name);
  if (!d) return Fail(d.error());
  return SequenceDdl({.schema = schema,
                      .name = name,
                      .data_type = d->data_type,
                      .start = d->start,
                      .increment = d->increment,
                      .min_value = d->min_value,
                      .max_value = d->max_value,
                      .cache = d->cache,
                      .cycle = d->cycle},
                     d->owned_by);
}

}  // namespace quorvel::schema
