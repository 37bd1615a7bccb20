// Relation replacement on tokens: every whole relation name in a model's SQL becomes its
// placeholder. Names inside string literals, comments or longer dotted names are left alone,
// and a name matches whatever its spelling (quoted or not, where the warehouse reads both as
// the same relation).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/dialect.hpp"
#include "foundation/ordered_map.hpp"
#include "sql/dialects/dialect.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::lineage {

// SQL text with its tokens, so that each rewrite below and the parse read the text only once.
struct TokenizedSql {
  std::string text;
  std::vector<sql::Token> tokens; // of `text`, ending with the End token
};

// Throws ParseError for text that cannot be tokenized.
TokenizedSql tokenize_sql(std::string text, foundation::DBTDialect dialect);

class RelationReplacer {
public:
  // `find_replace_dict`: relation name -> placeholder. Built once per request.
  RelationReplacer(const foundation::OrderedMap<std::string, std::string>& find_replace_dict,
                   foundation::DBTDialect dialect);

  // The text with every whole relation name replaced; where dotted names nest (a column
  // qualified by its relation's full name), the longest relation name wins. `reads` (relation
  // identity -> placeholder) names the nodes one model reads where they differ from the
  // relation's first node. A placeholder is kept apart from a word it was glued to. Throws
  // ParseError for text that cannot be tokenized.
  std::string replace(std::string_view sql,
                      const std::unordered_map<std::string, std::string>& reads = {}) const;
  // The same on text already tokenized; the tokens that come back are those of the new text.
  TokenizedSql replace(TokenizedSql sql,
                       const std::unordered_map<std::string, std::string>& reads = {}) const;

private:
  sql::Dialect dialect_;
  std::unordered_map<std::string, std::string> by_identity_; // identity -> placeholder
  std::size_t max_parts_ = 0;
  std::size_t min_parts_ = SIZE_MAX;
  std::unordered_map<std::string, std::vector<sql::Token>> placeholder_tokens_;
};

// The text with its names and keywords (quoted names too, as the catalog's column names are
// folded alike) in upper or lower case; string literals and comments keep their text. Throws
// ParseError for text that cannot be tokenized.
std::string change_case(std::string_view sql, foundation::DBTDialect dialect, bool upper);
// The same in place on text already tokenized, its tokens included.
void change_case(TokenizedSql& sql, foundation::DBTDialect dialect, bool upper);

} // namespace vellumark::lineage
