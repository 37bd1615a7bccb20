/*
 * Rewrites positional references such as $1 or t.$2 into ordinary column references, only in
 * dialects whose spec enables positional columns. position_of reads the number from the text.
 * expand_positional_columns then finds the owning source, which is the qualifier or else the
 * level's single source, and takes the column at that position from the resolver's list for it. A
 * reference that is a select item directly is wrapped in an alias that keeps the written text. The
 * scope cache is cleared once anything was replaced.
 */
#include "sql/qualify/positional_columns.hpp"

#include "sql/syntax/builders.hpp"
#include "sql/syntax/names.hpp"

namespace vellumark::sql {
namespace {

// The position of `$n` (1 for $1); 0 when the text is no positional reference.
size_t position_of(std::string_view text) {
  // At most six characters means at most five digits, so n cannot overflow. "$", "$x1" and "$0"
  // all give 0, which is read as no reference because positions start at 1.
  if (text.size() < 2 || text[0] != '$' || text.size() > 6)
    return 0;
  size_t n = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9')
      return 0;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

} // namespace

void expand_positional_columns(Scope& scope, Resolver& resolver) {
  Node* select = scope.expression();
  if (!select->owner || !dialect_spec(select->owner->dialect()).positional_columns)
    return;
  Tree& tree = *select->owner;
  bool replaced = false;
  // A bare $1 arrives as a parameter whose text is "$1"; a qualified t.$1 arrives as a column
  // whose name is "$1".
  for (Node* ref : scope.find_all({Kind::Parameter, Kind::Column})) {
    const bool bare = ref->kind == Kind::Parameter;
    const std::string text(bare ? std::string_view(ref->text) : ref->name());
    const size_t position = position_of(text);
    if (position == 0)
      continue;
    std::string source(bare ? std::string_view{} : ref->table_name());
    // Without a qualifier the source is known only when the level selects exactly one source;
    // under a join the reference stays as written.
    if (source.empty()) {
      if (scope.selected_sources().size() != 1)
        continue;
      source = scope.selected_sources()[0].name;
    }
    const std::vector<std::string>* columns = resolver.source_columns(source);
    // A position past the known columns stays unchanged, for example $3 on a source with two known
    // columns.
    if (!columns || position > columns->size())
      continue;
    Node* column = make_column_ref(tree, (*columns)[position - 1], source);
    column->comments = ref->comments;
    Node* replacement = column;
    // Only a direct select item is aliased, so the query's output keeps the name "$1"; inside an
    // expression the plain column is enough.
    if (ref->parent == select && ref->slot_in_parent() == Slot::Expressions)
      replacement = make_alias(tree, column, text, true);
    scope.replace(ref, replacement);
    replaced = true;
  }
  // Replacements make the scope's cached column lists stale.
  if (replaced)
    scope.clear_cache();
}

} // namespace vellumark::sql
