#include "sql/syntax/tree_check.hpp"

#include <vector>

#include "sql/syntax/errors.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/names.hpp"
#include "sql/syntax/parser.hpp"

namespace vellumark::sql {

std::string tree_fault(const Node* root) {
  if (!root)
    return "";
  const Tree* owner = root->owner;
  std::vector<const Node*> stack{root};
  size_t seen = 0;
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    // A node reached twice, or more nodes than the tree made, means a cycle or a shared child.
    if (owner && ++seen > owner->size())
      return "a node is reached twice (a cycle or a child in two places)";
    std::string at = std::string(kind_name(n->kind));
    if (n->owner != owner)
      return at + " belongs to another tree";
    if (n->kids.size() != n->kid_slots.size())
      return at + " has " + std::to_string(n->kids.size()) + " children but " +
             std::to_string(n->kid_slots.size()) + " slots";
    size_t last_rank = 0;
    for (size_t i = 0; i < n->kids.size(); ++i) {
      const Node* kid = n->kids[i];
      Slot s = n->kid_slots[i];
      std::string where = at + "." + std::string(slot_name(s));
      if (!kid)
        return where + " holds no node";
      if (kid->parent != n)
        return where + " holds a " + std::string(kind_name(kid->kind)) +
               " whose parent is another node";
      size_t rank = slot_rank(n->kind, s);
      if (rank == kind_slots(n->kind).size())
        return where + ": " + at + " has no such slot";
      if (rank < last_rank)
        return where + " stands after a later slot";
      if (i > 0 && n->kid_slots[i - 1] == s && !slot_is_list(n->kind, s))
        return where + " holds more than one node";
      last_rank = rank;
      stack.push_back(kid);
    }
  }
  return "";
}

namespace {

// Trees bigger than this are checked for their links at the end of a pipeline only: checking
// every step of every scope would make long chains quadratic.
constexpr size_t CHECKED_NODES = 5000;
constexpr size_t SHOWN_SQL = 300;

bool worth_checking(const Node* root) {
  return !root || !root->owner || root->owner->size() <= CHECKED_NODES;
}

const Node* unwrap_parens(const Node* n) {
  while (n && n->kind == Kind::Paren && n->kids.size() == 1)
    n = n->kids[0];
  return n;
}

// The parts of a name path (a.b.c, as a column or as field accesses), or false when `n` is
// something else: text cannot tell a column's qualifier from a struct field.
bool path_parts(const Node* n, std::vector<const Node*>& parts) {
  if (n->kind == Kind::Identifier || n->kind == Kind::Star) {
    parts.push_back(n);
    return true;
  }
  if (n->kind == Kind::Column) {
    for (const Node* k : n->kids)
      if (!path_parts(k, parts))
        return false;
    return !n->kids.empty();
  }
  if (n->kind == Kind::Dot && n->kids.size() == 2)
    return path_parts(n->kids[0], parts) && path_parts(n->kids[1], parts);
  return false;
}

bool same_node(const Node* a, const Node* b, Dialect dialect);

bool same_parts(const Node* a, const Node* b, Dialect dialect, bool& decided) {
  std::vector<const Node*> pa, pb;
  decided = (a->kind == Kind::Column || a->kind == Kind::Dot) &&
            (b->kind == Kind::Column || b->kind == Kind::Dot) && path_parts(a, pa) &&
            path_parts(b, pb);
  if (!decided)
    return false;
  if (pa.size() != pb.size())
    return false;
  for (size_t i = 0; i < pa.size(); ++i)
    if (!same_node(pa[i], pb[i], dialect))
      return false;
  return true;
}

// Equality of meaning as text carries it: the parentheses the printer adds, how a dotted path
// splits into column and fields, and quotes around a name already in its folded case are not
// part of it.
bool same_node(const Node* a, const Node* b, Dialect dialect) {
  a = unwrap_parens(a);
  b = unwrap_parens(b);
  if (!a || !b)
    return a == b;
  bool decided = false;
  bool paths = same_parts(a, b, dialect, decided);
  if (decided)
    return paths;
  // E'...' and '...' are one string
  uint32_t ignored = a->kind == Kind::Literal && a->has(flag::STRING) ? flag::ALT : 0;
  if (a->kind == Kind::Identifier && !case_needs_quotes(a->text, dialect))
    ignored = flag::QUOTED;
  if (a->kind != b->kind || a->text != b->text || (a->flags & ~ignored) != (b->flags & ~ignored) ||
      a->kids.size() != b->kids.size())
    return false;
  for (size_t i = 0; i < a->kids.size(); ++i)
    if (a->kid_slots[i] != b->kid_slots[i] || !same_node(a->kids[i], b->kids[i], dialect))
      return false;
  return true;
}

} // namespace

bool reads_back(const Node* root, Dialect dialect) {
  try {
    std::string text = generate(root, dialect, false);
    return same_node(parse_one(text, dialect)->root(), root, dialect);
  } catch (const SqlError&) {
    return false;
  } catch (const TreeCheckError&) { // deeper than the printer goes
    return false;
  }
}

void StepChecks::start(const Node* root, Dialect dialect) {
  dialect_ = dialect;
  fail_on_fault(root, "parsing");
  reads_back_ = worth_checking(root) && reads_back(root, dialect);
}

void StepChecks::fail_on_fault(const Node* root, std::string_view step) const {
  if (std::string fault = tree_fault(root); !fault.empty())
    throw TreeCheckError("tree broken by " + std::string(step) + ": " + fault);
}

void StepChecks::check_links(const Node* root, std::string_view step) const {
  if (worth_checking(root))
    fail_on_fault(root, step);
}

void StepChecks::check_after(const Node* root, std::string_view step) {
  fail_on_fault(root, step);
  if (!reads_back_ || !worth_checking(root))
    return;
  if (!reads_back(root, dialect_)) {
    std::string sql = generate(root, dialect_, false);
    if (sql.size() > SHOWN_SQL)
      sql = sql.substr(0, SHOWN_SQL) + "...";
    throw TreeCheckError("tree broken by " + std::string(step) + ": " + sql +
                         " does not read back as itself");
  }
}

} // namespace vellumark::sql
