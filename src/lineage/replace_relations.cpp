#include "lineage/replace_relations.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "lineage/relation_names.hpp"
#include "sql/dialects/name_case.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::lineage {

namespace {

bool is_dot(const sql::Token& token) {
  return token.type == sql::TokenType::Op && token.text == ".";
}

bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}

} // namespace

RelationReplacer::RelationReplacer(const OrderedTextMap<std::string>& find_replace_dict,
                                   foundation::DBTDialect dialect)
    : dialect_(toolkit_dialect(dialect)) {
  for (const auto& [relation_name, placeholder] : find_replace_dict) {
    auto parts = split_relation_name(relation_name, dialect_);
    if (!parts)
      continue; // not one dotted name: nothing in SQL text can spell it
    // The first relation name of one relation keeps its placeholder.
    by_identity_.emplace(relation_identity(*parts, dialect_), placeholder);
    max_parts_ = std::max(max_parts_, parts->size());
  }
}

std::string RelationReplacer::replace(std::string_view sql,
                                      const std::unordered_map<std::string, std::string>& reads)
    const {
  if (by_identity_.empty())
    return std::string(sql);
  const sql::DialectSpec& spec = sql::dialect_spec(dialect_);
  const std::vector<sql::Token> tokens = sql::tokenize(sql, spec);
  std::string out;
  out.reserve(sql.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < tokens.size()) {
    // A name that follows a dot is the tail of a longer name, never a whole one.
    std::size_t last = i;
    std::vector<NamePart> parts;
    if (i == 0 || !is_dot(tokens[i - 1]))
      parts = name_at(tokens, i, spec, &last);
    if (parts.empty()) {
      ++i;
      continue;
    }
    // A relation is a leading run of whole tokens of the name (a column may follow it).
    std::vector<std::pair<std::size_t, std::size_t>> prefixes; // (parts so far, last token)
    std::size_t count = 0;
    for (std::size_t t = i; t <= last; t += 2) {
      count += token_parts(tokens[t], spec).size();
      prefixes.emplace_back(count, t);
    }
    const std::string* placeholder = nullptr;
    std::size_t matched_last = 0;
    for (auto it = prefixes.rbegin(); it != prefixes.rend() && placeholder == nullptr; ++it) {
      if (it->first > max_parts_ || it->first > parts.size())
        continue;
      std::vector<NamePart> head(parts.begin(),
                                 parts.begin() + static_cast<std::ptrdiff_t>(it->first));
      const std::string identity = relation_identity(head, dialect_);
      if (auto own = reads.find(identity); own != reads.end())
        placeholder = &own->second;
      else if (auto found = by_identity_.find(identity); found != by_identity_.end())
        placeholder = &found->second;
      if (placeholder != nullptr)
        matched_last = it->second;
    }
    if (placeholder == nullptr) {
      i = last + 1;
      continue;
    }
    out.append(sql.substr(copied, tokens[i].pos - copied));
    // A quoted name may touch a keyword or alias (join"db".s.t): the bare placeholder must not
    // merge with it into one word.
    if (!out.empty() && is_word_char(out.back()))
      out += ' ';
    out += *placeholder;
    copied = tokens[matched_last].end;
    if (copied < sql.size() && (is_word_char(sql[copied]) || sql[copied] == '"'))
      out += ' ';
    i = matched_last + 1;
  }
  out.append(sql.substr(copied));
  return out;
}

std::string change_case(std::string_view sql, foundation::DBTDialect dialect, bool upper) {
  const sql::DialectSpec& spec = sql::dialect_spec(toolkit_dialect(dialect));
  const std::vector<sql::Token> tokens = sql::tokenize(sql, spec);
  std::string out(sql);
  const sql::CaseFold fold = upper ? sql::CaseFold::Upper : sql::CaseFold::Lower;
  for (const auto& token : tokens) {
    if (token.type == sql::TokenType::String || token.type == sql::TokenType::End)
      continue;
    std::string folded = sql::fold_case(sql.substr(token.pos, token.end - token.pos), fold);
    out.replace(token.pos, folded.size(), folded);
  }
  return out;
}

} // namespace vellumark::lineage
