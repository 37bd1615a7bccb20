#include "lineage/using_gaps.hpp"

#include <algorithm>
#include <optional>

#include "sql/dialects/name_case.hpp"
#include "sql/scope/scope.hpp"

namespace vellumark::lineage {

using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

sql::ColumnTypes* columns_of(sql::SchemaMapping& schema, std::string_view table) {
  for (auto& [name, columns] : schema)
    if (name == table)
      return &columns;
  return nullptr;
}

bool lists(const sql::ColumnTypes& columns, std::string_view column) {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const auto& c) { return sql::same_name_any_case(c.first, column); });
}

// A table named by its placeholder alone, as the project's relations are.
bool is_project_relation(const Node* source) {
  return source != nullptr && source->is(Kind::Table) && source->get(Slot::Db) == nullptr;
}

void add_column(sql::ColumnTypes& columns, std::string_view column) {
  if (!lists(columns, column))
    columns.emplace_back(std::string(column), "UNKNOWN");
}

enum class Holding {
  HOLDS,    // lists the column
  MAY_HOLD, // its columns are unknown or may be stale
  NEVER     // its columns are known without it
};

struct LeftSource {
  const sql::Source* source;
  sql::ColumnTypes* catalogued; // the schema entry the column can be added to, if any
};

Holding holding(const LeftSource& left, std::string_view column) {
  if (left.catalogued != nullptr)
    return lists(*left.catalogued, column) ? Holding::HOLDS : Holding::MAY_HOLD;
  const sql::Source& source = *left.source;
  if (source.scope != nullptr) {
    const auto names = source.scope->output_names();
    if (!names)
      return Holding::MAY_HOLD;
    const bool listed = std::any_of(names->begin(), names->end(), [&](const std::string& n) {
      return sql::same_name_any_case(n, column);
    });
    return listed ? Holding::HOLDS : Holding::NEVER;
  }
  // A table outside the catalog may hold anything; a table-valued source names its columns.
  return source.is_table() ? Holding::MAY_HOLD : Holding::NEVER;
}

// Whether the level reads `column` of `source` by name.
bool reads_by_name(sql::Scope& scope, std::string_view source, std::string_view column) {
  const auto& columns = scope.columns();
  return std::any_of(columns.begin(), columns.end(), [&](const Node* c) {
    return c->table_name() == source && sql::same_name_any_case(c->name(), column);
  });
}

bool has_using_join(const Node* root) {
  const auto joins = sql::find_all(const_cast<Node*>(root), Kind::Join);
  return std::any_of(joins.begin(), joins.end(),
                     [](const Node* join) { return !join->list(Slot::Using).empty(); });
}

void fill_level(sql::Scope& scope, UsingGaps& gaps) {
  const auto joins = scope.joins();
  if (std::any_of(joins.begin(), joins.end(), [](const Node* j) {
        return j->get(Slot::This) == nullptr || j->get(Slot::This)->is(Kind::JoinedTable);
      }))
    return; // a join group's sources stand apart; not guessed at
  const auto& sources = scope.selected_sources();
  const auto catalogued = [&](const sql::Source& s) {
    return s.is_table() && is_project_relation(s.node) ? columns_of(gaps.schema, s.node->name())
                                                       : nullptr;
  };
  // The qualification reads a USING column only from the sources that no join brings in and
  // those of earlier USING joins; a source joined with ON before it is never read, even when
  // it lists the column.
  std::vector<const Node*> readable;
  for (const sql::Source& s : sources)
    if (std::none_of(joins.begin(), joins.end(),
                     [&](const Node* j) { return j->get(Slot::This) == s.node; }))
      readable.push_back(s.node);
  std::vector<LeftSource> left;
  std::size_t next = 0;
  for (const Node* join : joins) {
    const Node* joined = join->get(Slot::This);
    for (; next < sources.size() && sources[next].node != joined; ++next)
      left.push_back({&sources[next], catalogued(sources[next])});
    if (next == sources.size())
      return;
    const sql::Source& right = sources[next];
    for (const Node* entry : join->list(Slot::Using)) {
      const std::string_view column = entry->name();
      std::vector<const LeftSource*> may_hold;
      bool held = column.empty();
      for (const LeftSource& l : left) {
        const Holding h = holding(l, column);
        held = held || h == Holding::HOLDS;
        if (h == Holding::MAY_HOLD)
          may_hold.push_back(&l);
      }
      if (held || may_hold.empty())
        continue;
      // A source the query reads the column from holds it.
      std::vector<const LeftSource*> read;
      for (const LeftSource* l : may_hold)
        if (reads_by_name(scope, l->source->name, column))
          read.push_back(l);
      if (!read.empty())
        may_hold = read;
      // Lent only where the qualification reads it; a column held by a source joined with ON
      // ends in the join error, as with a complete catalog.
      const auto lent = std::find_if(may_hold.begin(), may_hold.end(), [&](const LeftSource* l) {
        return l->catalogued != nullptr &&
               std::find(readable.begin(), readable.end(), l->source->node) != readable.end();
      });
      if (lent == may_hold.end())
        continue;
      add_column(*(*lent)->catalogued, column);
      // USING names a column of both sides.
      if (sql::ColumnTypes* joined_columns = catalogued(right))
        add_column(*joined_columns, column);
      if (may_hold.size() > 1)
        gaps.unbound.push_back({scope.expression(), std::string(column), (*lent)->source->name});
    }
    if (!join->list(Slot::Using).empty())
      readable.push_back(joined);
  }
}

} // namespace

UsingGaps fill_using_gaps(const Node* root, sql::SchemaMapping schema) {
  UsingGaps gaps{std::move(schema), {}};
  if (root == nullptr || !has_using_join(root))
    return gaps;
  sql::ScopeTree scopes = sql::build_scope(const_cast<Node*>(root));
  for (sql::Scope* scope : scopes.scopes())
    if (scope->is_select())
      fill_level(*scope, gaps);
  return gaps;
}

void take_back_lent_columns(Node* tree, const UsingGaps& gaps) {
  if (gaps.unbound.empty() || tree == nullptr)
    return;
  sql::ScopeTree scopes = sql::build_scope(tree);
  for (sql::Scope* scope : scopes.scopes()) {
    for (const UnboundUsing& u : gaps.unbound) {
      if (scope->expression() != u.select)
        continue;
      const std::vector<Node*> columns = scope->columns();
      for (Node* column : columns)
        if (sql::same_name_any_case(column->table_name(), u.lent_to) &&
            sql::same_name_any_case(column->name(), u.column))
          scope->replace(column, tree->owner->make(Kind::Null));
    }
  }
}

} // namespace vellumark::lineage
