// SQL dialects as data: quoting, string and comment forms, the forms only some dialects read,
// reserved words, the functions whose arguments are parsed specially, and how names resolve
// (case, pivot and VALUES column names, lateral references). One definition per dialect file,
// written with designated initialisers: a field left out keeps the default given here.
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

enum class CaseFold : uint8_t { Lower, Upper };

// How a warehouse resolves the case of names.
// A function whose call gives the fields of a struct as columns. `of_array`: it takes an array
// of structs (one row per element); else a struct, or with recursive := true a list of them.
struct SpreadFunction {
  std::string_view name; // lower case
  bool of_array;
};

struct IdentifierCase {
  CaseFold unquoted = CaseFold::Lower; // unquoted names are folded this way
  bool quoted_folded = false;          // names match regardless of case even when quoted
  bool tables_keep_case = false;       // table paths are case-sensitive, quoted or not
};

// Where a select item's alias stands for the item's expression. A source column of the same
// name wins, except in GROUP BY where `group_by_alias_first`.
struct AliasRefs {
  bool select_list = false; // later items of the same select list (lateral aliases)
  bool where = true;
  bool group_by = true;
  bool group_by_bare_only = false; // only a GROUP BY item that is the alias alone
  bool group_by_alias_first = false;
  bool having = true;
  bool qualify = true;
};

// How a warehouse names the columns of PIVOT and UNPIVOT.
struct PivotNaming {
  bool quote_strings = false;       // a string value keeps its single quotes ('paid')
  bool number_underscore = false;   // a number value is written _1, with -/. spelled out
  bool alias_first = false;         // alias_value rather than value_alias
  bool single_drops_alias = false;  // one aggregate: the value alone, alias or not
  bool unpivot_value_first = false; // UNPIVOT outputs the value columns before the name column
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
  bool double_quote_strings = false; // "..." is a string, not an identifier
  bool backslash_escapes = false;    // '\n' style escapes in ordinary strings
  // \xhh and \ooo in a (non-bytes) string name a Unicode character rather than one byte.
  bool escapes_code_points = false;
  bool hash_comments = false;         // # starts a line comment
  bool slash_comments = false;        // // starts a line comment
  bool dollar_strings = false;        // $tag$...$tag$
  bool triple_quoted = false;         // '''...''' and """..."""
  bool raw_bytes_prefixes = false;    // r'..', b'..', rb'..'
  bool escape_strings = false;        // E'..'
  bool nested_comments = false;       // /* /* */ */
  bool dollar_in_identifiers = false; // a$b
  bool non_ascii_names = true;        // letters beyond ASCII in unquoted names (café)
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
  // Forms only some dialects read.
  bool at_parameters = false;          // @name query parameters
  bool div_keyword = false;            // a DIV b, integer division
  bool keeps_double_colon_cast = true; // x::type is kept as written, not made CAST(x AS type)
  bool bracket_arrays = true;          // [1, 2] array literals
  bool star_ilike = false;             // * ILIKE '%id%' picks columns by name pattern
  bool string_aliases = true;          // AS 'name'
  bool from_first = false;             // FROM t [SELECT ...]
  bool file_tables = false;            // FROM 'data/file.parquet' reads a file as a table
  bool quoted_dotted_paths = false;    // `proj.ds.tbl` names several parts
  bool long_table_paths = false;       // proj.ds.INFORMATION_SCHEMA.TABLES: four parts and more
  bool at_before_versions = false;     // AT(TIMESTAMP => ...) and BEFORE(STATEMENT => ...)
  bool sample_keyword = false;         // SAMPLE as well as TABLESAMPLE
  bool numeric_suffixes = false;       // 1L, 2Y, 3S, 1.5D, 2F, 1BD: typed numbers
  bool dollar_parameters = false;      // $name prepared-statement parameters
  bool jsonb_operators = false;        // ?|, ?& and @? on jsonb
  bool variadic_args = false;          // f(VARIADIC arr)
  bool xml_functions = false;          // XMLELEMENT(NAME x, XMLATTRIBUTES(v AS a))
  bool rows_from = false;              // FROM ROWS FROM (f(), g()) [WITH ORDINALITY]
  bool partiql_at = false;             // FROM t.arr AS e AT i: the index of each element
  bool at_versions = false;            // t AT (VERSION => 3)
  bool using_sample = false;           // USING SAMPLE 10%, TABLESAMPLE reservoir(20%)
  bool limit_percent = false;          // LIMIT 10 PERCENT
  bool recursive_using_key = false;    // WITH RECURSIVE r USING KEY (k) AS (...)
  bool pivot_statement = false;        // PIVOT t ON c USING agg(x) as a query of its own
  bool list_comprehensions = false;    // [x * 2 FOR x IN l IF x > 0]
  bool unpack_columns = false;         // f(*COLUMNS(...)) spreads the columns as arguments
  bool columns_expressions = false;    // COLUMNS('regex') selects the columns it matches
  bool interval_expressions = false;   // INTERVAL n - 1 DAY: the amount is any expression
  bool table_arguments = false;        // f(MODEL m, TABLE t) and ANY_VALUE(x HAVING MAX y)
  bool connect_by = false;             // START WITH / CONNECT BY PRIOR, CONNECT_BY_ROOT x
  bool stage_references = false;       // FROM @stage/path (FILE_FORMAT => ...)
  bool match_recognize = false;        // t MATCH_RECOGNIZE (... PATTERN (a b+ $) ...)
  bool cluster_by = false;             // SELECT ... CLUSTER BY a
  bool exclude_after_items = false;    // SELECT *, a EXCLUDE b, c: left out of the whole list
  bool hash_temp_tables = false;       // FROM #temp: a session's temporary table
  bool table_descendants = false;      // FROM t*: the table and the tables that inherit from it
  bool operator_calls = false;         // a OPERATOR(schema.+) b
  bool qualified_using = false;        // JOIN ... USING (t.col)
  bool identifier_calls = false;       // IDENTIFIER('f')(x): a call of a function named by text
  bool object_wildcards = false;       // {*} and {t.* EXCLUDE a}: an object of a row's columns
  bool slice_steps = false;            // l[1:10:2]: a slice with a step
  bool brace_parameters = false;       // ${name} variables substituted before the query runs
  bool hex_strings = false;            // X'1A2B' binary literals
  bool cte_without_as = false;         // WITH t (SELECT ...): the body straight after the name
  // How the generator writes what the dialects spell differently.
  std::string_view try_cast = "TRY_CAST"; // the cast that gives NULL when it fails
  bool sample_before_alias = false;       // t TABLESAMPLE (...) AS a, else t AS a TABLESAMPLE

  // Words that cannot be bare identifiers (nor implicit aliases), beyond the common ones.
  std::span<const std::string_view> reserved = {};
  // Words that are names elsewhere but end an expression where an implicit alias could stand.
  std::span<const std::string_view> alias_stops = {};
  std::span<const DatePartArg> date_part_args = {};
  std::span<const std::string_view> pseudocolumns = {};

  // How names resolve, for scopes and qualification.
  IdentifierCase identifier_case = {};
  PivotNaming pivot_naming = {};
  AliasRefs alias_refs = {};
  // a.b.c reads field b.c of column a (structs, SUPER navigation) when a names no source.
  bool dot_field_access = true;
  // A source's name used as a value stands for its whole row (SELECT t FROM t, TO_JSON(t)).
  bool table_value_refs = false;
  bool lateral_derived_tables = false;    // a derived table may read earlier sources unmarked
  bool unnest_value_tables = false;       // UNNEST without a column list is read by its alias
  bool positional_columns = false;        // $1, t.$2: a source's column by its position
  bool renames_duplicate_outputs = false; // k, k becomes k, k_1 (DuckDB)
  // Calls that spread a struct into one column per field, whatever their alias, in a select list
  // or as a table function (DuckDB's UNNEST(struct), Databricks' inline(array of structs)).
  std::span<const SpreadFunction> spread_functions = {};
  // VALUES rows without a column list: columns <prefix><n>, n counted from values_column_first.
  std::string_view values_column_prefix = "column";
  int values_column_first = 1;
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
