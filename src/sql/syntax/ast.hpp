// Syntax tree of one SQL statement: nodes live in an arena owned by `Tree`; every node has a kind,
// a few fixed fields, ordered child slots (in the order the parts appear in SQL text) and a
// parent link. Detached nodes stay in the arena, so pointers stay valid for the tree's lifetime.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

enum class Kind : uint8_t {
  // queries and clauses
  Select,
  Union,
  Except,
  Intersect,
  Subquery,
  With,
  Cte,
  TableAlias,
  From,
  Join,
  Lateral,
  Table,
  TableFunction,
  Unnest,
  Values,
  Where,
  Group,
  Rollup,
  Cube,
  GroupingSets,
  Having,
  Qualify,
  Order,
  Ordered,
  Limit,
  Offset,
  Fetch,
  Distinct,
  Pivot,
  TableSample,
  Version,
  PivotQuery, // DuckDB's PIVOT statement
  JoinedTable,
  Connect, // START WITH start CONNECT BY expression; flag ALT when START WITH comes second
  // names and atoms
  Alias,
  Column,
  Identifier,
  Star,
  Literal,
  Null,
  Boolean,
  Parameter,
  Var,
  // binary operators (slots this, expression)
  And,
  Or,
  Eq,
  Neq,
  Lt,
  Lte,
  Gt,
  Gte,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Dpipe,
  Operator,
  Like,
  ILike,
  SimilarTo,
  Is,
  DistinctFrom,
  Collate,
  AtTimeZone,
  // unary and other expressions
  Not,
  Neg,
  BitNot,
  Paren,
  Exists,
  In,
  Between,
  Any,
  Case,
  When,
  Cast,
  DataType,
  ColumnDef,
  Function,
  Extract,
  Trim,
  Filter,
  WithinGroup,
  Window,
  WindowSpec,
  FrameBound,
  Interval,
  Array,
  Struct,
  Map,
  KeyValue,
  Bracket,
  Slice,
  Dot,
  JsonPath,
  Lambda,
  Kwarg,
  Tuple,
  Plus,           // unary +
  Prefixed,       // an argument after a marker: VARIADIC arr, NAME tag, *COLUMNS(...)
  Comprehension,  // [expr FOR x IN list IF cond]
  HavingMax,      // aggregate argument x HAVING MAX y: this, expression; text "MAX" or "MIN"
  TableArgument,  // MODEL m / TABLE t as a function argument: this (Table); text the word
  Prior,          // PRIOR x in a CONNECT BY condition
  ConnectByRoot,  // CONNECT_BY_ROOT x
  MatchRecognize, // Snowflake's row pattern matching after a source (in its pivots slot)
  Count_          // number of kinds; not a kind
};

// Shapes of the main kinds (slots in appearance order; see ast_kinds.cpp for all):
//   Select      with, distinct, top, expressions, from, joins, laterals, connect, where, group,
//               having, qualify, windows, sample (USING SAMPLE), order, limit, offset, fetch;
//               text "STRUCT"/"VALUE" for SELECT AS STRUCT/VALUE.
//   Union, Except, Intersect  with, this (left operand), expression (right), order, limit...;
//               flags ALL, DISTINCT, BY_NAME (with ALT: CORRESPONDING), STRICT (STRICT
//               CORRESPONDING); using (identifiers: BY NAME ON (a, b), CORRESPONDING BY (a, b));
//               text the side word ("LEFT", "FULL OUTER", "INNER", "OUTER"; "" when absent).
//               Chains are left-deep.
//   Subquery    this (query), alias (TableAlias), pivots, order, limit, offset (the ORDER BY
//               and LIMIT written after a parenthesized query: (SELECT ...) LIMIT 1).
//   JoinedTable this (first source), joins, laterals, alias, pivots: joins in parentheses
//               used as one source (a LEFT JOIN (b JOIN c ON ...) ON ...).
//   ColumnDef   this (name), to (type), expression (XMLTABLE's PATH), default; flag NEGATED for
//               NOT NULL, ORDINALITY for FOR ORDINALITY, ALT for name: type.
//   Unnest      expressions, alias, offset (WITH OFFSET's name); flag UNPIVOT for Redshift's
//               UNPIVOT c.obj AS v AT k (offset: the attribute name k).
//   Cte         alias (TableAlias: name and column list), using (USING KEY names), this (query).
//   TableSample this (size), unit (Var "%" for 10%), high (BUCKET x OUT OF high), name (method
//               written after the size), expression (seed); text the method written before
//               the size; flags PERCENT, ROWS, ALT (SAMPLE keyword), KEYWORD (seed written
//               SEED, not REPEATABLE). In a Select's sample slot: USING SAMPLE.
//   Table       catalog, db, this (identifiers; a string Literal for DuckDB files; a Var for a
//               stage, @name/path), args (a stage's named options), version, alias, offset
//               (PartiQL AT index), sample, pivots. A longer path keeps its last two parts as
//               db and this; the leading ones join into one catalog identifier flagged PATH
//               ("proj.region-us").
//   Join        this (source), expression (ASOF MATCH_CONDITION), on, using (identifiers); text
//               the join words ("LEFT OUTER", "CROSS", "INNER DIRECTED", "" for plain JOIN);
//               flag COMMA for a comma join.
//   Column      catalog, db, table, this (Identifier, or Star for t.*).
//   Alias       this (expression), alias (Identifier).
//   Function    args, order, limit; text the name as written, qualifier included
//               ("SAFE.DIVIDE", "my_schema.f").
//   Window      this (the function; none in a WINDOW clause), name (set by a WINDOW clause),
//               alias (the window referred to: OVER w), partition_by, order, spec.
//   Cast        this, to (DataType), format; text "CAST" or "TRY_CAST"; flags DCOLON, TYPED,
//               ALT for a number written with a type suffix (1L).
//   PivotQuery  with, this (source), on (expressions, IN lists included), name and values
//               (UNPIVOT's INTO NAME n VALUE v), using (aggregates), group, order, limit:
//               PIVOT t ON c USING sum(x) GROUP BY g; flag UNPIVOT; text the keyword as
//               written ("PIVOT", "PIVOT_WIDER", "UNPIVOT", "PIVOT_LONGER").
//   MatchRecognize  partition_by, order, expressions (measures: Alias), rows (Var: "ONE ROW PER
//               MATCH", ...), skip (Var: "PAST LAST ROW", "TO NEXT ROW", "TO FIRST"...), to (the
//               symbol skipped to), pattern (Var: the pattern as written), define (Alias: the
//               condition named by its symbol), alias. Sits in a source's pivots slot.
//   Lambda      expressions (the parameters), this (the body); flag KEYWORD for LAMBDA x : body.
//   WindowSpec  start, end (FrameBound), except (Var: EXCLUDE CURRENT ROW, GROUP, TIES, NO
//               OTHERS); text ROWS, RANGE or GROUPS.
//   Version     this (the point in time, or the AT/BEFORE call); text the words before it;
//               flag ALT when written after the source's alias.
//   Order       expressions (Ordered); flag ALL for ORDER BY ALL; text "CLUSTER" for CLUSTER BY.
//   Slice       low, high, expression (the step: l[1:10:2]).
//   Prefixed    this; text the marker as written before it ("VARIADIC", "NAME", "*", and
//               RUNNING/FINAL before a MATCH_RECOGNIZE navigation).
//   Comprehension  this (the element), expressions (the variables), expression (the list),
//               where (the condition, absent without IF).
//   Identifier  text the name; flag QUOTED; flag STRING for an UNPIVOT value's name written as a
//               string (IN ((a, b) AS 'Q1')).
//   Literal     text the decoded value; flag STRING for strings, ALT for E'...' strings, HEX
//               for X'...' (text the hex digits).
//               Var: bare words such as date parts (MONTH) and interval units.
//               JsonPath: this, text the path ("a.b[0]").

// Named child slots; each kind uses a few of them, in a fixed order (see ast_kinds.cpp).
enum class Slot : uint8_t {
  This,
  Expression,
  Expressions,
  Alias,
  Columns,
  Catalog,
  Db,
  Table,
  With,
  Distinct,
  Top,
  From,
  Joins,
  Laterals,
  Where,
  Group,
  Having,
  Qualify,
  Windows,
  Order,
  Limit,
  Offset,
  Fetch,
  On,
  Using,
  Args,
  Partition,
  Spec,
  Start,
  End,
  Ifs,
  Default,
  To,
  Escape,
  Low,
  High,
  Unit,
  Query,
  Pivots,
  Sample,
  Version,
  Except,
  Replace,
  Rename,
  Field,
  Values,
  Name,
  Zone,
  Format,
  Connect,
  Rows,
  Skip,
  Pattern,
  Define,
  Count_
};

// Flag bits; their meaning depends on the kind (documented at each use).
namespace flag {
inline constexpr uint32_t QUOTED = 1u << 0; // identifier
inline constexpr uint32_t NEGATED = 1u
                                    << 1; // IN, LIKE, ILIKE, SIMILAR TO, IS, BETWEEN, DISTINCT FROM
inline constexpr uint32_t ALL = 1u << 2; // set operation ALL; GROUP BY/ORDER BY ALL; PIVOT IN (ANY)
inline constexpr uint32_t DISTINCT = 1u << 3;      // set operation DISTINCT; function DISTINCT
inline constexpr uint32_t BY_NAME = 1u << 4;       // set operation BY NAME
inline constexpr uint32_t RECURSIVE = 1u << 5;     // WITH RECURSIVE
inline constexpr uint32_t STRING = 1u << 6;        // literal is a string (else a number)
inline constexpr uint32_t RAW = 1u << 7;           // raw string literal
inline constexpr uint32_t BYTES = 1u << 8;         // bytes literal
inline constexpr uint32_t NATIONAL = 1u << 9;      // N'...' literal
inline constexpr uint32_t DESC = 1u << 10;         // ordered
inline constexpr uint32_t ASC = 1u << 11;          // ordered: ASC written out
inline constexpr uint32_t NULLS_FIRST = 1u << 12;  // ordered
inline constexpr uint32_t NULLS_LAST = 1u << 13;   // ordered
inline constexpr uint32_t COMMA = 1u << 14;        // join written as a comma
inline constexpr uint32_t DCOLON = 1u << 15;       // cast written as ::
inline constexpr uint32_t TYPED = 1u << 16;        // cast written as a typed literal: DATE '...'
inline constexpr uint32_t ANGLE = 1u << 17;        // data type with <...> parameters
inline constexpr uint32_t ARRAY_SUFFIX = 1u << 18; // data type written with []
inline constexpr uint32_t BRACKET = 1u << 19;      // array [..] / struct, map {..} literal form
inline constexpr uint32_t KEYWORD =
    1u << 20; // ARRAY[...] / ARRAY(subquery) / STRUCT(...) keyword form
inline constexpr uint32_t VIEW = 1u << 21;        // LATERAL VIEW
inline constexpr uint32_t OUTER = 1u << 22;       // LATERAL VIEW OUTER
inline constexpr uint32_t WITH_OFFSET = 1u << 23; // UNNEST ... WITH OFFSET
inline constexpr uint32_t ORDINALITY = 1u << 24;  // UNNEST/function WITH ORDINALITY
inline constexpr uint32_t WRAPPED = 1u << 25;     // TABLE(fn(...)) form of a table function
inline constexpr uint32_t UNPIVOT = 1u << 26;     // pivot is an UNPIVOT
inline constexpr uint32_t INCLUDE_NULLS = 1u << 27;
inline constexpr uint32_t EXCLUDE_NULLS = 1u << 28;
inline constexpr uint32_t PERCENT = 1u << 29; // sample / fetch / top percent
inline constexpr uint32_t ROWS = 1u << 30;    // sample in rows
inline constexpr uint32_t ALT = 1u << 31;     // kind-specific alternative spelling
// Functions reuse bits that no function needs otherwise.
inline constexpr uint32_t IGNORE_NULLS = VIEW;
inline constexpr uint32_t RESPECT_NULLS = OUTER;
inline constexpr uint32_t NULLS_INSIDE = ROWS;    // the NULLS clause stands inside the parentheses
inline constexpr uint32_t NO_PARENS = ALT;        // CURRENT_DATE and friends
inline constexpr uint32_t SPECIAL_ARGS = KEYWORD; // POSITION(a IN b), SUBSTRING(x FROM a FOR b)
// With SPECIAL_ARGS: SUBSTRING(x FOR b [FROM a]), the length written first.
inline constexpr uint32_t LENGTH_FIRST = DESC;
// A table path part standing for several written parts (the project and dataset or region of
// proj.region-us.INFORMATION_SCHEMA.TABLES), printed back one part each.
inline constexpr uint32_t PATH = ALT;
// Casts to OBJECT(...) say how fields meet (ColumnDef uses NEGATED for NOT NULL).
inline constexpr uint32_t RENAME_FIELDS = VIEW;
inline constexpr uint32_t ADD_FIELDS = OUTER;
// X'1A2B': a string literal of hex digits, kept as written.
inline constexpr uint32_t HEX = DESC;
// Table: t* reads the table and the tables that inherit from it.
inline constexpr uint32_t DESCENDANTS = ALL;
// Set operations: STRICT CORRESPONDING (equal name sets, as plain BY NAME).
inline constexpr uint32_t STRICT = KEYWORD;
} // namespace flag

class Tree;

struct Node {
  Kind kind = Kind::Null;
  uint32_t flags = 0;
  std::string text; // name, value, operator or keyword text, by kind
  Node* parent = nullptr;
  Tree* owner = nullptr;
  std::vector<std::string> comments;
  // Children in appearance order; kid_slots[i] is the slot of kids[i]; a slot's kids are adjacent.
  std::vector<Node*> kids;
  std::vector<Slot> kid_slots;

  bool is(Kind k) const { return kind == k; }
  bool has(uint32_t f) const { return (flags & f) != 0; }
  // First child in the slot, or nullptr.
  Node* get(Slot s) const;
  // All children of the slot, in order.
  std::span<Node* const> list(Slot s) const;
  Slot slot_in_parent() const;
  // Sets the one child of a slot (nullptr clears it); the old child is detached.
  void set(Slot s, Node* child);
  void append(Slot s, Node* child);
  void insert(Slot s, size_t index, Node* child);
  void clear(Slot s);
  // Removes this node from its parent; it stays in the arena with no parent.
  Node* detach();
  // Puts `other` in this node's place in its parent; returns `other`. Replacing the tree root
  // makes `other` the root.
  Node* replace(Node* other);
  // Puts `others` in this node's place in its parent's list slot, in order; this node is detached.
  void replace_with(std::span<Node* const> others);

  // Name text: identifier text; for a column, table, alias and others, the name of their
  // identifier; for a window, the name a WINDOW clause gives it; empty when there is none.
  std::string_view name() const;
  // The alias name of a node that carries one (alias, table, subquery, CTE...), else "".
  std::string_view alias() const;
  std::string_view alias_or_name() const;
  // The column-qualifying table name of a column ("" when unqualified).
  std::string_view table_name() const;
  std::string_view kind_name() const;
  // The name a select-list item gives its column, the one answer every layer uses: the alias,
  // the last part of a column or field access when it is a name, "*" for a star (t.*, s.f.*),
  // else "" (the item is named by its position).
  std::string_view output_name() const;
  // The nearest enclosing node of one of the kinds (not this node itself), or nullptr.
  Node* find_ancestor(std::initializer_list<Kind> kinds) const;
};

// Upper-case kind name as shown in the structural printout ("SELECT", "COLUMN", ...).
std::string_view kind_name(Kind k);
std::string_view slot_name(Slot s);
// The slots of a kind in appearance order.
std::span<const Slot> kind_slots(Kind k);
bool slot_is_list(Kind k, Slot s);
// Position of a slot in its kind's order (the number of slots when the kind has no such slot).
size_t slot_rank(Kind k, Slot s);
// Inline: asked of nearly every node a walk meets.
inline bool is_set_operation(Kind k) {
  return k == Kind::Union || k == Kind::Except || k == Kind::Intersect;
}
// SELECT, set operations, the PIVOT statement.
inline bool is_query(Kind k) {
  return k == Kind::Select || is_set_operation(k) || k == Kind::PivotQuery;
}

// Owns the nodes of one statement.
class Tree {
public:
  explicit Tree(Dialect dialect = Dialect::Neutral) : dialect_(dialect) {}
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Node* make(Kind kind, std::string text = {}, uint32_t flags = 0);
  Node* root() const { return root_; }
  void set_root(Node* root);
  Dialect dialect() const { return dialect_; }
  // Number of nodes made in this tree, detached ones included.
  size_t size() const { return size_; }

private:
  static constexpr size_t CHUNK = 32;
  std::vector<std::unique_ptr<Node[]>> chunks_; // nodes never move
  size_t size_ = 0;
  Node* root_ = nullptr;
  Dialect dialect_;
};

// Breadth-first walk from `root` (included). `visit` may detach or replace the node it gets; the
// node's children are read after the call. Return false to skip the node's children.
void bfs(Node* root, const std::function<bool(Node*)>& visit);
// Every node of a kind under `root` (root included), breadth-first, nearer nodes first and nodes
// at one depth in tree order. The list is taken up front, so detaching found nodes is safe.
std::vector<Node*> find_all(Node* root, Kind kind);
std::vector<Node*> find_all(Node* root, std::initializer_list<Kind> kinds);
Node* find_first(Node* root, Kind kind);
// Depth-first pre-order list of the subtree.
std::vector<Node*> walk_preorder(Node* root);
// Nodes in the subtree, counting no further than `cap`.
size_t count_nodes(const Node* root, size_t cap);

// In-place rewrite: visits from the root down; where `fn` returns another node, that node takes
// the old one's place and its children are not visited. Returns the (possibly new) root.
Node* transform(Node* root, const std::function<Node*(Node*)>& fn);

// Deep copy of a subtree into `into` (comments included); the copy has no parent.
Node* deep_copy(const Node* node, Tree& into);
// A whole tree copy.
std::unique_ptr<Tree> copy_tree(const Tree& tree);
// Structural equality: kinds, texts, flags and children; comments and the E'...' spelling of a
// string are ignored.
bool equal(const Node* a, const Node* b);

// The nested structural printout: "(KIND field: value, slot: (CHILD ...))".
std::string structure(const Node* node);

} // namespace vellumark::sql
