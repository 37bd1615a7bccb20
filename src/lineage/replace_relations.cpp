#include "lineage/replace_relations.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "foundation/ascii.hpp"
#include "lineage/relation_names.hpp"
#include "project/sql_dialect.hpp"
#include "sql/dialects/name_case.hpp"
#include "sql/syntax/token.hpp"
#include "sql/syntax/tree_check.hpp"

namespace vellumark::lineage {

namespace {

bool is_dot(const sql::Token& token) {
  return token.type == sql::TokenType::Op && token.text == ".";
}

bool is_name(const sql::Token& token) {
  return token.type == sql::TokenType::Word || token.type == sql::TokenType::QuotedIdent;
}

// Whether the dotted name that starts at `tokens[first]` spells fewer than `min_parts` parts,
// read without building them (most names in a model are columns); `last` is set to its last
// token.
bool shorter_than(const std::vector<sql::Token>& tokens, std::size_t first, std::size_t min_parts,
                  const sql::DialectSpec& spec, std::size_t& last) {
  std::size_t parts = 0;
  last = first;
  for (std::size_t t = first;; t += 2) {
    const sql::Token& token = tokens[t];
    if (spec.quoted_dotted_paths && token.type == sql::TokenType::QuotedIdent &&
        token.text.find('.') != std::string::npos)
      return false; // one token of several parts: leave it to the full reading
    ++parts;
    last = t;
    if (t + 2 >= tokens.size() || !is_dot(tokens[t + 1]) || !is_name(tokens[t + 2]))
      break;
  }
  return parts < min_parts;
}

bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}

// The tokens of a placeholder without the End token.
std::vector<sql::Token> placeholder_tokens(const std::string& placeholder,
                                           const sql::DialectSpec& spec) {
  std::vector<sql::Token> tokens = sql::tokenize(placeholder, spec);
  tokens.pop_back();
  if (tokens.empty())
    throw std::logic_error("a relation placeholder that spells no name");
  return tokens;
}

char fold_char(char c, sql::CaseFold fold) {
  if (fold == sql::CaseFold::Lower)
    return foundation::ascii_lower(c);
  if (fold == sql::CaseFold::Upper)
    return foundation::ascii_upper(c);
  return c;
}

// Checked builds: rewritten tokens are exactly what the rewritten text tokenizes to.
void expect_tokens_of(const TokenizedSql& sql, const sql::DialectSpec& spec) {
  const std::vector<sql::Token> fresh = sql::tokenize(sql.text, spec);
  bool same = fresh.size() == sql.tokens.size();
  for (std::size_t k = 0; same && k < fresh.size(); ++k) {
    const sql::Token& a = fresh[k];
    const sql::Token& b = sql.tokens[k];
    same = a.type == b.type && a.text == b.text && a.pos == b.pos && a.end == b.end &&
           a.flags == b.flags && a.space_before == b.space_before && a.comments == b.comments &&
           a.trailing == b.trailing;
  }
  if (!same)
    throw std::logic_error("rewritten tokens differ from those of the rewritten text");
}

} // namespace

TokenizedSql tokenize_sql(std::string text, foundation::DBTDialect dialect) {
  std::vector<sql::Token> tokens =
      sql::tokenize(text, sql::dialect_spec(project::to_sql_dialect(dialect)));
  return {std::move(text), std::move(tokens)};
}

RelationReplacer::RelationReplacer(
    const foundation::OrderedMap<std::string, std::string>& find_replace_dict,
    foundation::DBTDialect dialect)
    : dialect_(project::to_sql_dialect(dialect)) {
  const sql::DialectSpec& spec = sql::dialect_spec(dialect_);
  for (const auto& [relation_name, placeholder] : find_replace_dict) {
    auto parts = split_relation_name(relation_name, dialect_);
    if (!parts)
      continue; // not one dotted name: nothing in SQL text can spell it
    // The first relation name of one relation keeps its placeholder.
    by_identity_.emplace(relation_identity(*parts, dialect_), placeholder);
    max_parts_ = std::max(max_parts_, parts->size());
    min_parts_ = std::min(min_parts_, parts->size());
    if (!placeholder_tokens_.count(placeholder))
      placeholder_tokens_.emplace(placeholder, placeholder_tokens(placeholder, spec));
  }
}

std::string
RelationReplacer::replace(std::string_view sql,
                          const std::unordered_map<std::string, std::string>& reads) const {
  if (by_identity_.empty())
    return std::string(sql);
  const sql::DialectSpec& spec = sql::dialect_spec(dialect_);
  return replace(TokenizedSql{std::string(sql), sql::tokenize(sql, spec)}, reads).text;
}

TokenizedSql
RelationReplacer::replace(TokenizedSql in,
                          const std::unordered_map<std::string, std::string>& reads) const {
  if (by_identity_.empty())
    return in;
  const sql::DialectSpec& spec = sql::dialect_spec(dialect_);
  const std::string_view sql = in.text;
  std::vector<sql::Token>& tokens = in.tokens;
  // Tokens move down the same list (a placeholder is never more tokens than the name it
  // stands for), so the list is not built twice.
  std::string out;
  out.reserve(sql.size());
  // Most names in a model are columns, shorter than any relation name: they need no look-up.
  std::size_t min_parts = min_parts_;
  for (const auto& read : reads)
    min_parts = std::min<std::size_t>(min_parts,
                                      1 + std::count(read.first.begin(), read.first.end(), '\x1f'));
  std::size_t copied = 0;     // text before this offset is in `out`
  std::size_t next_token = 0; // tokens before this one are in place
  std::size_t written = 0;    // tokens in place
  // Tokens up to `end` (exclusive) move down unchanged but for their offsets.
  auto move_tokens = [&](std::size_t end) {
    const auto shift = static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(copied);
    for (; next_token < end; ++next_token, ++written) {
      sql::Token& t = tokens[next_token];
      t.pos = static_cast<uint32_t>(t.pos + shift);
      t.end = static_cast<uint32_t>(t.end + shift);
      if (written != next_token)
        tokens[written] = std::move(t);
    }
  };
  std::size_t i = 0;
  while (i < tokens.size()) {
    // A name that follows a dot is the tail of a longer name, never a whole one.
    std::size_t last = i;
    std::vector<NamePart> parts;
    if (is_name(tokens[i]) && shorter_than(tokens, i, min_parts, spec, last)) {
      i = last + 1;
      continue;
    }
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
      if (it->first > max_parts_ || it->first > parts.size() || it->first < min_parts)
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
    move_tokens(i);
    out.append(sql.substr(copied, tokens[i].pos - copied));
    // A quoted name may touch a keyword or alias (join"db".s.t): the bare placeholder must not
    // merge with it into one word.
    const bool space_before = !out.empty() && is_word_char(out.back());
    if (space_before)
      out += ' ';
    const auto at = static_cast<uint32_t>(out.size());
    out += *placeholder;
    copied = tokens[matched_last].end;
    const bool space_after =
        copied < sql.size() && (is_word_char(sql[copied]) || sql[copied] == '"');
    if (space_after)
      out += ' ';
    // The placeholder's own tokens carry the comments around the name they stand for.
    auto cached = placeholder_tokens_.find(*placeholder);
    std::vector<sql::Token> spelled = cached != placeholder_tokens_.end()
                                          ? cached->second
                                          : placeholder_tokens(*placeholder, spec);
    spelled.front().space_before = tokens[i].space_before || space_before;
    spelled.front().comments = std::move(tokens[i].comments);
    spelled.back().trailing = std::move(tokens[matched_last].trailing);
    next_token = matched_last + 1;
    if (spelled.size() > next_token - written) {
      const std::size_t more = spelled.size() - (next_token - written);
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(next_token), more, sql::Token{});
      next_token += more;
    }
    for (sql::Token& t : spelled) {
      t.pos += at;
      t.end += at;
      tokens[written++] = std::move(t);
    }
    if (space_after)
      tokens[next_token].space_before = true;
    i = next_token;
  }
  move_tokens(tokens.size());
  tokens.resize(written);
  out.append(sql.substr(copied));
  TokenizedSql result{std::move(out), std::move(tokens)};
  if constexpr (sql::TREE_CHECKS)
    expect_tokens_of(result, spec);
  return result;
}

void change_case(TokenizedSql& sql, foundation::DBTDialect dialect, bool upper) {
  const sql::DialectSpec& spec = sql::dialect_spec(project::to_sql_dialect(dialect));
  const sql::CaseFold fold = upper ? sql::CaseFold::Upper : sql::CaseFold::Lower;
  bool escaped_names = false;
  for (auto& token : sql.tokens) {
    if (token.type == sql::TokenType::String || token.type == sql::TokenType::End)
      continue;
    // Folding keeps every offset: the text and the tokens fold alike in place.
    for (uint32_t k = token.pos; k < token.end; ++k)
      sql.text[k] = fold_char(sql.text[k], fold);
    for (char& c : token.text)
      c = fold_char(c, fold);
    escaped_names = escaped_names || (token.type == sql::TokenType::QuotedIdent &&
                                      spec.identifier_backslash_escapes &&
                                      sql.text.find('\\', token.pos) < token.end);
  }
  // A folded escape may stand for another character (\N, \n): read such a name again.
  if (escaped_names)
    sql.tokens = sql::tokenize(sql.text, spec);
  if constexpr (sql::TREE_CHECKS)
    expect_tokens_of(sql, spec);
}

std::string change_case(std::string_view sql, foundation::DBTDialect dialect, bool upper) {
  const sql::DialectSpec& spec = sql::dialect_spec(project::to_sql_dialect(dialect));
  TokenizedSql tokenized{std::string(sql), sql::tokenize(sql, spec)};
  change_case(tokenized, dialect, upper);
  return std::move(tokenized.text);
}

} // namespace vellumark::lineage
