/*
 * Reads relation names by tokenizing them with the dialect's rules and turns their dotted parts
 * into an identity key. token_parts splits one name token into parts. name_at chains name tokens
 * joined by dot operators. split_relation_name accepts text only when it tokenizes to exactly one
 * such chained name. relation_identity normalizes each part and joins them, so spellings that the
 * warehouse resolves alike produce the same key.
 */
#include "lineage/relation_names.hpp"

#include "sql/dialects/name_case.hpp"
#include "sql/syntax/errors.hpp"

namespace vellumark::lineage {

namespace {

bool is_name(const sql::Token& token) {
  return token.type == sql::TokenType::Word || token.type == sql::TokenType::QuotedIdent;
}

bool is_dot(const sql::Token& token) {
  return token.type == sql::TokenType::Op && token.text == ".";
}

} // namespace

std::vector<NamePart> token_parts(const sql::Token& token, const sql::DialectSpec& dialect) {
  std::vector<NamePart> parts;
  const bool quoted = token.type == sql::TokenType::QuotedIdent;
  // Unquoted tokens, quoted ones without dots, and quoted ones in dialects without quoted dotted
  // paths each stay one part, keeping their quoted flag.
  if (!quoted || !dialect.quoted_dotted_paths || token.text.find('.') == std::string::npos) {
    parts.push_back({token.text, quoted});
    return parts;
  }
  std::size_t start = 0;
  // A quoted "a.b.c" gives the quoted parts a, b and c; the last find returns npos, so substr
  // takes the rest of the text.
  while (true) {
    std::size_t dot = token.text.find('.', start);
    parts.push_back({token.text.substr(start, dot - start), true});
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  return parts;
}

std::vector<NamePart> name_at(const std::vector<sql::Token>& tokens, std::size_t first,
                              const sql::DialectSpec& dialect, std::size_t* last) {
  std::vector<NamePart> parts;
  if (first >= tokens.size() || !is_name(tokens[first]))
    return parts;
  std::size_t i = first;
  parts = token_parts(tokens[i], dialect);
  // The chain continues only on a dot operator followed by a name, so a trailing dot ends the name
  // before it.
  while (i + 2 < tokens.size() && is_dot(tokens[i + 1]) && is_name(tokens[i + 2])) {
    i += 2;
    auto more = token_parts(tokens[i], dialect);
    parts.insert(parts.end(), more.begin(), more.end());
  }
  // When the first token starts no name, the early return leaves *last untouched.
  if (last != nullptr)
    *last = i;
  return parts;
}

std::optional<std::vector<NamePart>> split_relation_name(std::string_view relation_name,
                                                         sql::Dialect dialect) {
  const sql::DialectSpec& spec = sql::dialect_spec(dialect);
  std::vector<sql::Token> tokens;
  try {
    tokens = sql::tokenize(relation_name, spec);
  } catch (const sql::SqlError&) {
    return std::nullopt;
  }
  std::size_t last = 0;
  // For db.s.t the tokens are db . s . t End, six in all; last is 4 and 4 + 2 = 6, so the name is
  // accepted.
  auto parts = name_at(tokens, 0, spec, &last);
  // One name and nothing after it but the end token.
  if (parts.empty() || last + 2 != tokens.size())
    return std::nullopt;
  return parts;
}

std::string relation_identity(const std::vector<NamePart>& parts, sql::Dialect dialect) {
  std::string key;
  for (const auto& part : parts) {
    if (!key.empty())
      key += '\x1f';
    key += sql::normalize_name(part.text, part.quoted, dialect, /*is_table=*/true);
  }
  return key;
}

std::string relation_identity(std::string_view relation_name, sql::Dialect dialect) {
  auto parts = split_relation_name(relation_name, dialect);
  // Such a name's identity is its raw text, so it matches only the identical text.
  if (!parts)
    return std::string(relation_name);
  return relation_identity(*parts, dialect);
}

} // namespace vellumark::lineage
