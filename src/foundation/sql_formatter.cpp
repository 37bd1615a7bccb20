/*
 * Lays out Jinja-templated SQL by changing only the white space between tokens. tokenize cuts the
 * text into tokens that are views into the input. format_templated_sql writes them back in order
 * and puts a line break, a space or nothing before each one, as starts_clause and space_between
 * decide. A stack with one flag per open bracket records whether a query runs inside it: clauses
 * break lines only there, and the stack depth sets the indentation. Text that cannot be taken
 * apart, or brackets that do not pair up, go through refuse as SqlFormatError with a character
 * offset.
 */
#include "foundation/sql_formatter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "foundation/ascii.hpp"

namespace vellumark::foundation {

namespace {

enum class Kind {
  Word,
  Quoted,
  LineComment,
  BlockComment,
  JinjaExpression,
  JinjaStatement,
  JinjaComment,
  Open,
  Close,
  Comma,
  Semicolon,
  Dot,
  Colon, // ":" and "::" bind without spaces (casts, semi-structured paths)
  Operator,
};

struct Token {
  Kind kind;
  std::string_view text;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Bytes of 0x80 and above count as word bytes, so a UTF-8 identifier stays one word without being
// decoded.
bool is_word_byte(unsigned char c) {
  return std::isalnum(c) != 0 || c == '_' || c == '$' || c >= 0x80;
}

bool is_operator_byte(char c) {
  return std::string_view("+-*/%<>=!|&^~@?").find(c) != std::string_view::npos;
}

// Whether a "." right after this token qualifies it (t.1, "t".c, ref(...).c) rather than opening
// a number such as ".5".
bool qualifies(const Token& t) {
  if (t.kind == Kind::Word)
    return !is_digit(t.text.front()) && t.text.front() != '.'; // "5 ." must not become "5."
  return t.kind == Kind::Quoted || t.kind == Kind::Close || t.kind == Kind::JinjaExpression;
}

[[noreturn]] void refuse(const std::string& what, std::size_t at) {
  throw SqlFormatError(what + " at character " + std::to_string(at));
}

// End (exclusive) of the quoted text opening at `i`: a doubled quote or a backslash escapes.
std::size_t quoted_end(std::string_view sql, std::size_t i) {
  const char quote = sql[i];
  // A backslash skips the byte after it. A doubled quote is stepped over as a pair: in 'a''b' the
  // quote at 2 has its twin at 3, the scan goes on, and the quote at 5 ends the text, so 6 is
  // returned.
  for (std::size_t j = i + 1; j < sql.size(); ++j) {
    if (sql[j] == '\\') {
      ++j;
    } else if (sql[j] == quote) {
      if (j + 1 < sql.size() && sql[j + 1] == quote) {
        ++j;
        continue;
      }
      return j + 1;
    }
  }
  refuse("unterminated quoted text", i);
}

std::vector<Token> tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  const auto take = [&](Kind kind, std::size_t end) {
    tokens.push_back({kind, sql.substr(i, end - i)});
    i = end;
  };
  const auto starts = [&](std::size_t at, std::string_view text) {
    return sql.substr(at, text.size()) == text;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++i;
    } else if (c == '{' && i + 1 < sql.size() &&
               (sql[i + 1] == '{' || sql[i + 1] == '%' || sql[i + 1] == '#')) {
      // The search for the closer starts after the two-byte opener, and the first closer found
      // ends the tag, even one inside a quoted string within the tag.
      static constexpr std::array<std::pair<char, std::string_view>, 3> CLOSERS = {
          {{'{', "}}"}, {'%', "%}"}, {'#', "#}"}}};
      const auto closer = std::find_if(CLOSERS.begin(), CLOSERS.end(),
                                       [&](const auto& p) { return p.first == sql[i + 1]; });
      const std::size_t end = sql.find(closer->second, i + 2);
      if (end == std::string_view::npos)
        refuse("unterminated Jinja tag", i);
      const Kind kind = sql[i + 1] == '{'   ? Kind::JinjaExpression
                        : sql[i + 1] == '%' ? Kind::JinjaStatement
                                            : Kind::JinjaComment;
      take(kind, end + 2);
    } else if (starts(i, "--") || c == '#') {
      take(Kind::LineComment, std::min(sql.find('\n', i), sql.size()));
    } else if (starts(i, "/*")) {
      const std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos)
        refuse("unterminated comment", i);
      take(Kind::BlockComment, end + 2);
    } else if (c == '\'' || c == '"' || c == '`') {
      take(Kind::Quoted, quoted_end(sql, i));
    } else if (c == '$' && i + 1 < sql.size() && !is_digit(sql[i + 1])) {
      // Dollar quoting ($$...$$, $tag$...$tag$); a "$" that opens none is part of a word.
      std::size_t j = i + 1;
      while (j < sql.size() &&
             (std::isalnum(static_cast<unsigned char>(sql[j])) != 0 || sql[j] == '_'))
        ++j;
      // Only a "$" that closes the tag makes this dollar quoting: "$$" has an empty tag, "$body$"
      // has "body", and the text runs to the next copy of the whole tag. Otherwise the bytes
      // scanned so far become a word such as "$name". "$1" never gets here; the word branch reads
      // it.
      if (j < sql.size() && sql[j] == '$') {
        const std::string_view tag = sql.substr(i, j + 1 - i);
        const std::size_t end = sql.find(tag, j + 1);
        if (end == std::string_view::npos)
          refuse("unterminated dollar-quoted text", i);
        take(Kind::Quoted, end + tag.size());
      } else {
        take(Kind::Word, j);
      }
    } else if (c == '(' || c == '[') {
      take(Kind::Open, i + 1);
    } else if (c == ')' || c == ']') {
      take(Kind::Close, i + 1);
    } else if (c == ',') {
      take(Kind::Comma, i + 1);
    } else if (c == ';') {
      take(Kind::Semicolon, i + 1);
    } else if (c == ':') {
      take(Kind::Colon, starts(i, "::") ? i + 2 : i + 1);
    } else if (c == '.' && !(i + 1 < sql.size() && is_digit(sql[i + 1]) &&
                             (tokens.empty() || !qualifies(tokens.back())))) {
      // The dot is punctuation unless a digit follows and the previous token cannot be qualified.
      // In "t.1" the t and the 1 stay apart around a Dot, while in "= .5" the ".5" goes to the
      // number branch.
      take(Kind::Dot, i + 1);
    } else if (is_digit(c) || c == '.') {
      // Numbers keep their exponent sign: "1e-5" must not become "1e - 5".
      std::size_t j = i;
      while (j < sql.size() && (is_digit(sql[j]) || sql[j] == '.'))
        ++j;
      // An exponent marker is taken only together with a digit, or with a sign and a digit. "1e-x"
      // therefore leaves its "-" to the operator branch. Trailing word bytes then join, as in
      // "1.5e10".
      if (j + 1 < sql.size() && (sql[j] == 'e' || sql[j] == 'E') &&
          (is_digit(sql[j + 1]) || ((sql[j + 1] == '+' || sql[j + 1] == '-') &&
                                    j + 2 < sql.size() && is_digit(sql[j + 2]))))
        j += 2;
      while (j < sql.size() && is_word_byte(static_cast<unsigned char>(sql[j])))
        ++j;
      take(Kind::Word, j);
    } else if (is_word_byte(byte) || (c == '@' && i + 1 < sql.size() &&
                                      is_word_byte(static_cast<unsigned char>(sql[i + 1])))) {
      // "@name" is one word: a query parameter or a stage, never "@ name".
      std::size_t j = i + 1;
      while (j < sql.size() && is_word_byte(static_cast<unsigned char>(sql[j])))
        ++j;
      take(Kind::Word, j);
    } else if (is_operator_byte(c)) {
      std::size_t j = i;
      while (j < sql.size() && is_operator_byte(sql[j]) && !starts(j, "--") && !starts(j, "/*"))
        ++j;
      take(Kind::Operator, std::max(j, i + 1));
    } else {
      take(Kind::Operator, i + 1);
    }
  }
  return tokens;
}

bool word_is(const Token& t, std::initializer_list<std::string_view> words) {
  if (t.kind != Kind::Word)
    return false;
  // The words are in lower case.
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return equals_ascii_case_blind(w, t.text); });
}

// Words after which "(" opens a group, not a call's arguments.
bool keyword_before_bracket(const Token& t) {
  return word_is(t, {"and",    "or",   "not",  "in",      "exists",  "as",        "on",
                     "using",  "over", "from", "join",    "select",  "where",     "values",
                     "when",   "then", "else", "any",     "all",     "some",      "filter",
                     "within", "into", "by",   "with",    "union",   "intersect", "except",
                     "having", "is",   "like", "between", "lateral", "qualify"});
}

const std::initializer_list<std::string_view> JOIN_LEAD = {"join", "inner", "left",   "right",
                                                           "full", "cross", "natural"};

// Whether tokens[k] begins a clause that gets a line of its own.
bool starts_clause(const std::vector<Token>& tokens, std::size_t k) {
  // "group" and "order" break only before "by". "with" breaks only at the start, after ";" or
  // right after "(". A join word breaks unless it continues a run ("left outer join" breaks once,
  // before "left") or is a call such as "left(name, 3)".
  const Token& t = tokens[k];
  const Token* prev = k > 0 ? &tokens[k - 1] : nullptr;
  const Token* next = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
  if (word_is(t, {"select", "from", "where", "having", "qualify", "limit", "window", "union",
                  "intersect", "except"}))
    return true;
  if (word_is(t, {"group", "order"}))
    return next != nullptr && word_is(*next, {"by"});
  if (word_is(t, {"with"}))
    return prev == nullptr || prev->kind == Kind::Semicolon || prev->kind == Kind::Open;
  if (word_is(t, JOIN_LEAD)) {
    const bool continues =
        prev != nullptr && (word_is(*prev, JOIN_LEAD) || word_is(*prev, {"outer"}));
    const bool called = next != nullptr && next->kind == Kind::Open;
    return !continues && !called;
  }
  return false;
}

bool space_between(const Token& prev, const Token& t) {
  // No space goes after "(", "." or ":". Before "(" a word gets a space only when it is a keyword,
  // as in "in (1, 2)". A quoted token not opened by a single quote, or a Jinja expression, stays
  // joined like a call. Other tokens, such as ")" or an operator, get a space.
  if (prev.kind == Kind::Open || prev.kind == Kind::Dot || prev.kind == Kind::Colon)
    return false;
  switch (t.kind) {
  case Kind::Dot:
    return !qualifies(prev);
  case Kind::Close:
  case Kind::Comma:
  case Kind::Semicolon:
  case Kind::Colon:
    return false;
  case Kind::Open:
    if (prev.kind == Kind::Word)
      return keyword_before_bracket(prev);
    return !(prev.kind == Kind::Quoted && prev.text.front() != '\'') &&
           prev.kind != Kind::JinjaExpression;
  default:
    return true;
  }
}

} // namespace

std::string format_templated_sql(std::string_view sql) {
  const std::vector<Token> tokens = tokenize(sql);
  std::string out;
  // One entry per open bracket: whether a query runs inside it, where clauses break lines.
  std::vector<bool> query_brackets;
  bool line_start = true;
  std::size_t break_at = 0; // where the last line break we made begins
  const auto line_break = [&] {
    break_at = out.size();
    out += '\n';
    // The indent counts the brackets open when the break is made. In "x in (select a from t)" the
    // bracket is pushed before "select", so "select" and "from" each start a line indented four
    // spaces.
    out.append(4 * query_brackets.size(), ' ');
    line_start = true;
  };
  // At top level the text counts as a query; inside brackets the innermost flag decides, so
  // "extract(year from d)" keeps its "from" on the same line.
  const auto in_query = [&] { return query_brackets.empty() || query_brackets.back(); };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    const bool own_line =
        t.kind == Kind::JinjaStatement || (in_query() && starts_clause(tokens, k));
    if (!out.empty() && !line_start) {
      if (own_line)
        line_break();
      else if (space_between(tokens[k - 1], t))
        out += ' ';
    }
    // A closing bracket pops before it is written. A close with nothing open is refused at its
    // byte offset, taken from the view's position in sql.
    if (t.kind == Kind::Close) {
      if (query_brackets.empty())
        refuse("unmatched closing bracket", static_cast<std::size_t>(t.text.data() - sql.data()));
      query_brackets.pop_back();
    }
    out += t.text;
    line_start = false;
    // The next token sets the new bracket's flag: only "(select" or "(with" opens a query.
    // Arguments or a value list do not, even if a select appears further in.
    if (t.kind == Kind::Open) {
      const Token* next = k + 1 < tokens.size() ? &tokens[k + 1] : nullptr;
      query_brackets.push_back(next != nullptr && word_is(*next, {"select", "with"}));
    }
    // Anything after a line comment on the same line would become part of the comment, so the line
    // ends here.
    if (t.kind == Kind::LineComment || t.kind == Kind::JinjaStatement || t.kind == Kind::Semicolon)
      line_break();
  }
  if (!query_brackets.empty())
    refuse("unclosed bracket", sql.size());
  // A break left by the last token is cut back to break_at, dropping its line feed and indent:
  // "select 1;" stays "select 1;".
  if (line_start && !out.empty())
    out.resize(break_at);
  return out;
}

} // namespace vellumark::foundation
