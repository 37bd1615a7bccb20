// Generator: names and literals: which names need quotes, string escaping per dialect.
#include <algorithm>

#include "foundation/ascii.hpp"
#include "foundation/utf8.hpp"
#include "sql/dialects/keywords.hpp"
#include "sql/syntax/errors.hpp"
#include "sql/syntax/generator_impl.hpp"
#include "sql/syntax/names.hpp"
#include "sql/syntax/numeric_suffix.hpp"

namespace vellumark::sql {
namespace {

bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool needs_quotes(std::string_view name, const DialectSpec& d, bool alias_position, bool keywords) {
  if (name.empty())
    return true;
  auto word_start = [&](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 0x80 && d.non_ascii_names);
  };
  bool high = false;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (!is_word_char(c) &&
        (c < 0x80 ? !(c == '$' && d.dollar_in_identifiers) : !d.non_ascii_names))
      return true;
    high |= c >= 0x80;
  }
  if (high && !foundation::is_valid_utf8(name))
    return true;
  auto first = static_cast<unsigned char>(name[0]);
  if (first == '$') {
    // $name reads as one word; $1 is a positional parameter
    if (name.size() < 2 || !word_start(static_cast<unsigned char>(name[1])))
      return true;
  } else if (!word_start(first)) {
    // A name may start with digits when the tokenizer still reads it as one word: the digits
    // must be followed by a letter that does not start an exponent or a hex number.
    if (first < '0' || first > '9')
      return true;
    if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X') && first == '0')
      return true;
    size_t i = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
      ++i;
    if (i == name.size() || !word_start(static_cast<unsigned char>(name[i])))
      return true;
    // 5bd would read as a typed number where numbers take a type suffix
    if (d.numeric_suffixes && !suffix_type(name.substr(i)).empty())
      return true;
    if ((name[i] == 'e' || name[i] == 'E') && i + 1 < name.size() &&
        ((name[i + 1] >= '0' && name[i + 1] <= '9') || name[i + 1] == '+' || name[i + 1] == '-'))
      return true;
  }
  if (!keywords || name.size() > 24)
    return false;
  char buffer[24];
  for (size_t i = 0; i < name.size(); ++i)
    buffer[i] = foundation::ascii_upper(name[i]);
  std::string_view up(buffer, name.size());
  return alias_position ? is_alias_stop_word(up, d) : is_reserved_word(up, d);
}
// interval and offset as a column read back as names, unless an operator that could start an
// interval's amount follows (interval - 1); these and the words that read as calls without
// parentheses (current_date) do as the first part of a column (offset.x).
static bool bare_keyword_column(const Node* n) {
  const Node* col = n->parent;
  if (n->has(flag::QUOTED) || !col || col->kind != Kind::Column || col->kids.front() != n)
    return false;
  const std::string up = foundation::to_ascii_upper(n->text);
  if (col->kids.size() > 1)
    return up == "INTERVAL" || up == "OFFSET" || is_no_paren_function(up);
  if (up != "INTERVAL" && up != "OFFSET")
    return false;
  const Node* p = col->parent;
  return up != "INTERVAL" || !p || (p->kind != Kind::Add && p->kind != Kind::Sub) ||
         col->slot_in_parent() != Slot::This;
}

void Generator::identifier(const Node* n) {
  if (n->has(flag::STRING)) { // an UNPIVOT value's name written as a string
    Node text;
    text.kind = Kind::Literal;
    text.text = n->text;
    text.flags = flag::STRING;
    literal(&text);
    return;
  }
  // A folded table path part prints part by part where long paths read; elsewhere it stays one
  // name, so that the path reads back with three parts.
  if (n->has(flag::PATH) && d_.long_table_paths) {
    path_identifier(n);
    return;
  }
  // Which words need quotes depends on where the name stands: after AS or a dot, as a struct
  // field, argument name or lambda parameter any word reads as a name; a LATERAL VIEW alias must
  // not be a word that ends a clause.
  const Node* p = n->parent;
  bool keywords = true;
  bool alias_position = false;
  if (p) {
    Slot slot = n->slot_in_parent();
    const Node* gp = p->parent;
    if ((p->kind == Kind::Alias && slot == Slot::Alias) ||
        ((p->kind == Kind::Column || p->kind == Kind::Table) && p->kids.front() != n &&
         slot != Slot::Offset) || // AT index: a reserved word there would end the clause
        (p->kind == Kind::Dot && slot == Slot::Expression) ||
        (p->kind == Kind::ColumnDef && slot == Slot::This) ||
        (p->kind == Kind::Kwarg && slot == Slot::This) || p->kind == Kind::Lambda ||
        (p->kind == Kind::KeyValue && slot == Slot::This) ||
        (p->kind == Kind::Unnest && slot == Slot::Offset)) { // WITH OFFSET AS name
      keywords = false;
    } else if (p->kind == Kind::TableAlias && slot == Slot::This) {
      // A CTE name reads any word that is not reserved (WITH sample AS ...).
      if (gp && gp->kind == Kind::Lateral && gp->has(flag::VIEW))
        alias_position = true;
      else if (!gp || gp->kind != Kind::Cte)
        keywords = false;
    }
  }
  // t.$1: a positional column of a staged file; `$1` quoted is a name like any other
  bool positional = !keywords && p &&
                    (p->kind == Kind::Column ||
                     (p->kind == Kind::Dot && n->slot_in_parent() == Slot::Expression)) &&
                    !n->has(flag::QUOTED) && n->text.size() > 1 && n->text[0] == '$' &&
                    n->text.find_first_not_of("0123456789", 1) == std::string::npos;
  // #temp: a temporary table's name, which quotes would make an ordinary one
  bool temp_table = d_.hash_temp_tables && p && p->kind == Kind::Table && n->text.size() > 1 &&
                    n->text[0] == '#' && !n->has(flag::QUOTED) &&
                    !needs_quotes(std::string_view(n->text).substr(1), d_, false, false);
  // AS $name: where $name is a parameter, only quotes make it an alias
  bool dollar_alias = d_.dollar_parameters && p && p->kind == Kind::Alias &&
                      n->slot_in_parent() == Slot::Alias && !n->text.empty() && n->text[0] == '$';
  if (positional || temp_table || bare_keyword_column(n) ||
      (!n->has(flag::QUOTED) && !dollar_alias &&
       !needs_quotes(n->text, d_, alias_position, keywords))) {
    out_ += n->text;
    return;
  }
  if (!foundation::is_valid_utf8(n->text))
    throw ParseError("identifier holds bytes that are not UTF-8");
  append_quoted_identifier(out_, n->text, d_);
}

void Generator::path_identifier(const Node* n) {
  if (!foundation::is_valid_utf8(n->text))
    throw ParseError("identifier holds bytes that are not UTF-8");
  std::string_view text = n->text;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (n->has(flag::QUOTED) || needs_quotes(part, d_, false, start == 0))
      append_quoted_identifier(out_, part, d_);
    else
      out_ += part;
    if (dot == std::string_view::npos)
      break;
    out_ += '.';
    start = dot + 1;
  }
}

void Generator::literal(const Node* n) {
  if (!n->has(flag::STRING)) {
    out_ += n->text;
    return;
  }
  const std::string& v = n->text;
  if (n->has(flag::HEX)) {
    out_ += "X'";
    out_ += v;
    out_ += '\'';
    return;
  }
  if (n->has(flag::RAW) && d_.raw_bytes_prefixes && foundation::is_valid_utf8(v)) {
    // Raw text cannot be escaped: pick a quote that the text never closes. A backslash keeps
    // the character after it inside a raw string, as the tokenizer reads it.
    auto fits = [&](std::string_view quote) {
      for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\') {
          if (++i == v.size())
            return false; // a final backslash would swallow the closing quote
          continue;
        }
        if (v.compare(i, quote.size(), quote) == 0)
          return false;
      }
      return true;
    };
    std::string_view quote;
    if (fits("'"))
      quote = "'";
    else if (fits("\""))
      quote = "\"";
    // A quote just before the closing ones would end triple-quoted text early.
    else if (d_.triple_quoted && fits("'''") && (v.empty() || v.back() != '\''))
      quote = "'''";
    else if (d_.triple_quoted && fits("\"\"\"") && (v.empty() || v.back() != '"'))
      quote = "\"\"\"";
    if (!quote.empty()) {
      out_ += n->has(flag::BYTES) ? "rb" : "r";
      out_ += quote;
      out_ += v;
      out_ += quote;
      return;
    }
  }
  if (n->has(flag::BYTES) && d_.raw_bytes_prefixes)
    out_ += 'b';
  if (n->has(flag::NATIONAL))
    out_ += 'N';
  bool control = std::any_of(v.begin(), v.end(), [](char c) {
    return c == '\n' || c == '\r' || c == '\t' || c == '\0' || c == '\b' || c == '\f';
  });
  bool valid = foundation::is_valid_utf8(v);
  bool backslash = d_.backslash_escapes;
  // E'...' stays an escape string where the dialect has them (flag ALT).
  if ((n->has(flag::ALT) || (!backslash && (control || !valid))) && d_.escape_strings &&
      !n->has(flag::NATIONAL)) {
    out_ += 'E';
    backslash = true;
  }
  // Bytes that are not UTF-8 survive only as \xhh where that escape means one byte.
  if (!valid && !(backslash && (n->has(flag::BYTES) || !d_.escapes_code_points)))
    throw ParseError("string literal holds bytes that are not UTF-8, which " +
                     std::string(d_.name.empty() ? "neutral" : d_.name) + " SQL cannot write");
  out_ += '\'';
  auto end = reinterpret_cast<const unsigned char*>(v.data() + v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (!valid && static_cast<unsigned char>(c) >= 0x80) {
      auto at = reinterpret_cast<const unsigned char*>(v.data() + i);
      if (size_t length = foundation::utf8_sequence_length(at, end)) {
        out_.append(v, i, length);
        i += length - 1;
      } else {
        static constexpr char HEX[] = "0123456789abcdef";
        out_ += "\\x";
        out_ += HEX[static_cast<unsigned char>(c) >> 4];
        out_ += HEX[static_cast<unsigned char>(c) & 15];
      }
    } else if (c == '\'') {
      out_ += backslash ? "\\'" : "''";
    } else if (backslash && c == '\\') {
      out_ += "\\\\";
    } else if (backslash && c == '\n') {
      out_ += "\\n";
    } else if (backslash && c == '\r') {
      out_ += "\\r";
    } else if (backslash && c == '\t') {
      out_ += "\\t";
    } else if (backslash && c == '\0') {
      out_ += "\\000"; // three digits: \0 alone is no escape in every dialect
    } else if (backslash && c == '\b') {
      out_ += "\\b";
    } else if (backslash && c == '\f') {
      out_ += "\\f";
    } else {
      out_ += c;
    }
  }
  out_ += '\'';
}
} // namespace vellumark::sql
