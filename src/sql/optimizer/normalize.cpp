// normalize: boolean conditions in conjunctive normal form (an AND of ORs), so that later rules
// can move each conjunct on its own. Distributing OR over AND can grow a condition
// exponentially, so a condition whose normal form would hold more than MAX_NORMAL_FORM_ATOMS
// operands stays as written; so does one with a call that must run once (RAND() written twice
// draws twice). Distribution holds in three-valued logic, so NULLs keep their meaning.
#include <cstdint>
#include <vector>

#include "sql/optimizer/conditions.hpp"
#include "sql/optimizer/function_traits.hpp"
#include "sql/optimizer/rules.hpp"
#include "sql/syntax/builders.hpp"

namespace vellumark::sql {
namespace {

constexpr uint64_t MAX_NORMAL_FORM_ATOMS = 128;

using Clause = std::vector<Node*>;

bool is_connector(const Node* n) {
  return n->kind == Kind::And || n->kind == Kind::Or;
}

// Parentheses only group: (a AND b) is an AND.
Node* unwrap(Node* n) {
  Node* bare = without_parens(n);
  return is_connector(bare) ? bare : n;
}

// The operands of a chain, connectors among them without their parentheses.
std::vector<Node*> operands(Node* chain) {
  std::vector<Node*> out = chain_operands(chain, chain->kind);
  for (Node*& operand : out)
    operand = unwrap(operand);
  return out;
}

bool is_normal_form(Node* condition) {
  for (Node* conjunct : operands(condition))
    for (Node* disjunct : conjunct->kind == Kind::Or ? operands(conjunct) : std::vector{conjunct})
      if (disjunct->kind == Kind::And)
        return false;
  return true;
}

struct Size {
  uint64_t clauses;
  uint64_t atoms;
};

uint64_t capped(uint64_t v) {
  return v > MAX_NORMAL_FORM_ATOMS ? MAX_NORMAL_FORM_ATOMS + 1 : v;
}

// Clauses and operands of the normal form, capped once past the bound. Recursion only alternates
// AND and OR, which takes a pair of parentheses per level, so the parser's nesting bound holds it.
Size normal_form_size(Node* n) {
  n = unwrap(n);
  if (!is_connector(n))
    return {1, 1};
  Size total = n->kind == Kind::And ? Size{0, 0} : Size{1, 0};
  for (Node* operand : operands(n)) {
    Size s = normal_form_size(operand);
    if (n->kind == Kind::And)
      total = {capped(total.clauses + s.clauses), capped(total.atoms + s.atoms)};
    else
      total = {capped(total.clauses * s.clauses),
               capped(total.atoms * s.clauses + s.atoms * total.clauses)};
    if (total.atoms > MAX_NORMAL_FORM_ATOMS)
      break;
  }
  return total;
}

std::vector<Clause> normal_form(Node* n) {
  n = unwrap(n);
  if (!is_connector(n))
    return {{n}};
  std::vector<Clause> result;
  bool first = true;
  for (Node* operand : operands(n)) {
    std::vector<Clause> part = normal_form(operand);
    if (n->kind == Kind::And) {
      result.insert(result.end(), part.begin(), part.end());
    } else if (first) {
      result = std::move(part);
    } else {
      std::vector<Clause> product;
      for (const Clause& left : result)
        for (const Clause& right : part) {
          Clause c = left;
          for (Node* atom : right) {
            bool repeated = false;
            for (Node* have : c)
              repeated = repeated || equal(have, atom);
            if (!repeated)
              c.push_back(atom);
          }
          product.push_back(std::move(c));
        }
      result = std::move(product);
    }
    first = false;
  }
  return result;
}

Node* build(Tree& tree, const std::vector<Clause>& clauses) {
  std::vector<Node*> conjuncts;
  for (const Clause& clause : clauses) {
    Node* disjunction = nullptr;
    for (Node* atom : clause) {
      Node* copy = deep_copy(atom, tree);
      disjunction = disjunction ? make_binary(tree, Kind::Or, disjunction, copy) : copy;
    }
    if (clause.size() > 1 && clauses.size() > 1)
      disjunction = make_unary(tree, Kind::Paren, disjunction);
    conjuncts.push_back(disjunction);
  }
  return make_and(tree, conjuncts);
}

bool can_normalize(Node* n) {
  return !is_normal_form(n) && normal_form_size(n).atoms <= MAX_NORMAL_FORM_ATOMS &&
         !holds_nondeterministic(n);
}

} // namespace

// Top down: a condition that is rewritten is done; one that stays is looked into only through
// its operands, so that a long chain is measured once, not once per link.
Node* normalize(Node* expression, const RuleContext&) {
  std::vector<Node*> stack{expression};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (!is_connector(n)) {
      stack.insert(stack.end(), n->kids.rbegin(), n->kids.rend());
      continue;
    }
    if (n->owner && can_normalize(n)) {
      Node* rewritten = build(*n->owner, normal_form(n));
      if (n == expression)
        expression = rewritten;
      n->replace(rewritten);
      continue;
    }
    std::vector<Node*> parts = operands(n);
    stack.insert(stack.end(), parts.rbegin(), parts.rend());
  }
  return expression;
}

} // namespace vellumark::sql
