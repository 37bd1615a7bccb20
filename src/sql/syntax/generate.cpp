// Generator: entry points and the writer of each node kind.
#include <array>
#include <string>

#include "sql/syntax/generator_impl.hpp"
#include "sql/syntax/tree_check.hpp"

namespace vellumark::sql {
namespace {

// Limits nested gen calls. At the limit, checking builds throw and other builds write "...".
constexpr int MAX_GENERATE_DEPTH = 600; // above any parsed tree (MAX_TREE_DEPTH)

using Writer = void (Generator::*)(const Node*);
using G = Generator;

struct KindWriter {
  Kind kind;
  Writer write;
};

// The row order does not matter. A kind that is missing or listed twice fails compilation at the
// static_assert below.
constexpr KindWriter KIND_WRITERS[] = {
    {Kind::Select, &G::select},
    {Kind::Union, &G::set_operation},
    {Kind::Except, &G::set_operation},
    {Kind::Intersect, &G::set_operation},
    {Kind::Subquery, &G::subquery},
    {Kind::With, &G::with},
    {Kind::Cte, &G::cte},
    {Kind::TableAlias, &G::table_alias},
    {Kind::From, &G::from},
    {Kind::Join, &G::join},
    {Kind::Lateral, &G::lateral},
    {Kind::Table, &G::table},
    {Kind::TableFunction, &G::table_function},
    {Kind::Unnest, &G::unnest},
    {Kind::Values, &G::values},
    {Kind::Where, &G::where},
    {Kind::Group, &G::group},
    {Kind::Rollup, &G::rollup},
    {Kind::Cube, &G::cube},
    {Kind::GroupingSets, &G::grouping_sets},
    {Kind::Having, &G::having},
    {Kind::Qualify, &G::qualify},
    {Kind::Order, &G::order},
    {Kind::Ordered, &G::ordered},
    {Kind::Limit, &G::limit},
    {Kind::Offset, &G::offset},
    {Kind::Fetch, &G::fetch},
    {Kind::Distinct, &G::distinct},
    {Kind::Pivot, &G::pivot},
    {Kind::TableSample, &G::table_sample},
    {Kind::Version, &G::version},
    {Kind::JoinedTable, &G::joined_table},
    {Kind::Alias, &G::alias},
    {Kind::Column, &G::column},
    {Kind::Identifier, &G::identifier},
    {Kind::Star, &G::star},
    {Kind::Literal, &G::literal},
    {Kind::Null, &G::null_literal},
    {Kind::Boolean, &G::verbatim},
    {Kind::Parameter, &G::verbatim},
    {Kind::Var, &G::verbatim},
    {Kind::And, &G::binary_chain},
    {Kind::Or, &G::binary_chain},
    {Kind::Eq, &G::binary_chain},
    {Kind::Neq, &G::binary_chain},
    {Kind::Lt, &G::binary_chain},
    {Kind::Lte, &G::binary_chain},
    {Kind::Gt, &G::binary_chain},
    {Kind::Gte, &G::binary_chain},
    {Kind::Add, &G::binary_chain},
    {Kind::Sub, &G::binary_chain},
    {Kind::Mul, &G::binary_chain},
    {Kind::Div, &G::binary_chain},
    {Kind::Mod, &G::binary_chain},
    {Kind::Dpipe, &G::binary_chain},
    {Kind::Operator, &G::binary_chain},
    {Kind::Like, &G::like},
    {Kind::ILike, &G::like},
    {Kind::SimilarTo, &G::like},
    {Kind::Is, &G::binary_chain},
    {Kind::DistinctFrom, &G::binary_chain},
    {Kind::Collate, &G::binary_chain},
    {Kind::AtTimeZone, &G::at_time_zone},
    {Kind::Not, &G::not_},
    {Kind::Neg, &G::neg},
    {Kind::BitNot, &G::bit_not},
    {Kind::Paren, &G::paren},
    {Kind::Exists, &G::exists},
    {Kind::In, &G::in},
    {Kind::Between, &G::between},
    {Kind::Any, &G::any},
    {Kind::Case, &G::case_},
    {Kind::When, &G::when},
    {Kind::Cast, &G::cast},
    {Kind::DataType, &G::data_type},
    {Kind::ColumnDef, &G::column_def},
    {Kind::Function, &G::function},
    {Kind::Extract, &G::extract},
    {Kind::Trim, &G::trim},
    {Kind::Filter, &G::filter},
    {Kind::WithinGroup, &G::within_group},
    {Kind::Window, &G::window},
    {Kind::WindowSpec, &G::window_spec},
    {Kind::FrameBound, &G::frame_bound},
    {Kind::Interval, &G::interval},
    {Kind::Array, &G::array},
    {Kind::Struct, &G::struct_},
    {Kind::Map, &G::map},
    {Kind::KeyValue, &G::key_value},
    {Kind::Bracket, &G::bracket},
    {Kind::Slice, &G::slice},
    {Kind::Dot, &G::dot},
    {Kind::JsonPath, &G::json_path},
    {Kind::Lambda, &G::lambda},
    {Kind::Prefixed, &G::prefixed},
    {Kind::Comprehension, &G::comprehension},
    {Kind::PivotQuery, &G::pivot_query},
    {Kind::Kwarg, &G::kwarg},
    {Kind::Tuple, &G::tuple},
    {Kind::Plus, &G::unary_plus},
    {Kind::HavingMax, &G::having_max},
    {Kind::Prior, &G::prefix_word},
    {Kind::ConnectByRoot, &G::prefix_word},
    {Kind::Connect, &G::connect},
    {Kind::TableArgument, &G::table_argument},
    {Kind::MatchRecognize, &G::match_recognize},
};

// Kind::Count_ is taken as the number of kinds, so each kind's value must be below it to index the
// tables.
constexpr size_t NK = static_cast<size_t>(Kind::Count_);

// Built at compile time as a dense table indexed by kind value, so gen dispatches with one lookup
// and no search.
constexpr std::array<Writer, NK> writers_by_kind() {
  std::array<Writer, NK> by_kind{};
  for (const KindWriter& w : KIND_WRITERS)
    by_kind[static_cast<size_t>(w.kind)] = w.write;
  return by_kind;
}

constexpr std::array<Writer, NK> WRITERS = writers_by_kind();

// For every kind, counts the table rows naming it. Zero rows (a kind with no writer) or two rows
// (a duplicate) make this false.
constexpr bool every_kind_has_one_writer() {
  for (size_t k = 0; k < NK; ++k) {
    int rows = 0;
    for (const KindWriter& w : KIND_WRITERS)
      rows += static_cast<size_t>(w.kind) == k ? 1 : 0;
    if (rows != 1)
      return false;
  }
  return true;
}
static_assert(every_kind_has_one_writer(), "each node kind needs exactly one writer");

} // namespace

// True exactly for kinds whose writer is binary_chain, such as And, Or, Eq, Is and Collate, but
// not Like. binary_chain uses it to decide which left operands it folds into one loop.
bool written_as_chain(Kind k) {
  return WRITERS[static_cast<size_t>(k)] == &Generator::binary_chain;
}

// A null node writes nothing. The node's comments are written ahead of its text.
void Generator::gen(const Node* n) {
  if (!n)
    return;
  if (depth_ >= MAX_GENERATE_DEPTH) {
    // Deeper than any parsed tree: only a broken rewrite gets here. Checking builds say so
    // rather than print text that is not the tree.
    if constexpr (TREE_CHECKS)
      throw TreeCheckError("tree deeper than the generator prints: " +
                           std::string(kind_name(n->kind)) + " at depth " + std::to_string(depth_));
    out_ += "...";
    return;
  }
  ++depth_;
  write_comments(n);
  // Straight to the kind's writer, so that only small frames pile up in deep trees.
  (this->*WRITERS[static_cast<size_t>(n->kind)])(n);
  --depth_;
}

void Generator::write_comments(const Node* n) {
  if (comments_ && !n->comments.empty()) {
    for (const std::string& c : n->comments) {
      std::string text = c;
      for (size_t p = text.find("*/"); p != std::string::npos; p = text.find("*/", p))
        text.replace(p, 2, "* /");
      for (size_t p = text.find("/*"); p != std::string::npos; p = text.find("/*", p))
        text.replace(p, 2, "/ *");
      for (char& ch : text)
        if (ch == '\n' || ch == '\r')
          ch = ' '; // the output stays on one line
      out_ += "/* ";
      out_ += text;
      out_ += " */ ";
    }
  }
}

// A child whose precedence is below min_prec is wrapped in parentheses, so its text reads back as
// a single operand of the parent. A null child writes nothing.
void Generator::operand(const Node* n, int min_prec) {
  if (n && precedence(n) < min_prec) {
    out_ += '(';
    gen(n);
    out_ += ')';
  } else {
    gen(n);
  }
}

// The node is not looked at; the dot is always written the same way.
void Generator::dot_before(const Node*) {
  // a.1b reads back as a path: a dot straight after a name never starts a number
  word(".");
}

// The separator goes only between items, so an empty span writes nothing.
void Generator::list(std::span<Node* const> nodes, std::string_view sep) {
  bool first = true;
  for (const Node* n : nodes) {
    if (!first)
      out_ += sep;
    first = false;
    gen(n);
  }
}
// Each call uses a fresh Generator built from the dialect's spec, so no depth or output is carried
// over between calls.
std::string generate(const Node* node, const GenerateOptions& options) {
  Generator g(dialect_spec(options.dialect), options.comments);
  g.gen(node);
  return g.take();
}

std::string generate(const Node* node, Dialect dialect, bool comments) {
  return generate(node, GenerateOptions{dialect, comments});
}

// Uses the tree's own dialect.
std::string generate(const Tree& tree, bool comments) {
  return generate(tree.root(), GenerateOptions{tree.dialect(), comments});
}

} // namespace vellumark::sql
