/*
 * Builds the Jinja text of dbt macros that create or drop a clone schema, shaped per warehouse by
 * its record. The record decides how names are quoted, whether the schema is prefixed with the
 * database, and whether the copy is one schema-level CLONE or a templated statement per table.
 * Each statement is stored in a set block and then either run or, on a dry run, logged. A guard
 * placed before the statements raises a compile error when the schema exists without the marker
 * table that the create macro adds last.
 */
#include "warehouse/clone_statements.hpp"

#include "warehouse/macro_runner.hpp"
#include "warehouse/warehouse_record.hpp"

namespace vellumark::warehouse {

namespace {

using foundation::DBTDialect;

bool plain_identifier(std::string_view name) {
  // ASCII letters, digits and underscore only, not starting with a digit: "order_2" passes, while
  // "2nd" and "é" do not.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
    return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string sql_literal(const WarehouseRecord& record, std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Quotes are doubled, and backslashes are doubled only where the warehouse treats them as
    // escapes: it's becomes 'it''s'.
    if (c == '\'')
      out += "''";
    else if (c == '\\' && record.backslash_escapes)
      out += "\\\\";
    else
      out += c;
  }
  return out + "'";
}

std::string qualified(DBTDialect dialect, std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty())
      out += '.';
    // Each part is quoted on its own, so with '"' as the quote {"db", "my schema"} gives db."my
    // schema".
    out += quote_identifier(dialect, part);
  }
  return out;
}

// A Jinja set block whose body is `text` exactly.
std::string set_block(std::string_view name, std::string_view text) {
  return "{% set " + std::string(name) + " %}\n" + jinja_verbatim(text) + "\n{% endset %}\n";
}

std::string run_line(std::string_view statement, bool dry_run) {
  // The statement name is a variable made by an earlier set_block, so that block must come first
  // in the text.
  return dry_run ? "{% do log(" + std::string(statement) + ", info=true) %}\n"
                 : "{% do run_query(" + std::string(statement) + ") %}\n";
}

std::string clone_schema_name(const WarehouseRecord& record, std::string_view db,
                              std::string_view clone_schema) {
  return record.schema_in_database ? qualified(record.dialect, {db, clone_schema})
                                   : quote_identifier(record.dialect, clone_schema);
}

// Refuses a clone schema that exists without the marker: it may hold anyone's data.
std::string guard(const WarehouseRecord& record, std::string_view clone_schema) {
  const std::string schema = jinja_string(clone_schema);
  const std::string message =
      jinja_string("Schema " + std::string(clone_schema) +
                   " exists and was not made by a clone: it is left untouched");
  std::string text;
  std::string exists;
  std::string marked;
  // Schema and marker names are compared in lower case through information_schema counts; other
  // warehouses ask dbt's adapter directly.
  if (record.catalog_queries) {
    const std::string literal = sql_literal(record, clone_schema);
    text += set_block("schema_count_stmt",
                      "select count(*) from information_schema.schemata where lower(schema_name) "
                      "= lower(" +
                          literal + ")");
    text += set_block("marker_count_stmt",
                      "select count(*) from information_schema.tables where lower(table_schema) "
                      "= lower(" +
                          literal +
                          ") and lower(table_name) = " + sql_literal(record, CLONE_MARKER_TABLE));
    exists = "run_query(schema_count_stmt).columns[0].values()[0] > 0";
    marked = "run_query(marker_count_stmt).columns[0].values()[0] > 0";
  } else {
    exists = "adapter.check_schema_exists(target.database, " + schema + ")";
    marked = "adapter.get_relation(database=target.database, schema=" + schema +
             ", identifier=" + jinja_string(CLONE_MARKER_TABLE) + ")";
  }
  // dbt's execute flag keeps the queries from running while dbt only parses.
  text += "{% if execute and " + exists + " and not " + marked +
          " %}{{ exceptions.raise_compiler_error(" + message + ") }}{% endif %}\n";
  return text;
}

} // namespace

std::string quote_identifier(DBTDialect dialect, std::string_view name) {
  const WarehouseRecord& record = warehouse_record(dialect);
  if (!record.quote_plain_names && plain_identifier(name))
    return std::string(name);
  std::string out(1, record.identifier_quote);
  for (char c : name) {
    // Backtick quoting escapes with a backslash, while other quotes double themselves: with '"',
    // a"b becomes "a""b"; with '`', a`b becomes `a\`b`.
    if (c == record.identifier_quote)
      out += record.identifier_quote == '`' ? std::string("\\`") : std::string(2, c);
    else if (c == '\\' && record.identifier_quote == '`')
      out += "\\\\";
    else
      out += c;
  }
  return out + record.identifier_quote;
}

std::string jinja_string(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // it's becomes 'it\'s' and a newline becomes the two characters \n, so the text stays one
    // Jinja string literal.
    if (c == '\'' || c == '\\')
      out += '\\';
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "'";
}

std::string create_clone_macro(const CloneMacroInput& input) {
  const WarehouseRecord& record = warehouse_record(input.dialect);
  const std::string clone_schema = clone_schema_name(record, input.db, input.clone_schema);
  std::string statements;
  // An empty template means the warehouse clones a whole schema; otherwise each table is copied
  // from prod_db.<its schema>.<alias> to <its database>.<clone schema>.<alias>.
  if (record.table_copy.empty()) {
    statements = "CREATE OR REPLACE SCHEMA " + clone_schema + " CLONE " +
                 qualified(input.dialect, {input.prod_db, input.prod_schema}) + ";";
  } else {
    for (const auto& table : input.tables) {
      const std::string clone =
          qualified(input.dialect, {table.database, input.clone_schema, table.alias});
      const std::string original =
          qualified(input.dialect, {input.prod_db, table.schema, table.alias});
      if (!statements.empty())
        statements += "\n";
      statements += replace_all(replace_all(std::string(record.table_copy), "<clone>", clone),
                                "<original>", original);
    }
  }
  std::string text = "USE DATABASE " + jinja_verbatim(input.db) + "\n";
  text += guard(record, input.clone_schema);
  text += set_block("schemas_stmt", "CREATE SCHEMA IF NOT EXISTS " + clone_schema);
  // With no tables, statements stays empty and no clone block is written.
  if (!statements.empty())
    text += set_block("clone_stmt", statements);
  text += set_block("marker_stmt", "CREATE TABLE IF NOT EXISTS " + clone_schema + "." +
                                       quote_identifier(input.dialect, CLONE_MARKER_TABLE) +
                                       " (vellumark_clone INT)");
  // Runs follow the guard in the order schema, copy, marker, so the marker table is created only
  // after the earlier statements have run.
  text += run_line("schemas_stmt", input.dry_run);
  // An empty statement is an error on some warehouses: nothing to copy, nothing to run.
  if (!statements.empty())
    text += run_line("clone_stmt", input.dry_run);
  text += run_line("marker_stmt", input.dry_run);
  return text;
}

std::string delete_clone_macro(DBTDialect dialect, std::string_view db,
                               std::string_view clone_schema, bool dry_run) {
  const WarehouseRecord& record = warehouse_record(dialect);
  std::string text = "USE DATABASE " + jinja_verbatim(db) + "\n";
  text += guard(record, clone_schema);
  // The guard comes before the drop, so an existing schema without the marker raises before the
  // drop runs.
  text += set_block("delete_stmt", "DROP SCHEMA IF EXISTS " +
                                       clone_schema_name(record, db, clone_schema) +
                                       std::string(record.drop_suffix));
  text += run_line("delete_stmt", dry_run);
  return text;
}

} // namespace vellumark::warehouse
