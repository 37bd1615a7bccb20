// Tokenizer: one pass over the text, driven by the dialect's quoting and comment forms.
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/ascii.hpp"
#include "foundation/utf8.hpp"
#include "sql/syntax/ast.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/token.hpp"

namespace vellumark::sql {
namespace {

constexpr std::string_view OPERATORS[] = {"<->", "->>", "#>>", "<=>", "!~*", "::", "->", "=>", "||",
                                          "<=",  ">=",  "<>",  "!=",  "<<",  ">>", "**", "#>", "@>",
                                          "<@",  "&&",  "!~",  "~*",  ":=",  "(",  ")",  "[",  "]",
                                          "{",   "}",   ",",   ".",   ";",   "+",  "-",  "*",  "/",
                                          "%",   "=",   "<",   ">",   "~",   "&",  "|",  "!",  ":",
                                          "^",   "@",   "#",   "?"};

// Per first byte, the OPERATORS entries that start with it, longest first as listed; -1 ends.
constexpr std::array<std::array<int8_t, 8>, 128> OPERATORS_BY_FIRST = [] {
  // Row entries are indexes into OPERATORS, and 0 is a valid index, so every row is filled with -1
  // first to mark it empty.
  std::array<std::array<int8_t, 8>, 128> table{};
  for (auto& row : table)
    row.fill(-1);
  for (size_t i = 0; i < std::size(OPERATORS); ++i) {
    // Rows are keyed by the operator's first byte. The table keeps OPERATORS order inside a row,
    // so "->>" comes before "->", which comes before "-", and the first match is the longest.
    auto& row = table[static_cast<unsigned char>(OPERATORS[i][0])];
    size_t k = 0;
    // Finds the row's first free slot. This is a compile-time lambda, so a row that overflowed its
    // eight slots would stop the build rather than fail at run time.
    while (row[k] >= 0)
      ++k;
    row[k] = static_cast<int8_t>(i);
  }
  return table;
}();

// Only ASCII letters and underscore. Bytes of 0x80 and above are let in by Lexer::word_start,
// according to the dialect.
bool is_ascii_word_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// What a backslash does inside a quoted body.
enum class Escapes : uint8_t {
  None,
  Bytes,      // \xhh and \ooo are one byte each
  CodePoints, // \xhh and \ooo name a character, written as UTF-8
};

class Lexer {
public:
  Lexer(std::string_view sql, const DialectSpec& d) : s_(sql), d_(d) {}

  std::vector<Token> run() {
    // Warehouses read SQL as UTF-8; bytes that are not would come back out of a printed name,
    // string or comment as text no warehouse reads.
    if (size_t bad = foundation::invalid_utf8_offset(s_); bad != std::string_view::npos) {
      char shown[8];
      std::snprintf(shown, sizeof shown, "\\x%02x", static_cast<unsigned char>(s_[bad]));
      fail(std::string("byte '") + shown + "' is not UTF-8", bad);
    }
    // Only a capacity guess of about one token per four bytes. The vector still grows past it when
    // needed.
    out_.reserve(s_.size() / 4 + 2);
    while (true) {
      bool space = skip_space_and_comments();
      if (i_ >= s_.size())
        break;
      // Kept in a member so that follows_name, called from inside next(), can see whether
      // whitespace or a comment came just before this token.
      space_before_ = space;
      Token t = next();
      t.end = static_cast<uint32_t>(i_);
      // The first token always counts as spaced, even at offset 0.
      t.space_before = space || out_.empty();
      t.comments = std::move(pending_);
      // Cleared after the move because a moved-from vector is only in a valid but unspecified
      // state, and the next comments must start from empty.
      pending_.clear();
      out_.push_back(std::move(t));
    }
    // Comments left over after the last token ride on the End token. Its pos and end are both the
    // text's length.
    Token end{TokenType::End,      {}, static_cast<uint32_t>(s_.size()), 0, true, -1, -1,
              std::move(pending_), {}, static_cast<uint32_t>(s_.size())};
    out_.push_back(std::move(end));
    return std::move(out_);
  }

private:
  std::string_view s_;
  const DialectSpec& d_;
  size_t i_ = 0;
  std::vector<std::string> pending_;
  std::vector<Token> out_;
  bool space_before_ = false; // of the token being read

  // A comment after a token on the same line belongs with that token.
  void add_comment(std::string text, bool newline_seen) {
    // A comment is trailing only if no newline came since the previous token and no comment is
    // already pending. In "a -- x\n-- y\nb", x trails a and y goes to b.
    if (!newline_seen && !out_.empty() && pending_.empty()) {
      out_.back().trailing.push_back(std::move(text));
    } else {
      pending_.push_back(std::move(text));
    }
  }

  bool word_start(unsigned char c) const {
    // Input has already passed the UTF-8 check, and every byte of a multibyte character is 0x80 or
    // above. So when the dialect allows non-ASCII names, a whole character joins the word.
    return is_ascii_word_start(c) || (c >= 0x80 && d_.non_ascii_names);
  }

  // Reading past the end yields '\0', so lookaheads such as at(1) or at(2) need no bounds checks.
  char at(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  [[noreturn]] void fail(const std::string& what, size_t pos) const {
    // The message ends with the offset as "line L, column C".
    throw ParseError(what + " at " + describe_position(s_, static_cast<uint32_t>(pos)));
  }

  static std::string trim(std::string_view v) {
    size_t b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t' || v[b] == '\r' || v[b] == '\n'))
      ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t' || v[e - 1] == '\r' || v[e - 1] == '\n'))
      --e;
    return std::string(v.substr(b, e - b));
  }

  // Returns whether anything at all was skipped, which becomes the next token's space_before. A
  // comment counts as space too.
  bool skip_space_and_comments() {
    bool any = false;
    bool newline = false;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        if (c == '\n')
          newline = true;
        ++i_;
        any = true;
      } else if ((c == '-' && at(1) == '-') || (c == '#' && d_.hash_comments) ||
                 (c == '/' && at(1) == '/' && d_.slash_comments)) {
        // A '#' comment body starts one byte in; "--" and "//" bodies start two bytes in.
        size_t start = i_ + (c == '#' ? 1 : 2);
        size_t e = s_.find('\n', start);
        if (e == std::string_view::npos)
          e = s_.size();
        add_comment(trim(s_.substr(start, e - start)), newline);
        // Stops at the newline without consuming it, so the next pass of the loop records that a
        // newline was seen. The following comment is then pending rather than trailing.
        i_ = e;
        any = true;
      } else if (c == '/' && at(1) == '*') {
        size_t start = i_;
        i_ += 2;
        int depth = 1;
        while (i_ < s_.size() && depth > 0) {
          if (s_[i_] == '*' && at(1) == '/') {
            --depth;
            i_ += 2;
          } else if (d_.nested_comments && s_[i_] == '/' && at(1) == '*') {
            ++depth;
            i_ += 2;
          } else {
            ++i_;
          }
        }
        if (depth > 0)
          fail("unterminated comment", start);
        add_comment(trim(s_.substr(start + 2, i_ - start - 4)), newline);
        any = true;
      } else {
        break;
      }
    }
    return any;
  }

  Token make(TokenType type, std::string text, size_t pos, uint32_t flags = 0) {
    // The end offset and space_before are filled in by run() once the token has been read.
    return Token{type, std::move(text), static_cast<uint32_t>(pos), flags, false, -1, -1, {}, {}};
  }

  // Reads a quoted body starting after the opening quote; `close` doubled is an escaped quote.
  std::string quoted(char close, Escapes escapes, size_t start, const char* what) {
    std::string out;
    while (true) {
      if (i_ >= s_.size())
        fail(std::string("unterminated ") + what, start);
      char c = s_[i_];
      // A doubled closing character is one literal character in the value, so 'it''s' reads as
      // it's.
      if (c == close) {
        if (at(1) == close) {
          out += close;
          i_ += 2;
          continue;
        }
        ++i_;
        return out;
      }
      // Checked after the closing quote, so this only sees a backslash. escape() consumes the
      // character after it as well, which means \' does not end the string.
      if (escapes != Escapes::None && c == '\\' && i_ + 1 < s_.size()) {
        escape(out, escapes);
        continue;
      }
      out += c;
      ++i_;
    }
  }

  // The value of `n` hex digits at offset `k` from here, or -1.
  long hex_at(size_t k, size_t n) const {
    // Fails instead of reading past the end when fewer than n bytes remain.
    if (i_ + k + n > s_.size())
      return -1;
    long v = 0;
    for (size_t j = 0; j < n; ++j) {
      auto h = static_cast<unsigned char>(s_[i_ + k + j]);
      if (!std::isxdigit(h))
        return -1;
      // (h | 0x20) lowercases an ASCII letter, so "1F" and "1f" both give 1 * 16 + 15 = 31.
      v = v * 16 + (is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    return v;
  }

  // Decodes the escape whose backslash is here and moves past it. An escape that is not well
  // formed stands for its letter, as before.
  void escape(std::string& out, Escapes escapes) {
    char e = at(1);
    long v = -1;
    size_t length = 0;
    // \x takes exactly two hex digits; "\x4" followed by a non-hex byte falls through.
    if ((e == 'x' || e == 'X') && (v = hex_at(2, 2)) >= 0) {
      length = 4;
    } else if (e >= '0' && e <= '3' && at(2) >= '0' && at(2) <= '7' && at(3) >= '0' &&
               at(3) <= '7') {
      v = (e - '0') * 64 + (at(2) - '0') * 8 + (at(3) - '0');
      length = 4;
    }
    if (length) {
      // In CodePoints mode the value is a character, so 200 is written as two UTF-8 bytes. In
      // Bytes mode it stays one raw byte.
      if (escapes == Escapes::CodePoints)
        foundation::append_utf8(out, static_cast<char32_t>(v));
      else
        out += static_cast<char>(v);
      i_ += length;
      return;
    }
    if ((e == 'u' && (v = hex_at(2, 4)) >= 0) || (e == 'U' && (v = hex_at(2, 8)) >= 0)) {
      size_t pos = i_;
      i_ += e == 'u' ? 6 : 10;
      long low = -1;
      if (v >= 0xD800 && v <= 0xDBFF && at(0) == '\\' && at(1) == 'u' &&
          (low = hex_at(2, 4)) >= 0xDC00 && low <= 0xDFFF) {
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
        i_ += 6;
      }
      // A lone surrogate, or a \U value above 0x10FFFF, cannot be written as UTF-8 and is an error
      // rather than a literal letter.
      if (foundation::is_surrogate(static_cast<char32_t>(v)) || v > 0x10FFFF)
        fail("invalid Unicode escape", pos);
      foundation::append_utf8(out, static_cast<char32_t>(v));
      return;
    }
    out += unescape(e);
    i_ += 2;
  }

  // A '0' reaches this only when it does not start a three-digit octal escape, as in "\0" followed
  // by a non-octal byte.
  static char unescape(char c) {
    switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case '0':
      return '\0';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'a':
      return '\a';
    case 'v':
      return '\v';
    default:
      return c;
    }
  }

  Token string_token(size_t start, uint32_t flags, bool backslash) {
    // No backslash processing when the dialect or prefix turns it off. Byte literals, and dialects
    // that do not treat escapes as code points, decode \x and octal as single bytes.
    Escapes escapes = !backslash                                         ? Escapes::None
                      : (flags & flag::BYTES) || !d_.escapes_code_points ? Escapes::Bytes
                                                                         : Escapes::CodePoints;
    // The caller has already stepped past any prefix letters, so i_ is on the opening quote, which
    // is either ' or ".
    char q = s_[i_];
    // Three quotes open a triple-quoted body, and only three quotes close it. Single or doubled
    // quotes inside stay as text.
    if (d_.triple_quoted && at(1) == q && at(2) == q) {
      i_ += 3;
      std::string out;
      bool raw = (flags & flag::RAW) != 0;
      while (true) {
        if (i_ >= s_.size())
          fail("unterminated string", start);
        if (s_[i_] == q && at(1) == q && at(2) == q) {
          i_ += 3;
          break;
        }
        if (backslash && s_[i_] == '\\' && i_ + 1 < s_.size()) {
          if (raw) {
            // A backslash keeps itself and the quote after it, as in one-quote raw text.
            out += s_[i_++];
            // Keeping the byte after the backslash means \''' cannot close the raw body.
            out += s_[i_++];
          } else {
            escape(out, escapes);
          }
          continue;
        }
        out += s_[i_++];
      }
      return make(TokenType::String, std::move(out), start, flags);
    }
    ++i_;
    bool raw = (flags & flag::RAW) != 0;
    if (raw) {
      // Raw strings end at the first unescaped quote; backslashes stay as written.
      std::string out;
      while (true) {
        if (i_ >= s_.size())
          fail("unterminated string", start);
        char c = s_[i_];
        // An escaped quote in a raw string keeps both bytes and does not end it, so r'a\'b' holds
        // a, backslash, quote, b.
        if (c == '\\' && i_ + 1 < s_.size()) {
          out += c;
          out += s_[i_ + 1];
          i_ += 2;
          continue;
        }
        if (c == q) {
          ++i_;
          break;
        }
        out += c;
        ++i_;
      }
      return make(TokenType::String, std::move(out), start, flags);
    }
    return make(TokenType::String, quoted(q, escapes, start, "string"), start, flags);
  }

  Token next() {
    size_t start = i_;
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    // String prefixes: r'', b'', rb'', E'', N''.
    if (word_start(c)) {
      const char lc = foundation::ascii_lower(static_cast<char>(c));
      // In dialects where " opens a string, a prefix may stand before either quote.
      auto is_quote = [&](char q) { return q == '\'' || (q == '"' && d_.double_quote_strings); };
      if (d_.raw_bytes_prefixes) {
        const char lc1 = foundation::ascii_lower(at(1));
        // These checks run before the word scan. So r or b directly before a quote opens a string,
        // and otherwise the same letter starts an ordinary word.
        if ((lc == 'r' || lc == 'b') && is_quote(at(1))) {
          ++i_;
          return string_token(start, lc == 'r' ? flag::RAW : flag::BYTES, d_.backslash_escapes);
        }
        if (((lc == 'r' && lc1 == 'b') || (lc == 'b' && lc1 == 'r')) && is_quote(at(2))) {
          i_ += 2;
          // A raw byte string keeps its backslashes through the raw path, so no escape mode is
          // needed.
          return string_token(start, flag::RAW | flag::BYTES, false);
        }
      }
      if (lc == 'e' && d_.escape_strings && at(1) == '\'') {
        ++i_;
        return string_token(start, flag::ALT, true); // printed back as an escape string
      }
      if (lc == 'x' && d_.hex_strings && at(1) == '\'') {
        ++i_;
        Token t = string_token(start, flag::HEX, false);
        // The check runs on the body after reading, so the error points at the X prefix.
        if (t.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          fail("a hex string holds a character that is not a hex digit", start);
        return t;
      }
      // N'...' is read whatever the dialect, unlike the other prefixes.
      if (lc == 'n' && at(1) == '\'') {
        ++i_;
        return string_token(start, flag::NATIONAL, d_.backslash_escapes);
      }
      ++i_;
      while (i_ < s_.size()) {
        unsigned char w = static_cast<unsigned char>(s_[i_]);
        if (word_start(w) || is_digit(w) || (w == '$' && d_.dollar_in_identifiers)) {
          ++i_;
        } else {
          break;
        }
      }
      return make(TokenType::Word, std::string(s_.substr(start, i_ - start)), start);
    }
    // In foo.25x the dot is an operator, because it follows a name directly. number() then reads
    // 25x as a word through after_path_dot.
    if (c == '.' && is_digit(static_cast<unsigned char>(at(1))) && follows_name()) {
      // foo.bar.25x: a path part that starts with a digit, not the number .25
      ++i_;
      return make(TokenType::Op, ".", start);
    }
    if (is_digit(c) || (c == '.' && is_digit(static_cast<unsigned char>(at(1)))))
      return number();
    if (c == '\'')
      return string_token(start, 0, d_.backslash_escapes);
    if (c == '"') {
      // Such dialects have no double-quoted identifiers, so "x" is a string.
      if (d_.double_quote_strings)
        return string_token(start, 0, d_.backslash_escapes);
      ++i_;
      // Quoted identifiers take no backslash escapes here; only a doubled quote stands for one
      // quote.
      return make(TokenType::QuotedIdent, quoted('"', Escapes::None, start, "quoted identifier"),
                  start);
    }
    // The dialect's own identifier quotes, whose closing character may differ from the opening
    // one.
    if (c == static_cast<unsigned char>(d_.quote_open)) {
      ++i_;
      Escapes escapes = d_.identifier_backslash_escapes ? Escapes::CodePoints : Escapes::None;
      return make(TokenType::QuotedIdent,
                  quoted(d_.quote_close, escapes, start, "quoted identifier"), start);
    }
    // The order of these checks decides what a '$' starts: ${name}, then $1, then $tag$ strings,
    // then $name parameters, then $-led words, then a bare $. Anything else falls to the operator
    // table, which has no "$" entry and so fails.
    if (c == '$') {
      if (d_.brace_parameters && at(1) == '{') {
        size_t e = s_.find('}', i_ + 2);
        if (e == std::string_view::npos)
          fail("unterminated ${...} parameter", start);
        // A ${...} name may hold letters, digits and dots only.
        for (size_t k = i_ + 2; k < e; ++k)
          if (!word_start(static_cast<unsigned char>(s_[k])) &&
              !is_digit(static_cast<unsigned char>(s_[k])) && s_[k] != '.')
            fail("a ${...} parameter holds a character that is not part of a name", start);
        i_ = e + 1;
        return make(TokenType::Parameter, std::string(s_.substr(start, i_ - start)), start);
      }
      if (is_digit(static_cast<unsigned char>(at(1)))) {
        ++i_;
        while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_])))
          ++i_;
        return make(TokenType::Parameter, std::string(s_.substr(start, i_ - start)), start);
      }
      if (d_.dollar_strings) {
        size_t k = i_ + 1;
        while (k < s_.size() && (word_start(static_cast<unsigned char>(s_[k])) ||
                                 is_digit(static_cast<unsigned char>(s_[k]))))
          ++k;
        // The tag keeps both dollars and may be empty, so $$body$$ works. The body is taken as
        // written, with no escapes, and ends at the next occurrence of the same tag.
        if (k < s_.size() && s_[k] == '$') {
          std::string tag(s_.substr(i_, k - i_ + 1));
          size_t body = k + 1;
          size_t e = s_.find(tag, body);
          if (e == std::string_view::npos)
            fail("unterminated dollar-quoted string", start);
          i_ = e + tag.size();
          return make(TokenType::String, std::string(s_.substr(body, e - body)), start);
        }
      }
      if (d_.dollar_parameters && word_start(static_cast<unsigned char>(at(1)))) {
        ++i_;
        while (i_ < s_.size() && (word_start(static_cast<unsigned char>(s_[i_])) ||
                                  is_digit(static_cast<unsigned char>(s_[i_]))))
          ++i_;
        return make(TokenType::Parameter, std::string(s_.substr(start, i_ - start)), start);
      }
      if (d_.dollar_in_identifiers && word_start(static_cast<unsigned char>(at(1)))) {
        ++i_;
        while (i_ < s_.size() && (word_start(static_cast<unsigned char>(s_[i_])) ||
                                  is_digit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '$'))
          ++i_;
        return make(TokenType::Word, std::string(s_.substr(start, i_ - start)), start);
      }
      // A row pattern ends its match at the partition's last row with a bare $.
      if (d_.match_recognize) {
        ++i_;
        return make(TokenType::Op, "$", start);
      }
    }
    if (c == '@' && word_start(static_cast<unsigned char>(at(1))) && d_.at_parameters) {
      ++i_;
      while (i_ < s_.size() && (word_start(static_cast<unsigned char>(s_[i_])) ||
                                is_digit(static_cast<unsigned char>(s_[i_]))))
        ++i_;
      return make(TokenType::Parameter, std::string(s_.substr(start, i_ - start)), start);
    }
    if (d_.jsonb_operators &&
        ((c == '?' && (at(1) == '|' || at(1) == '&')) || (c == '@' && at(1) == '?'))) {
      i_ += 2;
      return make(TokenType::Op, std::string(s_.substr(start, 2)), start);
    }
    // Bytes of 128 and above use row 0. Its row is empty because no operator starts with a zero
    // byte, so the character is reported as unexpected.
    for (int8_t index : OPERATORS_BY_FIRST[c < 128 ? c : 0]) {
      if (index < 0)
        break;
      std::string_view op = OPERATORS[index];
      if (s_.compare(i_, op.size(), op) == 0) {
        if ((op == "#>" || op == "#>>") && d_.hash_comments)
          continue;
        i_ += op.size();
        // A bare '?' is a positional parameter, not an operator.
        if (op == "?")
          return make(TokenType::Parameter, "?", start);
        return make(TokenType::Op, std::string(op), start);
      }
    }
    char shown[8];
    // Control and non-ASCII bytes are shown as \xhh so that the message stays printable.
    std::snprintf(shown, sizeof shown, (c < 0x20 || c >= 0x7f) ? "\\x%02x" : "%c", c);
    fail(std::string("unexpected character '") + shown + "'", start);
  }

  // The length of a type suffix here (L, S, Y, D, F, BD) that ends the word, else 0.
  size_t numeric_suffix_length() const {
    auto letter = [&](size_t k) { return foundation::ascii_lower(at(k)); };
    size_t n = 0;
    if (letter(0) == 'b' && letter(1) == 'd')
      n = 2;
    else if (std::strchr("lsydf", letter(0)) && at(0) != '\0')
      n = 1;
    if (n == 0)
      return 0;
    auto after = static_cast<unsigned char>(at(n));
    // A suffix must end the word: 10L gets one suffix byte, but 10Lx gets none and is later read
    // whole as the word "10Lx".
    return word_start(after) || is_digit(after) ? 0 : n;
  }

  // The token before is a name or a closing bracket, written straight before this one.
  // Whether `start` directly follows a dot that directly follows a name.
  bool after_path_dot(size_t start) const {
    // Needs a name then a dot, each written straight after the other, with this token starting
    // exactly where the dot ends; t.144 qualifies.
    if (out_.size() < 2 || start == 0)
      return false;
    const Token& dot = out_.back();
    const Token& name = out_[out_.size() - 2];
    return dot.type == TokenType::Op && dot.text == "." && dot.end == start &&
           name.end == dot.pos &&
           (name.type == TokenType::Word || name.type == TokenType::QuotedIdent);
  }
  bool follows_name() const {
    // Any whitespace or comment before this token rules it out; the previous token must be a word,
    // a quoted name, ')' or ']'.
    if (space_before_ || out_.empty())
      return false;
    const Token& t = out_.back();
    return t.type == TokenType::Word || t.type == TokenType::QuotedIdent ||
           (t.type == TokenType::Op && (t.text == ")" || t.text == "]"));
  }

  Token number() {
    size_t start = i_;
    if (is_digit(static_cast<unsigned char>(s_[start])) && after_path_dot(start)) {
      // t.144: a path part made of digits is a name, not a number
      while (i_ < s_.size() && (word_start(static_cast<unsigned char>(s_[i_])) ||
                                is_digit(static_cast<unsigned char>(s_[i_]))))
        ++i_;
      return make(TokenType::Word, std::string(s_.substr(start, i_ - start)), start);
    }
    if (s_[i_] == '0' && (at(1) == 'x' || at(1) == 'X')) {
      // Hex digits are read with no further form check, and any letters after them start a new
      // token.
      i_ += 2;
      while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_])))
        ++i_;
      return make(TokenType::Number, std::string(s_.substr(start, i_ - start)), start);
    }
    while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_])))
      ++i_;
    // 1.5 and 1. are numbers; in my-project-1.dataset the dot separates names.
    auto after_dot = static_cast<unsigned char>(at(1));
    bool exponent = (after_dot == 'e' || after_dot == 'E') &&
                    (is_digit(static_cast<unsigned char>(at(2))) || at(2) == '+' || at(2) == '-');
    // A dot joins the number unless it is doubled or begins a name. So 1.5 and 1. are numbers,
    // 1.e5 takes its exponent, and in 1.dataset the dot is left for the name path.
    if (at(0) == '.' && at(1) != '.' && (!word_start(after_dot) || exponent)) {
      ++i_;
      while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_])))
        ++i_;
    }
    // An exponent needs a digit, possibly after a sign. In 1e with nothing after it, the e is not
    // taken here.
    if ((at(0) == 'e' || at(0) == 'E') &&
        (is_digit(static_cast<unsigned char>(at(1))) ||
         ((at(1) == '+' || at(1) == '-') && is_digit(static_cast<unsigned char>(at(2)))))) {
      i_ += 2;
      while (i_ < s_.size() && is_digit(static_cast<unsigned char>(s_[i_])))
        ++i_;
    }
    // The suffix is checked before the digits-only rule, so 10L stays a number instead of becoming
    // a word.
    if (size_t n = d_.numeric_suffixes ? numeric_suffix_length() : 0) {
      i_ += n;
      return make(TokenType::Number, std::string(s_.substr(start, i_ - start)), start);
    }
    // Digits run straight into letters (1a, 2024_sales): one word, as warehouses read names.
    bool digits_only = true;
    for (size_t k = start; k < i_; ++k)
      if (!is_digit(static_cast<unsigned char>(s_[k])))
        digits_only = false;
    // Only a plain digit run becomes a word. 1.5x stays the number 1.5 followed by the word x,
    // while 1e and 2024_sales are single words.
    if (digits_only && i_ < s_.size() && word_start(static_cast<unsigned char>(s_[i_]))) {
      while (i_ < s_.size() && (word_start(static_cast<unsigned char>(s_[i_])) ||
                                is_digit(static_cast<unsigned char>(s_[i_]))))
        ++i_;
      return make(TokenType::Word, std::string(s_.substr(start, i_ - start)), start);
    }
    return make(TokenType::Number, std::string(s_.substr(start, i_ - start)), start);
  }
};

} // namespace

std::vector<Token> tokenize(std::string_view sql, const DialectSpec& dialect) {
  // Each call builds its own Lexer, so the result depends only on the text and the dialect.
  return Lexer(sql, dialect).run();
}

std::string describe_position(std::string_view sql, uint32_t pos) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < pos && i < sql.size(); ++i) {
    if (sql[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

} // namespace vellumark::sql
