/*
 * Works out, for one scope, the column names each selected source provides and which source an
 * unqualified column belongs to. `entry` fills each source's Entry once, on first use, from the
 * first lookup that answers: struct fields of an UNNEST value table, a spread struct call, columns
 * the source declares, a CTE's alias list, a PIVOT statement's columns, a nested scope's output
 * names, then the schema's table. The source's PIVOT, UNPIVOT and MATCH_RECOGNIZE clauses then
 * reshape that list. On the first `get_table`, `build_index` maps each known column to its source
 * and counts the sources still unknown, for schema inference.
 */
#include "sql/scope/resolver.hpp"

#include "foundation/ascii.hpp"
#include "sql/dialects/name_case.hpp"
#include "sql/scope/match_recognize_columns.hpp"
#include "sql/scope/pivot_columns.hpp"
#include "sql/scope/struct_fields.hpp"
#include "sql/scope/struct_spreads.hpp"

namespace vellumark::sql {
namespace {

// Output columns of Snowflake's FLATTEN.
constexpr std::string_view FLATTEN_COLUMNS[] = {"seq", "key", "path", "index", "value", "this"};

// The column list of a CTE's own alias (WITH c(a, b) AS ...), which names its outputs until
// column-alias removal moves it into the query.
std::optional<std::vector<std::string>> cte_column_list(const Source& src) {
  // Only a CTE scope can carry an alias column list; any other source returns nullopt here.
  if (!src.scope || src.scope->kind() != ScopeKind::Cte)
    return std::nullopt;
  // Walks up from the CTE body through any Subquery wrappers to its Cte node. Any other ancestor,
  // or a Cte alias without columns, ends the search with nullopt. For WITH c(a, b) AS (SELECT 1,
  // 2) this gives {"a", "b"}; `entry` tries this before the CTE scope's own output names.
  for (const Node* p = src.scope->expression()->parent; p; p = p->parent) {
    if (p->kind == Kind::Subquery)
      continue;
    if (p->kind != Kind::Cte)
      break;
    const Node* alias = p->get(Slot::Alias);
    if (!alias || alias->list(Slot::Columns).empty())
      break;
    std::vector<std::string> out;
    for (const Node* c : alias->list(Slot::Columns))
      out.emplace_back(c->name());
    return out;
  }
  return std::nullopt;
}

// The names a warehouse gives the columns of VALUES rows without a column list.
std::string values_column_name(size_t index, Dialect dialect) {
  // The prefix and the first number both come from the dialect spec, and `index` is zero-based.
  // For example, with values_column_first 1, index 2 yields the prefix followed by "3".
  const DialectSpec& spec = dialect_spec(dialect);
  std::string name(spec.values_column_prefix);
  name += std::to_string(index + static_cast<size_t>(spec.values_column_first));
  // Normalised as an unquoted identifier, so it compares as plain text with other names in the
  // dialect's normal form.
  return normalize_name(name, false, dialect);
}

// A table function or LATERAL VIEW without a column list over a call that spreads a struct.
std::optional<std::vector<std::string>>
spread_source_fields(const Scope& scope, const Source& src, const Schema& schema, Dialect dialect) {
  const Node* item = src.node;
  if (item->kind != Kind::TableFunction && item->kind != Kind::Lateral)
    return std::nullopt;
  const Node* alias = item->get(Slot::Alias);
  // A column list names the outputs itself; `declared_columns` handles that case.
  if (alias && !alias->list(Slot::Columns).empty())
    return std::nullopt;
  return spread_fields(item->get(Slot::This), scope, schema, dialect);
}

} // namespace

// Only the part after the last dot is compared, and case is ignored, so both a.b.FLATTEN and
// flatten match.
bool is_flatten_call(const Node* fn) {
  if (!fn || fn->kind != Kind::Function)
    return false;
  std::string_view name = fn->text;
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos)
    name = name.substr(dot + 1);
  return foundation::equals_ascii_case_blind(name, "flatten");
}

// An alias column list wins over everything else. Without one, an UNNEST gives its alias and
// offset name, FLATTEN gives its six fixed columns, and VALUES (bare, or wrapped directly in a
// subquery) gives one generated name per item of its first row.
std::optional<std::vector<std::string>> declared_columns(const Source& source, Dialect dialect) {
  const Node* item = source.node;
  if (!item)
    return std::nullopt;
  const Node* alias = item->get(Slot::Alias);
  std::vector<std::string> out;
  if (alias && alias->kind == Kind::TableAlias) {
    for (const Node* c : alias->list(Slot::Columns))
      out.emplace_back(c->name());
  }
  if (!out.empty()) {
    // The offset column follows the listed columns, e.g. UNNEST(x) AS t(a, b) WITH OFFSET AS o
    // gives {"a", "b", "o"}.
    if (item->kind == Kind::Unnest && item->get(Slot::Offset))
      out.emplace_back(item->get(Slot::Offset)->name());
    return out;
  }
  switch (item->kind) {
  case Kind::Unnest:
    // Without a column list the alias names the one value column.
    if (!source.name.empty())
      out.push_back(source.name);
    if (const Node* off = item->get(Slot::Offset))
      out.emplace_back(off->name());
    if (out.empty())
      return std::nullopt;
    return out;
  case Kind::TableFunction:
  case Kind::Lateral: {
    const Node* fn = item->get(Slot::This);
    if (is_flatten_call(fn)) {
      for (std::string_view c : FLATTEN_COLUMNS)
        out.push_back(normalize_name(c, false, dialect));
      return out;
    }
    return std::nullopt;
  }
  case Kind::Subquery:
  case Kind::Values: {
    // A subquery counts here only when it wraps VALUES directly; other subqueries are left to
    // their scope's output names.
    const Node* values = item->kind == Kind::Values ? item : item->get(Slot::This);
    if (!values || values->kind != Kind::Values || values->list(Slot::Expressions).empty())
      return std::nullopt;
    const Node* row = values->list(Slot::Expressions)[0];
    // The width comes from the first row only. A Tuple row (1, 'a') gives two columns and a
    // non-tuple row gives one; an empty tuple gives nullopt.
    size_t width = row->kind == Kind::Tuple ? row->list(Slot::Expressions).size() : 1;
    if (width == 0)
      return std::nullopt;
    for (size_t i = 0; i < width; ++i)
      out.push_back(values_column_name(i, dialect));
    return out;
  }
  default:
    return std::nullopt;
  }
}

// A PIVOT statement's columns follow from its source's, which its own level resolves.
std::optional<std::vector<std::string>> Resolver::pivot_statement_columns(Scope& level,
                                                                          Dialect dialect) {
  // The statement must read exactly one source. A Resolver on the pivot's own level resolves that
  // source's columns; it passes nullptr when they are unknown.
  if (level.selected_sources().size() != 1)
    return std::nullopt;
  Resolver inner(level, schema_, infer_);
  const auto* input = inner.source_columns(level.selected_sources()[0].name);
  return pivot_statement_output_columns(level.expression(), input, dialect);
}

// `entries_` is index-aligned with the scope's selected sources, and each entry stays empty until
// `entry` first resolves it.
Resolver::Resolver(Scope& scope, const Schema& schema, bool infer_schema)
    : scope_(scope), schema_(schema), infer_(infer_schema),
      entries_(scope.selected_sources().size()) {}

Resolver::Entry& Resolver::entry(size_t index) {
  Entry& e = entries_[index];
  if (e.done)
    return e;
  // Set before the lookups, so a source is resolved at most once even when its lookup fails.
  e.done = true;
  const Source& src = scope_.selected_sources()[index];
  Dialect dialect = schema_.dialect();
  // The source node's own dialect, when it has an owner, overrides the schema's.
  if (src.node && src.node->owner)
    dialect = src.node->owner->dialect();
  if (auto fields = unnest_struct_fields(scope_, src, schema_, dialect)) {
    // A value table of structs reads as its fields (the bare alias is the whole value).
    e.known = true;
    e.columns = std::move(*fields);
    // The offset column follows the struct fields.
    if (const Node* offset = src.node->get(Slot::Offset))
      e.columns.emplace_back(offset->name());
  } else if (auto spread = spread_source_fields(scope_, src, schema_, dialect)) {
    e.known = true;
    e.columns = std::move(*spread);
  } else if (auto declared = declared_columns(src, dialect)) {
    e.known = true;
    e.columns = std::move(*declared);
  } else if (auto listed = cte_column_list(src)) {
    e.known = true;
    e.columns = std::move(*listed);
  } else if (src.scope && src.scope->expression()->kind == Kind::PivotQuery) {
    if (auto names = pivot_statement_columns(*src.scope, dialect)) {
      e.known = true;
      e.columns = std::move(*names);
    }
  } else if (src.scope) {
    if (auto names = src.scope->output_names()) {
      e.known = true;
      e.columns = std::move(*names);
      spread_struct_outputs(*src.scope, schema_, e.columns);
    }
  } else if (src.is_table()) {
    const Node* t = src.node;
    // Missing name parts become empty views, so `Schema::find` falls back to the shorter keys.
    auto part = [&](Slot s) {
      const Node* p = t->get(s);
      return p ? std::string_view(p->text) : std::string_view{};
    };
    if (const auto* cols =
            schema_.column_names(part(Slot::Catalog), part(Slot::Db), part(Slot::This))) {
      e.known = true;
      e.columns = *cols;
    }
  }
  // PIVOT, UNPIVOT and MATCH_RECOGNIZE clauses reshape the source's columns, one after the
  // other; one row per match needs none of them.
  for (const Node* pivot : src.node->list(Slot::Pivots)) {
    if (pivot->kind == Kind::MatchRecognize) {
      auto reshaped = match_recognize_output_columns(pivot, e.known ? &e.columns : nullptr);
      e.known = reshaped.has_value();
      // A failed reshape clears the names, so an unknown entry never carries stale columns.
      e.columns = reshaped ? std::move(*reshaped) : std::vector<std::string>{};
      continue;
    }
    if (!e.known)
      break;
    auto reshaped = pivot_output_columns(pivot, e.columns, dialect);
    e.known = reshaped.has_value();
    e.columns = reshaped ? std::move(*reshaped) : std::vector<std::string>{};
  }
  return e;
}

std::optional<std::vector<std::string>>
unnest_struct_fields(const Scope& scope, const Source& src, const Schema& schema, Dialect dialect) {
  const Node* item = src.node;
  // Applies only in dialects that read UNNEST as a value table, to one argument without an alias
  // column list.
  if (item->kind != Kind::Unnest || !dialect_spec(dialect).unnest_value_tables)
    return std::nullopt;
  const Node* alias = item->get(Slot::Alias);
  auto args = item->list(Slot::Expressions);
  if ((alias && !alias->list(Slot::Columns).empty()) || args.size() != 1)
    return std::nullopt;
  const Node* arg = args[0];
  if (arg->kind == Kind::Array)
    return array_literal_fields(arg);
  if (arg->kind != Kind::Column)
    return std::nullopt;
  // An array column of a table: its type in the schema names the fields.
  std::string_view owner = arg->table_name();
  // Searches the table sources, limited to the one the column's qualifier names when it has one.
  // The first table whose schema holds a type for the column wins.
  for (const Source& s : scope.selected_sources()) {
    if (!s.is_table() || (!owner.empty() && s.name != owner))
      continue;
    // The lookup uses the table's own name, not its alias.
    if (auto type = schema.column_type(s.node->name(), arg->name()))
      return struct_type_fields(*type, dialect);
  }
  return std::nullopt;
}

// Matches the first source with this name and resolves only that entry. It returns nullptr both
// for an unknown entry and for a name no source has.
const std::vector<std::string>* Resolver::source_columns(std::string_view name) {
  const auto& sources = scope_.selected_sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].name != name)
      continue;
    Entry& e = entry(i);
    return e.known ? &e.columns : nullptr;
  }
  return nullptr;
}

bool Resolver::lists(std::string_view source, std::string_view column) {
  const auto* cols = source_columns(source);
  if (!cols)
    return false;
  for (const std::string& c : *cols)
    if (c == column)
      return true;
  return false;
}

void Resolver::build_index() {
  indexed_ = true;
  const auto& sources = scope_.selected_sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    Entry& e = entry(i);
    if (!e.known) {
      ++unknown_count_;
      // Only the last unknown index is kept; `get_table` uses it only when exactly one source is
      // unknown.
      unknown_source_ = i;
      continue;
    }
    for (const std::string& c : e.columns) {
      // The first source to list a column owns it, and a repeat from a source of the same name
      // changes nothing.
      auto [it, fresh] = index_.emplace(c, Hit{i, false});
      if (fresh || sources[it->second.source].name == sources[i].name)
        continue;
      // A SEMI or ANTI joined source is seen only in its ON condition: the others win.
      bool this_hidden = sources[i].adds_no_columns();
      bool held_hidden = sources[it->second.source].adds_no_columns();
      // A visible source takes the column from a hidden holder, and a hidden newcomer loses to a
      // visible holder. Equal visibility marks the column ambiguous: t1(a) JOIN t2(a) makes a
      // ambiguous, while t1(a) SEMI JOIN t2(a) gives a to t1.
      if (held_hidden && !this_hidden)
        it->second = Hit{i, false};
      else if (held_hidden == this_hidden)
        it->second.ambiguous = true;
    }
  }
}

std::string Resolver::get_table(std::string_view column, bool infer) {
  if (!indexed_)
    build_index();
  const auto& sources = scope_.selected_sources();
  auto it = index_.find(std::string(column));
  // Matching is exact text, so `column` must already be in the dialect's normal form. An ambiguous
  // column gives "".
  if (it != index_.end())
    return it->second.ambiguous ? "" : sources[it->second.source].name;
  // A column no source lists goes to the sole unknown source, and only when both the call and the
  // resolver allow inference.
  if (infer && infer_ && unknown_count_ == 1)
    return sources[unknown_source_].name;
  return {};
}

bool Resolver::all_known() {
  // Forces each entry to resolve and stops at the first unknown one.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!entry(i).known)
      return false;
  return true;
}

} // namespace vellumark::sql
