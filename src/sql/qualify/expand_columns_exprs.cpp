#include "sql/qualify/expand_columns_exprs.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>

#include "sql/dialects/name_case.hpp"
#include "sql/syntax/builders.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {

namespace {

std::string lower(std::string_view s) {
  return fold_case(s, CaseFold::Lower);
}

} // namespace

std::function<bool(const std::string&)> columns_matcher(const Node* arg) {
  if (arg->kind == Kind::Star && arg->kids.empty())
    return [](const std::string&) { return true; };
  if (arg->kind == Kind::Star && arg->kids.size() == arg->list(Slot::Except).size()) {
    std::vector<std::string> left_out;
    for (const Node* e : arg->list(Slot::Except)) {
      if (e->kind != Kind::Column && e->kind != Kind::Identifier)
        return {};
      left_out.push_back(lower(e->name()));
    }
    return [left_out](const std::string& name) {
      return std::find(left_out.begin(), left_out.end(), lower(name)) == left_out.end();
    };
  }
  if (arg->kind == Kind::Literal && arg->has(flag::STRING)) {
    try {
      // The warehouse matches the pattern anywhere in the name.
      auto re = std::make_shared<std::regex>(arg->text, std::regex::ECMAScript);
      return [re](const std::string& name) { return std::regex_search(name, *re); };
    } catch (const std::regex_error&) {
      return {};
    }
  }
  if (arg->kind == Kind::Array) {
    std::vector<std::string> names;
    for (const Node* e : arg->list(Slot::Expressions)) {
      if (e->kind != Kind::Literal || !e->has(flag::STRING))
        return {};
      names.push_back(lower(e->text));
    }
    return [names](const std::string& name) {
      return std::find(names.begin(), names.end(), lower(name)) != names.end();
    };
  }
  return {};
}

namespace {

// The source columns COLUMNS(arg) selects, qualified, in the sources' order; empty when they
// cannot be told (unknown columns, a lambda) or nothing matches (the warehouse's error).
std::vector<std::pair<std::string, std::string>> matched_columns(const Node* arg, Scope& scope,
                                                                 Resolver& resolver) {
  std::vector<std::pair<std::string, std::string>> out;
  auto selects = columns_matcher(arg);
  if (!selects || !resolver.all_known() || scope.selected_sources().empty())
    return out;
  for (const Source& src : scope.selected_sources()) {
    const auto* names = resolver.source_columns(src.name);
    if (!names)
      return {};
    for (const std::string& c : *names)
      if (selects(c))
        out.emplace_back(src.name, c);
  }
  return out;
}

// COLUMNS calls of a select item, not those of nested queries.
std::vector<Node*> columns_calls(Node* item) {
  std::vector<Node*> out;
  for (Node* f : find_all(item, Kind::Function)) {
    if (!is_columns_call(f))
      continue;
    bool nested = false;
    for (const Node* p = f; p != item && !nested; p = p->parent)
      nested = is_query(p->parent->kind);
    if (!nested)
      out.push_back(f);
  }
  return out;
}

bool is_unpacked(const Node* call) {
  const Node* p = call->parent;
  return p && p->kind == Kind::Prefixed && p->text == "*";
}

// f(*COLUMNS(x)): the matched columns become the call's arguments in the marker's place.
void unpack(Node* call, Scope& scope, Resolver& resolver) {
  Node* marker = call->parent;
  Node* holder = marker->parent;
  if (!holder || !slot_is_list(holder->kind, marker->slot_in_parent()))
    return;
  auto columns = matched_columns(call->list(Slot::Args)[0], scope, resolver);
  if (columns.empty())
    return;
  std::vector<Node*> refs;
  for (const auto& [table, column] : columns)
    refs.push_back(make_column_ref(*holder->owner, column, table));
  marker->replace_with(refs);
}

// An item holding COLUMNS(x): one copy per matched column, each call replaced by the column,
// named after the column unless the item has an alias (then every copy takes it).
std::vector<Node*> expanded_copies(Node* item, const std::vector<Node*>& calls, Scope& scope,
                                   Resolver& resolver) {
  Tree& tree = *item->owner;
  const Node* arg = calls.front()->list(Slot::Args)[0];
  for (const Node* call : calls)
    if (!equal(call->list(Slot::Args)[0], arg))
      return {}; // different column sets in one expression: the warehouse's error
  std::string_view alias = item->kind == Kind::Alias ? item->alias() : std::string_view{};
  // An alias with \1 and the like is a pattern substitution: not worth guessing.
  if (alias.find('\\') != std::string_view::npos)
    return {};
  Node* expression = item->kind == Kind::Alias ? item->get(Slot::This) : item;
  std::vector<Node*> out;
  for (const auto& [source, column] : matched_columns(arg, scope, resolver)) {
    Node* ref = make_column_ref(tree, column, source);
    if (expression->kind == Kind::Function && is_columns_call(expression) && alias.empty()) {
      out.push_back(ref);
      continue;
    }
    Node* copy = deep_copy(expression, tree);
    if (is_columns_call(copy)) {
      copy = ref;
    } else {
      for (Node* call : columns_calls(copy))
        if (!is_unpacked(call))
          call->replace(deep_copy(ref, tree));
    }
    out.push_back(make_alias(tree, copy, alias.empty() ? column : alias,
                             case_needs_quotes(alias.empty() ? column : alias, tree.dialect())));
  }
  return out;
}

} // namespace

void expand_columns_exprs(Scope& scope, Resolver& resolver) {
  Node* select = scope.expression();
  if (!select || select->kind != Kind::Select || !select->owner ||
      !dialect_spec(select->owner->dialect()).columns_expressions)
    return;
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  bool changed = false;
  for (Node* item : items) {
    std::vector<Node*> calls = columns_calls(item);
    if (calls.empty())
      continue;
    std::vector<Node*> plain;
    for (Node* call : calls) {
      if (is_unpacked(call))
        unpack(call, scope, resolver);
      else
        plain.push_back(call);
    }
    changed = true;
    if (plain.empty())
      continue;
    std::vector<Node*> copies = expanded_copies(item, plain, scope, resolver);
    if (copies.empty())
      continue;
    item->replace_with(copies);
  }
  if (changed)
    scope.clear_cache();
}

} // namespace vellumark::sql
