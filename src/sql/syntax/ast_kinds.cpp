// The kinds of the syntax tree as data: printout name and slots in appearance order.
#include <array>

#include "sql/syntax/ast.hpp"

namespace vellumark::sql {
namespace {

// One slot of a kind: list is L (true) when the slot may hold several children and O (false) when
// it holds one; slot_is_list reports it.
struct SlotDef {
  Slot slot;
  bool list;
};

// A kind's printout name and its slots, listed in the order their parts appear in SQL text; that
// order becomes each slot's rank.
struct KindDef {
  Kind kind;
  std::string_view name;
  std::vector<SlotDef> slots;
};

using S = Slot;
// Short names that keep the slot lists below readable.
constexpr bool L = true;
constexpr bool O = false;

// Built only once, by tables(), and discarded after the lookup arrays are filled.
std::vector<KindDef> kind_defs() {
  // Shared slot lists. The binary operators keep the left operand in This and the right in
  // Expression.
  const std::vector<SlotDef> bin = {{S::This, O}, {S::Expression, O}};
  const std::vector<SlotDef> like = {{S::This, O}, {S::Expression, O}, {S::Escape, O}};
  const std::vector<SlotDef> one = {{S::This, O}};
  const std::vector<SlotDef> exprs = {{S::Expressions, L}};
  // For set operations Using ranks between the left operand and the right, so its identifiers sit
  // between This and Expression in kids.
  const std::vector<SlotDef> setop = {{S::With, O},       {S::This, O},  {S::Using, L},
                                      {S::Expression, O}, {S::Order, O}, {S::Limit, O},
                                      {S::Offset, O},     {S::Fetch, O}};
  // Reordering an entry's slots changes every rank, and with it where slot_range and append place
  // new children. Removing a kind would leave it with an empty name, no slots and rank 0 for every
  // slot.
  return {
      {Kind::Select,
       "SELECT",
       {{S::With, O},
        {S::Distinct, O},
        {S::Top, O},
        {S::Expressions, L},
        {S::From, O},
        {S::Joins, L},
        {S::Laterals, L},
        {S::Connect, O},
        {S::Where, O},
        {S::Group, O},
        {S::Having, O},
        {S::Qualify, O},
        {S::Windows, L},
        {S::Sample, O},
        {S::Order, O},
        {S::Limit, O},
        {S::Offset, O},
        {S::Fetch, O}}},
      {Kind::Union, "UNION", setop},
      {Kind::Except, "EXCEPT", setop},
      {Kind::Intersect, "INTERSECT", setop},
      {Kind::Subquery,
       "SUBQUERY",
       {{S::This, O}, {S::Alias, O}, {S::Pivots, L}, {S::Order, O}, {S::Limit, O}, {S::Offset, O}}},
      {Kind::With, "WITH", exprs},
      {Kind::Cte, "CTE", {{S::Alias, O}, {S::Using, L}, {S::This, O}}},
      {Kind::TableAlias, "TABLEALIAS", {{S::This, O}, {S::Columns, L}}},
      {Kind::From, "FROM", one},
      {Kind::Join, "JOIN", {{S::This, O}, {S::Expression, O}, {S::On, O}, {S::Using, L}}},
      {Kind::Lateral, "LATERAL", {{S::This, O}, {S::Alias, O}}},
      {Kind::Table,
       "TABLE",
       {{S::Catalog, O},
        {S::Db, O},
        {S::This, O},
        {S::Args, L},
        {S::Version, O},
        {S::Alias, O},
        {S::Offset, O},
        {S::Sample, O},
        {S::Pivots, L}}},
      {Kind::TableFunction, "TABLEFUNCTION", {{S::This, O}, {S::Alias, O}, {S::Pivots, L}}},
      {Kind::Unnest, "UNNEST", {{S::Expressions, L}, {S::Alias, O}, {S::Offset, O}}},
      {Kind::Values, "VALUES", {{S::Expressions, L}, {S::Alias, O}}},
      {Kind::Where, "WHERE", one},
      {Kind::Group, "GROUP", exprs},
      {Kind::Rollup, "ROLLUP", exprs},
      {Kind::Cube, "CUBE", exprs},
      {Kind::GroupingSets, "GROUPINGSETS", exprs},
      {Kind::Having, "HAVING", one},
      {Kind::Qualify, "QUALIFY", one},
      {Kind::Order, "ORDER", exprs},
      {Kind::Ordered, "ORDERED", one},
      {Kind::Limit, "LIMIT", one},
      {Kind::Offset, "OFFSET", one},
      {Kind::Fetch, "FETCH", one},
      {Kind::Distinct, "DISTINCT", {{S::On, L}}},
      {Kind::Pivot,
       "PIVOT",
       {{S::Expressions, L},
        {S::Field, O},
        {S::Values, L},
        {S::Query, O},
        {S::Order, O},
        {S::Default, O},
        {S::Alias, O}}},
      {Kind::TableSample,
       "TABLESAMPLE",
       {{S::This, O}, {S::Unit, O}, {S::High, O}, {S::Name, O}, {S::Expression, O}}},
      {Kind::Version, "VERSION", one},
      {Kind::PivotQuery,
       "PIVOTQUERY",
       {{S::With, O},
        {S::This, O},
        {S::On, L},
        {S::Name, O},
        {S::Values, L},
        {S::Using, L},
        {S::Group, O},
        {S::Order, O},
        {S::Limit, O}}},
      {Kind::JoinedTable,
       "JOINEDTABLE",
       {{S::This, O}, {S::Joins, L}, {S::Laterals, L}, {S::Alias, O}, {S::Pivots, L}}},
      {Kind::Connect, "CONNECT", {{S::Start, O}, {S::Expression, O}}},
      {Kind::Alias, "ALIAS", {{S::This, O}, {S::Alias, O}}},
      {Kind::Column, "COLUMN", {{S::Catalog, O}, {S::Db, O}, {S::Table, O}, {S::This, O}}},
      {Kind::Identifier, "IDENTIFIER", {}},
      {Kind::Star, "STAR", {{S::Expression, O}, {S::Except, L}, {S::Replace, L}, {S::Rename, L}}},
      {Kind::Literal, "LITERAL", {}},
      {Kind::Null, "NULL", {}},
      {Kind::Boolean, "BOOLEAN", {}},
      {Kind::Parameter, "PARAMETER", {}},
      {Kind::Var, "VAR", {}},
      {Kind::And, "AND", bin},
      {Kind::Or, "OR", bin},
      {Kind::Eq, "EQ", bin},
      {Kind::Neq, "NEQ", bin},
      {Kind::Lt, "LT", bin},
      {Kind::Lte, "LTE", bin},
      {Kind::Gt, "GT", bin},
      {Kind::Gte, "GTE", bin},
      {Kind::Add, "ADD", bin},
      {Kind::Sub, "SUB", bin},
      {Kind::Mul, "MUL", bin},
      {Kind::Div, "DIV", bin},
      {Kind::Mod, "MOD", bin},
      {Kind::Dpipe, "DPIPE", bin},
      {Kind::Operator, "OPERATOR", bin},
      {Kind::Like, "LIKE", like},
      {Kind::ILike, "ILIKE", like},
      {Kind::SimilarTo, "SIMILARTO", like},
      {Kind::Is, "IS", bin},
      {Kind::DistinctFrom, "DISTINCTFROM", bin},
      {Kind::Collate, "COLLATE", bin},
      {Kind::AtTimeZone, "ATTIMEZONE", {{S::This, O}, {S::Zone, O}}},
      {Kind::Not, "NOT", one},
      {Kind::Neg, "NEG", one},
      {Kind::BitNot, "BITNOT", one},
      {Kind::Paren, "PAREN", one},
      {Kind::Exists, "EXISTS", one},
      {Kind::In, "IN", {{S::This, O}, {S::Expressions, L}, {S::Query, O}, {S::Field, O}}},
      {Kind::Between, "BETWEEN", {{S::This, O}, {S::Low, O}, {S::High, O}}},
      {Kind::Any, "ANY", one},
      {Kind::Case, "CASE", {{S::This, O}, {S::Ifs, L}, {S::Default, O}}},
      {Kind::When, "WHEN", bin},
      {Kind::Cast, "CAST", {{S::This, O}, {S::To, O}, {S::Format, O}}},
      {Kind::DataType, "DATATYPE", exprs},
      {Kind::ColumnDef,
       "COLUMNDEF",
       {{S::This, O}, {S::To, O}, {S::Expression, O}, {S::Default, O}}},
      {Kind::Function, "FUNCTION", {{S::Args, L}, {S::Order, O}, {S::Limit, O}}},
      {Kind::Extract, "EXTRACT", bin},
      {Kind::Trim, "TRIM", {{S::Expression, O}, {S::This, O}}},
      {Kind::Filter, "FILTER", bin},
      {Kind::WithinGroup, "WITHINGROUP", {{S::This, O}, {S::Order, O}}},
      {Kind::Window,
       "WINDOW",
       {{S::This, O}, {S::Name, O}, {S::Alias, O}, {S::Partition, L}, {S::Order, O}, {S::Spec, O}}},
      {Kind::WindowSpec, "WINDOWSPEC", {{S::Start, O}, {S::End, O}, {S::Except, O}}},
      {Kind::FrameBound, "FRAMEBOUND", one},
      {Kind::Interval, "INTERVAL", {{S::This, O}, {S::Unit, O}}},
      {Kind::Array, "ARRAY", {{S::To, O}, {S::Expressions, L}}},
      {Kind::Struct, "STRUCT", {{S::To, O}, {S::Expressions, L}}},
      {Kind::Map, "MAP", exprs},
      {Kind::KeyValue, "KEYVALUE", bin},
      {Kind::Bracket, "BRACKET", {{S::This, O}, {S::Expressions, L}}},
      {Kind::Slice, "SLICE", {{S::Low, O}, {S::High, O}, {S::Expression, O}}},
      {Kind::Dot, "DOT", bin},
      {Kind::JsonPath, "JSONPATH", one},
      {Kind::Lambda, "LAMBDA", {{S::Expressions, L}, {S::This, O}}},
      {Kind::Kwarg, "KWARG", bin},
      {Kind::Tuple, "TUPLE", exprs},
      {Kind::Plus, "PLUS", one},
      {Kind::Prefixed, "PREFIXED", one},
      {Kind::Comprehension,
       "COMPREHENSION",
       {{S::This, O}, {S::Expressions, L}, {S::Expression, O}, {S::Where, O}}},
      {Kind::HavingMax, "HAVINGMAX", bin},
      {Kind::Prior, "PRIOR", one},
      {Kind::ConnectByRoot, "CONNECTBYROOT", one},
      {Kind::TableArgument, "TABLEARGUMENT", one},
      {Kind::MatchRecognize,
       "MATCHRECOGNIZE",
       {{S::Partition, L},
        {S::Order, O},
        {S::Expressions, L},
        {S::Rows, O},
        {S::Skip, O},
        {S::To, O},
        {S::Pattern, O},
        {S::Define, L},
        {S::Alias, O}}},
  };
}

// Array sizes taken from the enums' Count_ markers.
constexpr size_t NK = static_cast<size_t>(Kind::Count_);
constexpr size_t NS = static_cast<size_t>(Slot::Count_);

// Lookup tables indexed by kind, then by slot. rank fits in uint8_t because a kind has at most 18
// slots (Select).
struct Tables {
  std::array<std::string_view, NK> names{};
  std::array<std::vector<Slot>, NK> slots{};
  std::array<std::array<bool, NS>, NK> is_list{};
  std::array<std::array<uint8_t, NS>, NK> rank{};
};

const Tables& tables() {
  // A function-local static, so it is built on first use and thread-safely under C++11 rules.
  static const Tables t = [] {
    Tables r;
    for (const KindDef& d : kind_defs()) {
      auto k = static_cast<size_t>(d.kind);
      r.names[k] = d.name;
      // Every slot first gets the kind's slot count, the "absent" value slot_rank reports.
      // Example: Join has 4 slots, so rank[Join][Where] = 4 while rank[Join][On] = 2.
      r.rank[k].fill(static_cast<uint8_t>(d.slots.size()));
      for (size_t i = 0; i < d.slots.size(); ++i)
        r.rank[k][static_cast<size_t>(d.slots[i].slot)] = static_cast<uint8_t>(i);
      for (const SlotDef& s : d.slots) {
        r.slots[k].push_back(s.slot);
        // is_list stays false for slots a kind lacks.
        r.is_list[k][static_cast<size_t>(s.slot)] = s.list;
      }
    }
    return r;
  }();
  return t;
}

// Indexed by Slot's numeric value, so it must follow the enum's order; Slot::Partition prints as
// "partition_by".
constexpr std::string_view SLOT_NAMES[] = {
    "this",    "expression", "expressions",  "alias",  "columns", "catalog",  "db",     "table",
    "with",    "distinct",   "top",          "from",   "joins",   "laterals", "where",  "group",
    "having",  "qualify",    "windows",      "order",  "limit",   "offset",   "fetch",  "on",
    "using",   "args",       "partition_by", "spec",   "start",   "end",      "ifs",    "default",
    "to",      "escape",     "low",          "high",   "unit",    "query",    "pivots", "sample",
    "version", "except",     "replace",      "rename", "field",   "values",   "name",   "zone",
    "format",  "connect",    "rows",         "skip",   "pattern", "define"};
// Catches a count mismatch only; two names swapped in place would still compile.
static_assert(std::size(SLOT_NAMES) == NS);

} // namespace

std::string_view kind_name(Kind k) {
  return tables().names[static_cast<size_t>(k)];
}
std::string_view slot_name(Slot s) {
  return SLOT_NAMES[static_cast<size_t>(s)];
}
std::span<const Slot> kind_slots(Kind k) {
  return tables().slots[static_cast<size_t>(k)];
}
size_t slot_rank(Kind k, Slot s) {
  // Asked on almost every child insertion and slot lookup, so the table reference is cached in its
  // own static.
  static const Tables& t = tables();
  return t.rank[static_cast<size_t>(k)][static_cast<size_t>(s)];
}
// False both for single-child slots and for slots the kind does not have.
bool slot_is_list(Kind k, Slot s) {
  return tables().is_list[static_cast<size_t>(k)][static_cast<size_t>(s)];
}

} // namespace vellumark::sql
