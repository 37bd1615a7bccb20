// SQL dialects as data: quoting, string and comment forms, reserved words and the functions whose
// arguments are parsed specially. One definition per dialect file under dialects/.
#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace vellumark::sql {

enum class Dialect : uint8_t {
  Neutral,
  BigQuery,
  Snowflake,
  Databricks,
  Redshift,
  Postgres,
  DuckDB
};

// A function whose argument at `index` is a date part (MONTH, day, 'week'...) rather than an
// expression.
struct DatePartArg {
  std::string_view function;
  int index;
};

struct DialectSpec {
  Dialect dialect;
  std::string_view name;
  char quote_open = '"';
  char quote_close = '"';
  // The warehouse reads \` and \\ inside quoted identifiers, as in its strings, instead of a
  // doubled closing quote.
  bool identifier_backslash_escapes = false;
  bool double_quote_strings = false;  // "..." is a string, not an identifier
  bool backslash_escapes = false;     // '\n' style escapes in ordinary strings
  bool hash_comments = false;         // # starts a line comment
  bool slash_comments = false;        // // starts a line comment
  bool dollar_strings = false;        // $tag$...$tag$
  bool triple_quoted = false;         // '''...''' and """..."""
  bool raw_bytes_prefixes = false;    // r'..', b'..', rb'..'
  bool escape_strings = false;        // E'..'
  bool nested_comments = false;       // /* /* */ */
  bool dollar_in_identifiers = false; // a$b
  bool colon_paths = false;           // col:a.b[0]
  bool double_colon_cast = true;      // x::type
  bool json_arrows = false;           // -> and ->>
  bool lambdas = false;               // x -> expr inside function arguments
  bool supports_top = false;          // SELECT TOP n
  bool supports_qualify = false;
  bool bracket_struct = false;    // {'a': 1} struct literals
  bool hyphenated_tables = false; // my-project.ds.tbl
  bool lateral_view = false;      // LATERAL VIEW explode(...)
  bool exclude_keyword = false;   // * EXCLUDE (...)
  // Words that cannot be used as implicit aliases or bare identifiers, beyond the common ones.
  std::span<const std::string_view> reserved;
  std::span<const DatePartArg> date_part_args;
  std::span<const std::string_view> pseudocolumns;
};

const DialectSpec& dialect_spec(Dialect d);
// "bigquery", "snowflake", "databricks", "redshift", "postgres", "duckdb"; "" or "neutral" for the
// default dialect. Absent for any other text.
std::optional<Dialect> dialect_from_name(std::string_view name);
std::string_view dialect_name(Dialect d);

// Per-dialect definitions (dialects/*.cpp).
const DialectSpec& neutral_dialect();
const DialectSpec& bigquery_dialect();
const DialectSpec& snowflake_dialect();
const DialectSpec& databricks_dialect();
const DialectSpec& redshift_dialect();
const DialectSpec& postgres_dialect();
const DialectSpec& duckdb_dialect();

} // namespace vellumark::sql
