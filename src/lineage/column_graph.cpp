#include "lineage/column_graph.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "foundation/graphs.hpp"
#include "lineage/match_recognize_reads.hpp"
#include "lineage/pivot_reads.hpp"
#include "lineage/table_value_reads.hpp"
#include "sql/scope/scope.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::lineage {

using foundation::DiGraph;
using sql::Kind;
using sql::Node;
using sql::Slot;

namespace {

std::string without_double_quotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// The select whose projections name a query's output: a set operation's leftmost branch.
Node* output_select(Node* query) {
  for (Node* q = sql::unwrap_query(query); q != nullptr;) {
    if (q->is(Kind::Select))
      return q;
    if (!sql::is_set_operation(q->kind))
      return nullptr;
    q = sql::unwrap_query(q->get(Slot::This));
  }
  return nullptr;
}

// What the sources of one query level stand for.
struct LevelReads {
  const MatchRecognizeReads& matched;
  const TableValueReads& values;
  const PivotReads& pivots;
};

// Usage columns and projection columns print the same way, so that one column is one node.
class ColumnPrinter {
public:
  explicit ColumnPrinter(sql::Dialect dialect) : dialect_(dialect) {}
  std::string operator()(const Node* column) const {
    return without_double_quotes(sql::generate(column, dialect_, false));
  }
  struct Read {
    std::string text;
    bool tests = false; // it only decides which rows count
  };

  // What a column stands for: a column of a MATCH_RECOGNIZE, table-valued or pivoted source
  // stands for the columns it is computed from; `transforms` is set when it does not pass a
  // column through unchanged.
  void expand(const Node* column, const LevelReads* level, std::vector<Read>& out,
              bool* transforms = nullptr) const {
    bool changed = false;
    if (level != nullptr) {
      std::vector<std::string> texts;
      std::vector<PivotReads::Read> pivoted;
      const auto read = level->matched.reads(column, texts);
      if (read != MatchRecognizeReads::Read::NONE) {
        changed = read == MatchRecognizeReads::Read::MEASURE;
      } else if (level->values.reads(column, texts)) {
        changed = true;
      } else if (level->pivots.reads(column, pivoted)) {
        for (const auto& p : pivoted) {
          changed = changed || p.transforms;
          out.push_back(
              {(*this)(sql::make_column_ref(*column->owner, p.column, p.input)), p.tests});
        }
        if (changed && transforms != nullptr)
          *transforms = true;
        return;
      } else {
        texts.push_back((*this)(column));
      }
      for (auto& text : texts)
        out.push_back({std::move(text)});
    } else {
      out.push_back({(*this)(column)});
    }
    if (changed && transforms != nullptr)
      *transforms = true;
  }

  std::vector<std::string> all_under(Node* node, const LevelReads* level = nullptr) const {
    std::vector<Read> reads;
    for (const Node* column : sql::find_all(node, Kind::Column))
      expand(column, level, reads);
    std::vector<std::string> out;
    out.reserve(reads.size());
    for (auto& r : reads)
      out.push_back(std::move(r.text));
    return out;
  }

  // The columns a projection reads, each with the kind of a clause that only tests it (a
  // scalar subquery's WHERE, a PIVOT's FOR column pick rows and give no value), or none for a
  // value read.
  std::vector<std::pair<std::string, std::optional<Usage>>>
  projection_reads(Node* projection, const LevelReads& level, bool& transforms) const {
    std::vector<std::pair<std::string, std::optional<Usage>>> out;
    std::vector<Read> reads;
    for (const Node* column : sql::find_all(projection, Kind::Column)) {
      reads.clear();
      expand(column, &level, reads, &transforms);
      const std::optional<Usage> clause = nested_clause(column, projection);
      for (auto& r : reads)
        out.emplace_back(std::move(r.text), clause    ? clause
                                            : r.tests ? std::optional(Usage::FILTER)
                                                      : std::nullopt);
    }
    return out;
  }

private:
  static std::optional<Usage> nested_clause(const Node* column, const Node* stop) {
    std::optional<Usage> found;
    for (const Node *from = column, *p = column->parent; p != nullptr && from != stop;
         from = p, p = p->parent) {
      if (!found) {
        if (p->is(Kind::Where))
          found = Usage::FILTER;
        else if (p->is(Kind::Having))
          found = Usage::HAVING;
        else if (p->is(Kind::Qualify))
          found = Usage::QUALIFY;
        else if (p->is(Kind::Group))
          found = Usage::GROUP_BY;
        else if (p->is(Kind::Join) && from->slot_in_parent() == Slot::On)
          found = Usage::JOIN_KEY;
      }
      // Only a clause of a query nested in the projection counts.
      if (found && sql::is_query(p->kind))
        return found;
    }
    return std::nullopt;
  }

  sql::Dialect dialect_;
};

// As is: nothing but selects, aliases, column references and names, none of them holding "(".
bool is_as_is(Node* projection) {
  for (const Node* n : sql::walk_preorder(projection)) {
    const bool plain =
        n->is(Kind::Select) || n->is(Kind::Alias) || n->is(Kind::Column) || n->is(Kind::Identifier);
    if (!plain || n->text.find('(') != std::string::npos)
      return false;
  }
  return true;
}

struct UsageColumn {
  std::string column;
  Usage usage;
};

// Every column the source reads outside its select list, in the order WHERE, GROUP BY,
// HAVING, QUALIFY, join conditions.
std::vector<UsageColumn> usage_columns(const sql::Scope& scope, const LineageFilter& filter,
                                       const ColumnPrinter& print, const LevelReads& level) {
  std::vector<UsageColumn> wheres, groupbys, havings, qualifies, joins;
  const auto collect = [&](Kind clause, Usage usage, std::vector<UsageColumn>& into) {
    for (Node* found : scope.find_all({clause})) {
      for (auto& column : print.all_under(found, &level))
        into.push_back({std::move(column), usage});
    }
  };
  if (filter.admits(Usage::FILTER))
    collect(Kind::Where, Usage::FILTER, wheres);
  if (filter.admits(Usage::HAVING))
    collect(Kind::Having, Usage::HAVING, havings);
  if (filter.admits(Usage::QUALIFY))
    collect(Kind::Qualify, Usage::QUALIFY, qualifies);
  if (filter.admits(Usage::GROUP_BY))
    collect(Kind::Group, Usage::GROUP_BY, groupbys);
  if (filter.admits(Usage::JOIN_KEY)) {
    for (Node* join : scope.joins()) {
      if (Node* on = join->get(Slot::On)) {
        for (auto& column : print.all_under(on, &level))
          joins.push_back({std::move(column), Usage::JOIN_KEY});
      }
    }
  }
  std::vector<UsageColumn> out = std::move(wheres);
  for (auto* list : {&groupbys, &havings, &qualifies, &joins}) {
    std::move(list->begin(), list->end(), std::back_inserter(out));
  }
  return out;
}

// Windows defined in a WINDOW clause of this level, by name; a later definition replaces one.
std::unordered_map<std::string, std::vector<std::string>>
named_window_columns(const sql::Scope& scope, const ColumnPrinter& print) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (Node* window : scope.find_all({Kind::Window})) {
    if (!window->name().empty())
      out[std::string(window->name())] = print.all_under(window);
  }
  return out;
}

UsageKinds kinds(Usage usage) {
  return UsageKinds(usage);
}

// DuckDB's PIVOT statement reads one source with unqualified names: each row key comes as is
// from its column and groups every output; each cell is its aggregates' columns, kept to the
// rows whose ON columns hold its values. UNPIVOT's value columns come from the ON columns; its
// other columns pass through under names the model's other levels read.
void add_pivot_statement_edges(DiGraph& g, const ModelSource& source, const sql::Scope& scope,
                               const LineageFilter& filter, const ColumnPrinter& print,
                               const std::vector<std::string>& read_from) {
  Node* pq = scope.expression();
  if (scope.selected_sources().size() != 1)
    return;
  const std::string& from = scope.selected_sources()[0].name;
  sql::Tree& tree = *pq->owner;
  const auto read = [&](Slot slot) {
    std::vector<std::string> out;
    for (Node* item : pq->list(slot))
      for (const Node* column : sql::find_all(item, Kind::Column))
        out.push_back(print(sql::make_column_ref(tree, column->name(), from)));
    return out;
  };
  const std::vector<std::string> on = read(Slot::On);
  if (pq->has(sql::flag::UNPIVOT)) {
    // The value columns hold the ON columns' values (the other columns pass through, under
    // names only the schema knows; the name column holds names).
    std::vector<std::string> value_names;
    for (const Node* value : pq->list(Slot::Values))
      value_names.emplace_back(value->name());
    if (!pq->get(Slot::Name))
      value_names.emplace_back("value");
    if (!filter.admits(Usage::AS_IS))
      return;
    for (const auto& output : value_names)
      for (const auto& column : on)
        add_column_edge(g, source.name, output, column, kinds(Usage::AS_IS));
    // Any other column the model reads from here passes through from the source.
    const std::string_view name_column = pq->get(Slot::Name) ? pq->get(Slot::Name)->name() : "name";
    for (const std::string& column : read_from) {
      if (column == name_column ||
          std::find(value_names.begin(), value_names.end(), column) != value_names.end())
        continue;
      add_column_edge(g, source.name, column, print(sql::make_column_ref(tree, column, from)),
                      kinds(Usage::AS_IS));
    }
    return;
  }
  const auto outputs = scope.output_names();
  if (!outputs)
    return;
  const std::vector<std::string> keys = read(Slot::Group);
  const std::vector<std::string> aggregated = read(Slot::Using);
  for (std::size_t i = 0; i < outputs->size(); ++i) {
    const std::string& output = (*outputs)[i];
    if (i < keys.size()) {
      if (filter.admits(Usage::AS_IS))
        add_column_edge(g, source.name, output, keys[i], kinds(Usage::AS_IS));
    } else if (filter.admits(Usage::TRANSFORM)) {
      for (const auto* columns : {&aggregated, &on})
        for (const auto& column : *columns)
          add_column_edge(g, source.name, output, column, kinds(Usage::TRANSFORM));
    }
    if (filter.admits(Usage::GROUP_BY))
      for (const auto& key : keys)
        add_column_edge(g, source.name, output, key, kinds(Usage::GROUP_BY));
  }
}

// Names of the columns that the model's levels read from the level called `name`.
std::vector<std::string> columns_read_from(const std::vector<ModelSource>& sources,
                                           std::string_view name) {
  std::vector<std::string> out;
  for (const auto& source : sources)
    for (const Node* column : sql::find_all(source.query, Kind::Column))
      if (column->table_name() == name &&
          std::find(out.begin(), out.end(), column->name()) == out.end())
        out.emplace_back(column->name());
  return out;
}

void add_source_edges(DiGraph& g, const ModelSource& source, const LineageFilter& filter,
                      const ColumnPrinter& print, const std::vector<ModelSource>& sources) {
  sql::ScopeTree scopes = sql::build_scope(source.query);
  const sql::Scope* scope = scopes.root();
  if (scope == nullptr)
    return;
  if (scope->expression()->is(Kind::PivotQuery)) {
    add_pivot_statement_edges(g, source, *scope, filter, print,
                              columns_read_from(sources, source.name));
    return;
  }
  const MatchRecognizeReads matched(*scope);
  const TableValueReads values(*scope, print);
  const PivotReads pivots(*scope);
  const LevelReads level{matched, values, pivots};
  const std::vector<UsageColumn> non_select = usage_columns(*scope, filter, print, level);
  const auto named_windows = named_window_columns(*scope, print);

  Node* select = output_select(scope->expression());
  if (select == nullptr)
    return;
  const auto list = select->list(Slot::Expressions);
  const std::vector<Node*> projections(list.begin(), list.end());
  for (std::size_t position = 0; position < projections.size(); ++position) {
    Node* projection = projections[position];
    const std::string_view output_name = position < source.output_names.size()
                                             ? std::string_view(source.output_names[position])
                                             : projection->output_name();
    if (!source.matched_names.empty() &&
        std::find(source.matched_names.begin(), source.matched_names.end(), output_name) ==
            source.matched_names.end())
      continue;
    Node* narrowed = lineage_select(scope->expression(), projection);
    if (narrowed == nullptr || narrowed->list(Slot::Expressions).empty())
      continue;
    Node* examined = narrowed->list(Slot::Expressions).front();
    bool measured = false;
    const auto read = print.projection_reads(examined, level, measured);
    const Usage select_type = is_as_is(examined) && !measured ? Usage::AS_IS : Usage::TRANSFORM;
    for (const auto& [column, clause] : read) {
      const Usage usage = clause.value_or(select_type);
      if (filter.admits(usage))
        add_column_edge(g, source.name, output_name, column, kinds(usage));
    }
    if (filter.admits(Usage::TRANSFORM)) {
      const UsageKinds transform = kinds(Usage::TRANSFORM);
      for (const Node* window : sql::find_all(examined, Kind::Window)) {
        const std::string_view ref = window->alias();
        if (ref.empty())
          continue;
        const auto it = named_windows.find(std::string(ref));
        if (it == named_windows.end())
          continue;
        for (const auto& column : it->second)
          add_column_edge(g, source.name, output_name, column, transform);
      }
    }
    for (const auto& usage : non_select)
      add_column_edge(g, source.name, output_name, usage.column, kinds(usage.usage));
  }
}

} // namespace

Node* lineage_select(Node* expression, Node* projection) {
  Node* select = output_select(expression);
  if (select == nullptr || projection == nullptr)
    return nullptr;
  select->clear(Slot::Expressions);
  select->append(Slot::Expressions, projection);
  return select;
}

void add_column_edge(DiGraph& g, std::string_view source_name, std::string_view output_name,
                     const std::string& to, UsageKinds read_kinds) {
  // Most edges join nodes that exist already: the name is put together in the thread's buffer.
  thread_local std::string from;
  from.assign(source_name);
  from += '.';
  from += output_name;
  from.erase(std::remove(from.begin(), from.end(), '"'), from.end());
  if (from == to)
    return;
  const DiGraph::Slot u = g.add_node_slot(from);
  const DiGraph::Slot v = g.add_node_slot(to);
  if (DiGraph::Label* label = g.find_edge_label(u, v)) {
    *label = UsageKinds::from_bits(*label).united(read_kinds).bits();
    return;
  }
  g.add_edge(u, v, read_kinds.bits());
}

DiGraph build_column_graph(const std::vector<ModelSource>& sources, const LineageFilter& filter,
                           sql::Dialect dialect) {
  DiGraph g;
  const ColumnPrinter print(dialect);
  for (const auto& source : sources)
    add_source_edges(g, source, filter, print, sources);
  return g;
}

} // namespace vellumark::lineage
