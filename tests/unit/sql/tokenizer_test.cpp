// Tokens per dialect: quoting, string forms and operators.
#include <gtest/gtest.h>

#include "sql/syntax/ast.hpp"
#include "sql/syntax/token.hpp"

namespace sql = vellumark::sql;

namespace {

struct TokenCase {
  sql::Dialect dialect;
  const char* text;
  std::vector<std::string> expected; // "type:text"
};

std::string describe(const sql::Token& t) {
  static const char* TYPES[] = {"word", "qid", "str", "num", "param", "op", "end"};
  return std::string(TYPES[static_cast<int>(t.type)]) + ":" + t.text;
}

TEST(Tokenizer, DialectForms) {
  using D = sql::Dialect;
  const TokenCase cases[] = {
      {D::BigQuery, "`proj-1.ds.tbl`", {"qid:proj-1.ds.tbl"}},
      {D::BigQuery,
       "\"dq\" 'it\\'s' r'\\d+' b'\\x01'",
       {"str:dq", "str:it's", "str:\\d+", "str:\x01"}},
      {D::BigQuery, "'''a'b'''", {"str:a'b"}},
      {D::BigQuery, "a # comment\n b", {"word:a", "word:b"}},
      {D::Postgres,
       "\"a\"\"b\" 'it''s' E'a\\nb' $$x$y$$ $tag$q$tag$",
       {"qid:a\"b", "str:it's", "str:a\nb", "str:x$y", "str:q"}},
      {D::Postgres,
       "a::int b->>'k' c->'k' d #>> e @> f",
       {"word:a", "op:::", "word:int", "word:b", "op:->>", "str:k", "word:c", "op:->", "str:k",
        "word:d", "op:#>>", "word:e", "op:@>", "word:f"}},
      {D::Snowflake,
       "v:a.b[0]::string $1 x$y // c\n=>",
       {"word:v", "op::", "word:a", "op:.", "word:b", "op:[", "num:0", "op:]",
        "op:::", "word:string", "param:$1", "word:x$y", "op:=>"}},
      {D::Databricks,
       "`a``b` \"s\" a||b 1.5e3 .5",
       {"qid:a`b", "str:s", "word:a", "op:||", "word:b", "num:1.5e3", "num:.5"}},
      {D::DuckDB,
       "{'a': [1, 2]}",
       {"op:{", "str:a", "op::", "op:[", "num:1", "op:,", "num:2", "op:]", "op:}"}},
      {D::Redshift, "/* multi\nline */ x -- end", {"word:x"}},
      // Escapes: where \xhh and \ooo name a character it is written as UTF-8; \u, \U and
      // surrogate pairs always are; bytes literals and escape strings keep bytes.
      {D::BigQuery,
       R"('%\u2006%' '\xa0' "\101\U0001F600" b'\xa0' '\a\v\q' '''\u00e9''')",
       {"str:%\u2006%", "str:\u00a0", "str:A\U0001F600", "str:\xa0", "str:\a\vq", "str:\u00e9"}},
      {D::Snowflake,
       R"('\xa0' '\uD83D\uDE00' '\0' '\012' '\user')",
       {"str:\u00a0", "str:\U0001F600", std::string("str:\0", 5), "str:\n", "str:user"}},
      {D::Databricks, R"('\u00e9\101')", {"str:\u00e9A"}},
      {D::Postgres,
       R"(E'\xa0\101\u00e9')",
       {"str:\xa0"
        "A\u00e9"}},
      // BigQuery names take the escapes of its strings; Databricks doubles the backquote.
      {D::BigQuery, R"(`a\`b\\c`)", {"qid:a`b\\c"}},
      {D::Databricks, R"(`a\b`)", {R"(qid:a\b)"}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto tokens = sql::tokenize(c.text, sql::dialect_spec(c.dialect));
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().type, sql::TokenType::End);
    std::vector<std::string> got;
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
      got.push_back(describe(tokens[i]));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Tokenizer, CommentsRideOnTheirToken) {
  // A comment on a line of its own goes with the next token, one after a token on the same
  // line with that token.
  auto tokens = sql::tokenize("-- one\nSELECT /* two */ a -- three\n/* four */\nFROM",
                              sql::dialect_spec(sql::Dialect::Neutral));
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].comments, std::vector<std::string>{"one"});
  EXPECT_EQ(tokens[0].trailing, std::vector<std::string>{"two"});
  EXPECT_EQ(tokens[1].trailing, std::vector<std::string>{"three"});
  EXPECT_EQ(tokens[2].comments, std::vector<std::string>{"four"});
}

TEST(Tokenizer, ByteAndRawPrefixesAreFlagged) {
  auto tokens = sql::tokenize("r'a' b'b' rb'c'", sql::dialect_spec(sql::Dialect::BigQuery));
  EXPECT_EQ(tokens[0].flags, sql::flag::RAW);
  EXPECT_EQ(tokens[1].flags, sql::flag::BYTES);
  EXPECT_EQ(tokens[2].flags, sql::flag::RAW | sql::flag::BYTES);
}

} // namespace
