/*
 * Derives the placeholder identifiers that stand for relations in SQL text, and maps them back.
 * relation_placeholder applies a per-dialect text rule. build_find_replace_dict gives each
 * relation name a placeholder, sharing one across spellings of the same relation and suffixing
 * collisions. build_node_placeholders takes that dictionary and gives every node a placeholder
 * distinct from every placeholder in it. names_as_written swaps placeholders back to project names
 * in message text.
 */
#include "lineage/relation_placeholders.hpp"

#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/strings.hpp"
#include "lineage/relation_names.hpp"
#include "project/sql_dialect.hpp"
#include "sql/dialects/name_case.hpp"

namespace vellumark::lineage {

using foundation::DBTDialect;

namespace {

std::string without(std::string text, std::string_view characters) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (characters.find(c) == std::string_view::npos)
      out += c;
  return out;
}

std::string replace_dots(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Each dot becomes the marker, so the placeholder stays one word.
    if (c == '.')
      out += PLACEHOLDER_MARKER;
    else
      out += c;
  }
  return out;
}

// Empty when from is at or past the end.
std::string join_dots(const std::vector<std::string>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from)
      out += '.';
    out += parts[i];
  }
  return out;
}

} // namespace

std::string relation_placeholder(std::string_view relation_name, DBTDialect dialect) {
  switch (dialect) {
  case DBTDialect::SNOWFLAKE:
    // Snowflake drops quotes and upper-cases: analytics.public.orders becomes
    // ANALYTICS_____PUBLIC_____ORDERS.
    return sql::fold_case(replace_dots(without(std::string(relation_name), "\"")),
                          sql::CaseFold::Upper);
  case DBTDialect::BIGQUERY:
  case DBTDialect::DATABRICKS: {
    auto parts = foundation::split_text(relation_name, '.');
    // The split is on raw dots, even inside backticks: `proj.ds.tbl` splits to `proj, ds and tbl`,
    // drops the project and then the backtick, giving ds_____tbl. Databricks drops the first part
    // only when there are three or more parts.
    const bool drop_first = dialect == DBTDialect::BIGQUERY || parts.size() >= 3;
    std::string kept = join_dots(parts, drop_first ? 1 : 0);
    return sql::fold_case(replace_dots(without(kept, "`-")), sql::CaseFold::Lower);
  }
  case DBTDialect::REDSHIFT:
  case DBTDialect::POSTGRES:
  case DBTDialect::DUCKDB:
    // These dialects fall through to the lowercase rule below, which also drops quotes.
    break;
  }
  return sql::fold_case(replace_dots(without(std::string(relation_name), "\"")),
                        sql::CaseFold::Lower);
}

foundation::OrderedMap<std::string, std::string>
build_find_replace_dict(const foundation::OrderedMap<std::string, std::string>& node_lookup,
                        DBTDialect dialect) {
  const sql::Dialect toolkit = project::to_sql_dialect(dialect);
  foundation::OrderedMap<std::string, std::string> out;
  std::unordered_map<std::string, std::string> by_identity; // relation -> its placeholder
  std::unordered_set<std::string> taken;
  for (const auto& [id, relation_name] : node_lookup) {
    // A relation name repeated across nodes keeps its first mapping.
    if (out.contains(relation_name))
      continue;
    std::string identity = relation_identity(relation_name, toolkit);
    // Another spelling of an already-seen relation reuses its placeholder.
    if (auto it = by_identity.find(identity); it != by_identity.end()) {
      out.set(relation_name, it->second);
      continue;
    }
    std::string base = relation_placeholder(relation_name, dialect);
    std::string placeholder = base;
    // The suffix counts from _2 until unused: a second relation that also yields s_____t gets
    // s_____t_2.
    for (int n = 2; taken.count(placeholder) != 0; ++n)
      placeholder = base + "_" + std::to_string(n);
    taken.insert(placeholder);
    by_identity.emplace(identity, placeholder);
    out.set(relation_name, placeholder);
  }
  return out;
}

foundation::OrderedMap<std::string, std::string>
build_node_placeholders(const foundation::OrderedMap<std::string, std::string>& node_lookup,
                        const foundation::OrderedMap<std::string, std::string>& find_replace_dict,
                        DBTDialect dialect) {
  const sql::Dialect toolkit = project::to_sql_dialect(dialect);
  std::unordered_set<std::string> taken;
  // Seeding with every relation placeholder keeps node-specific suffixes from colliding with any
  // of them.
  for (const auto& [relation_name, placeholder] : find_replace_dict)
    taken.insert(placeholder);
  std::unordered_set<std::string> claimed; // relation identities that a node holds already
  foundation::OrderedMap<std::string, std::string> out;
  for (const auto& [id, relation_name] : node_lookup) {
    const std::string* shared = find_replace_dict.find(relation_name);
    // Nodes whose name has no dictionary entry are left out of the result.
    if (shared == nullptr)
      continue;
    // The first node for each relation identity keeps the shared placeholder.
    if (claimed.insert(relation_identity(relation_name, toolkit)).second) {
      out.set(id, *shared);
      continue;
    }
    std::string placeholder = *shared;
    // A later node naming the same relation skips taken names: with s_____t and s_____t_2 taken,
    // it gets s_____t_3.
    for (int n = 2; taken.count(placeholder) != 0; ++n)
      placeholder = *shared + "_" + std::to_string(n);
    taken.insert(placeholder);
    out.set(id, placeholder);
  }
  return out;
}

std::string names_as_written(std::string_view text,
                             const std::unordered_map<std::string, std::string>& written) {
  // Any byte with the high bit set counts as a word byte, so multi-byte UTF-8 text stays inside
  // words.
  auto word_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!word_char(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_char(text[end]))
      ++end;
    // Only whole words are looked up; the marker is underscores, so a placeholder is one word. In
    // s_____t_2.col, s_____t_2 is replaced, the dot is copied and col is looked up alone.
    const std::string word(text.substr(i, end - i));
    const auto found = written.find(word);
    out += found != written.end() ? found->second : word;
    i = end;
  }
  return out;
}

} // namespace vellumark::lineage
