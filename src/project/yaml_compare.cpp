/*
 * Decides whether an edited YAML tree loads as the original apart from what an EditScope allows.
 * differs_only_within walks the root mapping, the "models" sequence, one model (same_model) and
 * its "columns" (same_columns). At the mapping levels, same_pairs_except takes a predicate for the
 * keys that may change and a callback that judges their values. Everything else must match by
 * same_meaning.
 */
#include "project/yaml_compare.hpp"

#include <algorithm>
#include <string_view>

namespace vellumark::project {

using foundation::NO_POS;
using foundation::scalar_equals_text;
using foundation::YamlNode;
namespace {

bool is_key(const YamlNode& key, std::string_view name) {
  return scalar_equals_text(key, name);
}

// `after` holds the pairs of `before` first and in order; values under a key that `may_change`
// accepts are left to `changed`, and only such keys may follow as new pairs.
template <class MayChange, class Changed>
bool same_pairs_except(const YamlNode& before, const YamlNode& after, MayChange may_change,
                       Changed changed) {
  // Pairs are matched by position, so a reordered or removed key fails; after may only be longer.
  if (!before.is_mapping() || !after.is_mapping() || after.pair_count() < before.pair_count())
    return false;
  for (std::size_t i = 0; i < before.pair_count(); ++i) {
    if (!same_meaning(before.key(i), after.key(i)))
      return false;
    // For an allowed key the callback alone decides; same_model's callback accepts any description
    // and hands columns to same_columns.
    const bool ok = may_change(before.key(i)) ? changed(before.key(i), before.val(i), after.val(i))
                                              : same_meaning(before.val(i), after.val(i));
    if (!ok)
      return false;
  }
  // A trailing new pair is judged by its key alone; its value is not compared.
  for (std::size_t i = before.pair_count(); i < after.pair_count(); ++i) {
    if (!may_change(after.key(i)))
      return false;
  }
  return true;
}

// An alias entry that became a mapping merging the same anchor, with a description of its own.
bool alias_became_merge(const YamlNode& before, const YamlNode& after) {
  // Example: an entry `- *col` rewritten as `- <<: *col` plus `description: x` passes; a third
  // pair or a different anchor does not.
  if (before.kind != YamlNode::Kind::Alias || !after.is_mapping() || after.pair_count() != 2)
    return false;
  const YamlNode& merge = after.val(0);
  return after.key(0).is_scalar() && after.key(0).style == YamlNode::Style::Plain &&
         after.key(0).value == "<<" && merge.kind == YamlNode::Kind::Alias &&
         merge.anchor == before.anchor && is_key(after.key(1), "description");
}

bool same_columns(const YamlNode& before, const YamlNode& after, const EditScope& scope) {
  // Entries past the end of before are new columns and are not inspected.
  if (!before.is_sequence() || !after.is_sequence() || after.items.size() < before.items.size())
    return false;
  for (std::size_t j = 0; j < before.items.size(); ++j) {
    const bool edited = std::find(scope.column_indexes.begin(), scope.column_indexes.end(), j) !=
                        scope.column_indexes.end();
    if (edited && alias_became_merge(before.items[j], after.items[j]))
      continue;
    // A listed column may change or gain only its description; every other entry must load
    // unchanged.
    const bool ok =
        edited ? same_pairs_except(
                     before.items[j], after.items[j],
                     [](const YamlNode& key) { return is_key(key, "description"); },
                     [](const YamlNode&, const YamlNode&, const YamlNode&) { return true; })
               : same_meaning(before.items[j], after.items[j]);
    if (!ok)
      return false;
  }
  return true;
}

bool same_model(const YamlNode& before, const YamlNode& after, const EditScope& scope) {
  return same_pairs_except(
      before, after,
      [&](const YamlNode& key) {
        // The flags gate the keys: with description false, a changed model description fails like
        // any other key.
        return (scope.description && is_key(key, "description")) ||
               (scope.columns && is_key(key, "columns"));
      },
      [&](const YamlNode& key, const YamlNode& b, const YamlNode& a) {
        return is_key(key, "description") || same_columns(b, a, scope);
      });
}

} // namespace

bool same_meaning(const YamlNode& a, const YamlNode& b) {
  // Plainness counts because a plain 1 and a quoted '1' with the same text differ: only the plain
  // one may resolve to a number.
  if (a.loads_as_scalar() || b.loads_as_scalar()) {
    return a.loads_as_scalar() && b.loads_as_scalar() && a.value == b.value &&
           (a.style == YamlNode::Style::Plain) == (b.style == YamlNode::Style::Plain) &&
           a.has_tag == b.has_tag && a.empty == b.empty;
  }
  if (a.kind != b.kind)
    return false;
  if (a.kind == YamlNode::Kind::Alias)
    return a.anchor == b.anchor;
  // Mapping items alternate key and value, so this loop checks keys and values in order.
  if (a.items.size() != b.items.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!same_meaning(a.items[i], b.items[i]))
      return false;
  }
  return true;
}

bool differs_only_within(const YamlNode& before, const YamlNode& after, const EditScope& scope) {
  // The root must keep its pair count, and models_key must index one of its pairs.
  if (!before.is_mapping() || !after.is_mapping() || before.pair_count() != after.pair_count() ||
      scope.models_key >= before.pair_count())
    return false;
  for (std::size_t i = 0; i < before.pair_count(); ++i) {
    if (!same_meaning(before.key(i), after.key(i)))
      return false;
    if (i != scope.models_key && !same_meaning(before.val(i), after.val(i)))
      return false;
  }
  const YamlNode& models_before = before.val(scope.models_key);
  const YamlNode& models_after = after.val(scope.models_key);
  if (!models_before.is_sequence() || !models_after.is_sequence())
    return false;
  // Example: with model_index NO_POS and three models before, after needs four; the fourth,
  // appended one is never compared.
  const std::size_t added = scope.model_index == NO_POS ? 1 : 0;
  if (models_after.items.size() != models_before.items.size() + added)
    return false;
  for (std::size_t j = 0; j < models_before.items.size(); ++j) {
    const bool ok = j == scope.model_index
                        ? same_model(models_before.items[j], models_after.items[j], scope)
                        : same_meaning(models_before.items[j], models_after.items[j]);
    if (!ok)
      return false;
  }
  return true;
}

} // namespace vellumark::project
