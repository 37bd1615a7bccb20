// Parser entry points and token helpers.
#include <algorithm>
#include <unordered_set>

#include "sql/dialects/keywords.hpp"
#include "sql/syntax/generator.hpp"
#include "sql/syntax/parser_impl.hpp"

namespace vellumark::sql {

Parser::Parser(std::string_view sql, const DialectSpec& dialect, Tree& tree)
    : Parser(sql, dialect, tree, tokenize(sql, dialect)) {}

Parser::Parser(std::string_view sql, const DialectSpec& dialect, Tree& tree,
               std::vector<Token> tokens)
    : sql_(sql), d_(dialect), tree_(tree), toks_(std::move(tokens)) {
  // The End token must close the list: advance never moves past the last token, so pos_ always
  // indexes a valid token.
  if (toks_.empty() || toks_.back().type != TokenType::End)
    throw ParseError("token list without its end");
}

Parser::DepthGuard::DepthGuard(Parser& parser) : p(parser) {
  // Each guard raises depth_; beyond MAX_NESTING the parse fails with an error.
  if (++p.depth_ > MAX_NESTING)
    p.fail("query nested too deeply");
}

const Token& Parser::advance() {
  // Trailing comments of the token just passed go to pending before the current token's leading
  // comments, which keeps pending in source order.
  if (pos_ > 0)
    flush_trailing(pos_ - 1);
  Token& t = toks_[pos_];
  for (std::string& c : t.comments)
    pending_.push_back(std::move(c));
  t.comments.clear();
  // At the final (End) token pos_ stays put, so repeated calls keep returning End.
  if (pos_ + 1 < toks_.size())
    ++pos_;
  return t;
}

void Parser::flush_trailing(size_t index) {
  Token& t = toks_[index];
  for (std::string& c : t.trailing)
    pending_.push_back(std::move(c));
  t.trailing.clear();
}

// Gathers pending comments plus the current token's leading ones, without consuming the token, so
// a node can own the comments written before its first word.
std::vector<std::string> Parser::take_leading() {
  std::vector<std::string> out = take_pending();
  Token& t = toks_[pos_];
  for (std::string& c : t.comments)
    out.push_back(std::move(c));
  t.comments.clear();
  return out;
}

// Gives the node the trailing comments of the last consumed token and clears them, so they are not
// flushed to pending again.
void Parser::attach_trailing(Node* n) {
  if (pos_ == 0 || !n)
    return;
  Token& t = toks_[pos_ - 1];
  for (std::string& c : t.trailing)
    n->comments.push_back(std::move(c));
  t.trailing.clear();
}

bool Parser::at_end() const {
  return toks_[pos_].type == TokenType::End;
}

bool Parser::match_kw(std::string_view kw) {
  if (!is_kw(kw))
    return false;
  advance();
  return true;
}

bool Parser::match_kws(std::initializer_list<std::string_view> kws) {
  size_t k = 0;
  // Every word is checked by lookahead before any is consumed, so a partial match such as BY
  // without NAME consumes nothing.
  for (std::string_view kw : kws)
    if (!is_kw(kw, k++))
      return false;
  for (size_t i = 0; i < kws.size(); ++i)
    advance();
  return true;
}

void Parser::expect_kw(std::string_view kw) {
  if (!match_kw(kw))
    fail_here(std::string(kw));
}

bool Parser::match_op(std::string_view op) {
  if (!is_op(op))
    return false;
  advance();
  return true;
}

void Parser::expect_op(std::string_view op) {
  if (!match_op(op))
    fail_here("'" + std::string(op) + "'");
}

void Parser::fail(const std::string& what) const {
  // The position comes from the current token. The function always throws.
  throw ParseError(what + " at " + describe_position(sql_, peek().pos));
}

void Parser::fail_here(const std::string& expected) const {
  const Token& t = peek();
  // The text is cut to 40 characters and control characters are blanked.
  std::string text = t.text.substr(0, 40);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' '; // messages stay on one line
  std::string got = t.type == TokenType::End ? std::string("end of input") : "'" + text + "'";
  fail("expected " + expected + " but found " + got);
}

bool Parser::is_reserved(const Token& t) const {
  // A negative value means not yet computed; the answer is cached on the token, so each token is
  // looked up once.
  if (t.reserved < 0)
    t.reserved = compute_reserved(t) ? 1 : 0;
  return t.reserved == 1;
}

bool Parser::compute_reserved(const Token& t) const {
  // Words longer than 24 characters are never reserved, so the upper-cased lookup is skipped for
  // them.
  if (t.type != TokenType::Word || t.text.size() > 24)
    return false;
  return is_reserved_word(to_ascii_upper(t.text), d_);
}

bool Parser::is_alias_stop(const Token& t) const {
  if (t.alias_stop < 0)
    t.alias_stop = compute_alias_stop(t) ? 1 : 0;
  return t.alias_stop == 1;
}

bool Parser::compute_alias_stop(const Token& t) const {
  // Non-word tokens stop an alias, except quoted identifiers. Reserved words always stop one;
  // words over 24 characters never do; others follow the dialect's list.
  if (t.type != TokenType::Word)
    return t.type != TokenType::QuotedIdent;
  if (is_reserved(t))
    return true;
  if (t.text.size() > 24)
    return false;
  return is_alias_stop_word(to_ascii_upper(t.text), d_);
}

bool Parser::is_name_token(size_t k) const {
  const Token& t = peek(k);
  return t.type == TokenType::QuotedIdent || (t.type == TokenType::Word && !is_reserved(t));
}

bool Parser::brace_parameter_at(size_t k) const {
  const Token& t = peek(k);
  return d_.brace_parameters && t.type == TokenType::Parameter && t.text.starts_with("${");
}

std::vector<std::string> Parser::take_pending() {
  std::vector<std::string> out;
  out.swap(pending_);
  return out;
}

void Parser::attach(Node* n) {
  if (pending_.empty() || !n)
    return;
  n->comments.insert(n->comments.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

Node* Parser::make_binary(Kind kind, Node* l, Node* r) {
  Node* n = make(kind);
  n->append(Slot::This, l);
  n->append(Slot::Expression, r);
  return n;
}

Node* Parser::make_unary(Kind kind, Node* x) {
  Node* n = make(kind);
  n->append(Slot::This, x);
  return n;
}

Node* Parser::identifier_from(const Token& t) {
  // A path part that reads as a number elsewhere (t.144, t.5bd, t.7e3x) is written back quoted,
  // where it reads as a name anywhere.
  bool digits = t.type == TokenType::Word && !t.text.empty() && t.text[0] >= '0' &&
                t.text[0] <= '9' && needs_quotes(t.text, d_, false, false);
  return make(Kind::Identifier, t.text,
              t.type == TokenType::QuotedIdent || digits ? flag::QUOTED : 0);
}

Node* Parser::parse_identifier() {
  if (!is_name_token())
    fail_here("a name");
  return identifier_from(advance());
}

bool Parser::paren_starts_query(size_t k) const {
  // Any run of "(" from k is skipped before the first keyword is checked.
  while (is_op("(", k))
    ++k;
  return is_kw("SELECT", k) || is_kw("WITH", k) || is_kw("VALUES", k) || is_kw("FROM", k) ||
         starts_pivot_statement(k);
}

bool Parser::starts_pivot_statement(size_t k) const {
  return d_.pivot_statement && (is_kw("PIVOT", k) || is_kw("UNPIVOT", k) ||
                                is_kw("PIVOT_WIDER", k) || is_kw("PIVOT_LONGER", k));
}

Node* Parser::parse_statement() {
  // Comments pending before the statement starts are put in front of all the root's comments.
  std::vector<std::string> lead = take_pending();
  if (at_end())
    fail("empty statement");
  Node* root = parse_query();
  // Only ";" or the end may follow the query, and at most one ";" is consumed.
  if (!at_end() && !is_op(";"))
    fail_here("end of statement");
  if (is_op(";"))
    advance();
  // Comments with no node of their own (trailing ones) stay with the statement.
  if (pos_ > 0)
    flush_trailing(pos_ - 1);
  // Advancing at End moves End's own comments (those after the last token) into pending, so attach
  // gives them to the root.
  if (at_end())
    advance();
  attach(root);
  root->comments.insert(root->comments.begin(), lead.begin(), lead.end());
  return root;
}

namespace {

// Runs of postfix operators and predicates nest their left side without the parser recursing,
// so the tree can be deeper than the parser's own nesting. Left-deep chains of operators and set
// operations are walked in loops by every writer and count once.
bool deeper_than(const Node* root, int limit) {
  // An explicit stack is used so the depth check does not itself recurse. Each parent-to-child
  // edge adds one level, except a This child that continues a binary or set-operation chain.
  // Example: ((a+b)+c)+d keeps its Add spine at depth 0 and puts a at depth 1.
  std::vector<std::pair<const Node*, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (depth > limit)
      return true;
    for (size_t i = 0; i < n->kids.size(); ++i) {
      const Node* k = n->kids[i];
      bool chain = n->kid_slots[i] == Slot::This &&
                   ((is_binary(n->kind) && is_binary(k->kind)) ||
                    (is_set_operation(n->kind) && is_set_operation(k->kind)));
      stack.emplace_back(k, chain ? depth : depth + 1);
    }
  }
  return false;
}

} // namespace

namespace {

std::unique_ptr<Tree> parse_with(Parser& parser, std::unique_ptr<Tree> tree) {
  Node* root = parser.parse_statement();
  // The root is checked before the tree takes it; a too-deep tree throws instead.
  if (deeper_than(root, MAX_TREE_DEPTH))
    throw ParseError("query nested too deeply");
  tree->set_root(root);
  return tree;
}

} // namespace

std::unique_ptr<Tree> parse_one(std::string_view sql, Dialect dialect) {
  auto tree = std::make_unique<Tree>(dialect);
  Parser parser(sql, dialect_spec(dialect), *tree);
  return parse_with(parser, std::move(tree));
}

std::unique_ptr<Tree> parse_one(std::string_view sql, Dialect dialect, std::vector<Token> tokens) {
  auto tree = std::make_unique<Tree>(dialect);
  Parser parser(sql, dialect_spec(dialect), *tree, std::move(tokens));
  return parse_with(parser, std::move(tree));
}

std::unique_ptr<Tree> parse_one(std::string_view sql, std::string_view dialect) {
  auto d = dialect_from_name(dialect);
  // An unknown dialect name throws before any parsing.
  if (!d)
    throw ParseError("unknown dialect '" + std::string(dialect) + "'");
  return parse_one(sql, *d);
}

// Splits on ";" tokens at bracket depth 0; semicolons inside string tokens are not Op tokens, so
// they never split. Pieces are views into sql without the ";", and spans with no tokens are
// skipped: "a; ;b" gives "a" and "b". If tokenizing fails, the whole input comes back as one
// piece.
std::vector<std::string_view> split_statements(std::string_view sql, Dialect dialect) {
  std::vector<std::string_view> out;
  std::vector<Token> toks;
  try {
    toks = tokenize(sql, dialect_spec(dialect));
  } catch (const ParseError&) {
    out.push_back(sql);
    return out;
  }
  size_t start = 0;
  int depth = 0;
  bool has_tokens = false;
  for (const Token& t : toks) {
    if (t.type == TokenType::End)
      break;
    if (t.type == TokenType::Op) {
      // All three bracket kinds share one counter, and a closing bracket at depth 0 is ignored.
      if (t.text == "(" || t.text == "[" || t.text == "{")
        ++depth;
      if ((t.text == ")" || t.text == "]" || t.text == "}") && depth > 0)
        --depth;
      if (t.text == ";" && depth == 0) {
        if (has_tokens)
          out.push_back(sql.substr(start, t.pos - start));
        start = t.pos + 1;
        has_tokens = false;
        continue;
      }
    }
    has_tokens = true;
  }
  if (has_tokens)
    out.push_back(sql.substr(start));
  return out;
}

} // namespace vellumark::sql
