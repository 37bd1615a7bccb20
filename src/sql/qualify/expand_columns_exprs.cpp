#include "sql/qualify/expand_columns_exprs.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>

#include "sql/syntax/names.hpp"

namespace vellumark::sql {

bool is_columns_call(const Node* n) {
  if (!n || n->kind != Kind::Function || n->list(Slot::Args).size() != 1 || n->text.size() != 7)
    return false;
  for (size_t i = 0; i < 7; ++i)
    if ((n->text[i] | 0x20) != "columns"[i])
      return false;
  return true;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return out;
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

void expand_columns_exprs(Scope& scope, Resolver& resolver) {
  Node* select = scope.expression();
  if (!select || select->kind != Kind::Select || !select->owner ||
      !dialect_spec(select->owner->dialect()).columns_expressions)
    return;
  std::vector<Node*> items(select->list(Slot::Expressions).begin(),
                           select->list(Slot::Expressions).end());
  for (Node* item : items) {
    if (!is_columns_call(item))
      continue;
    auto selects = columns_matcher(item->list(Slot::Args)[0]);
    if (!selects || !resolver.all_known() || scope.selected_sources().empty())
      continue;
    std::vector<Node*> columns;
    for (const Source& src : scope.selected_sources()) {
      const auto* names = resolver.source_columns(src.name);
      if (!names) {
        columns.clear();
        break;
      }
      for (const std::string& c : *names)
        if (selects(c))
          columns.push_back(make_column_ref(*select->owner, c, src.name));
    }
    // No match is the warehouse's error to report; the item stays for it.
    if (columns.empty())
      continue;
    auto list = select->list(Slot::Expressions);
    size_t at = static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
    item->detach();
    for (size_t i = 0; i < columns.size(); ++i)
      select->insert(Slot::Expressions, at + i, columns[i]);
  }
}

} // namespace vellumark::sql
