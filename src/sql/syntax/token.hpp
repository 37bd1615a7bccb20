// Tokens of SQL text; comments ride on the token that follows them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/dialects/dialect.hpp"

namespace vellumark::sql {

enum class TokenType : uint8_t {
  Word,        // unquoted name or keyword
  QuotedIdent, // text is the unquoted name
  String,      // text is the decoded value; flags tell raw/bytes/national forms
  Number,
  Parameter, // ?, $1, @name, %(name)s
  Op,        // punctuation and operators; text is the operator
  End,
};

struct Token {
  TokenType type;
  std::string text;
  uint32_t pos = 0;   // byte offset in the source
  uint32_t flags = 0; // string literal forms (flag::RAW, flag::BYTES, flag::NATIONAL)
  bool space_before = false;
  mutable int8_t reserved = -1;      // parser's cache: -1 unknown, else 0/1
  mutable int8_t alias_stop = -1;    // parser's cache
  std::vector<std::string> comments; // comments before the token
  std::vector<std::string> trailing; // comments after it on the same line
  uint32_t end = 0;                  // byte offset just past the token in the source
};

// Splits `sql` into tokens ending with one End token. Throws ParseError on an unterminated
// string, quoted identifier or comment, or a character that starts no token.
std::vector<Token> tokenize(std::string_view sql, const DialectSpec& dialect);

// "line L, column C" of a byte offset, for messages.
std::string describe_position(std::string_view sql, uint32_t pos);

} // namespace vellumark::sql
