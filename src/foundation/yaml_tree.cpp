/*
 * Turns YAML text into a YamlNode tree whose nodes carry byte offsets into the source, and
 * classifies plain scalars under YAML 1.2's core schema. parse_yaml_tree hands the text to a
 * TreeBuilder. The builder pulls libfyaml events one at a time, keeps open collections on a stack
 * and attaches each finished node to its parent or makes it the root. A cursor just past the last
 * consumed token lets it scan forward for bytes the events do not mark, and an anchor table lets
 * aliases of scalars load as the anchored value. The null, boolean and number tests then let
 * scalar_equals_text and YamlNode::find compare keys by what they load as.
 */
#include "foundation/yaml_tree.hpp"

#include <libfyaml.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>

namespace vellumark::foundation {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the run of characters from `from` that `accepts` takes.
template <class Accepts>
std::size_t run_length(std::string_view s, std::size_t from, Accepts accepts) {
  std::size_t end = from;
  while (end < s.size() && accepts(s[end])) {
    ++end;
  }
  // Example: s = "+12a", from 1, with is_digit: the loop stops at index 3, so the result is 2.
  return end - from;
}

std::size_t sign_length(std::string_view s) {
  // Only the first character counts, so "-" alone gives 1 and "" gives 0; callers then require
  // digits after the sign.
  return !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// "<input>:LINE:COLUMN: error: TEXT": the last such position in the line, as a greedy prefix
// would find it.
std::optional<std::string> positioned_message(std::string_view line) {
  constexpr std::string_view MARK = ": error: ";
  // Walks the marks from right to left. The loop stops at position 0, where no LINE:COLUMN can
  // precede the mark, so `at - 1` never wraps.
  for (std::size_t at = line.rfind(MARK); at != std::string_view::npos && at > 0;
       at = line.rfind(MARK, at - 1)) {
    std::size_t column_start = at;
    while (column_start > 0 && is_digit(line[column_start - 1])) {
      --column_start;
    }
    // Needs at least one digit before the mark and a ':' before those digits; otherwise an earlier
    // mark is tried.
    if (column_start == at || column_start == 0 || line[column_start - 1] != ':') {
      continue;
    }
    std::size_t line_start = column_start - 1;
    while (line_start > 0 && is_digit(line[line_start - 1])) {
      --line_start;
    }
    // The line number also needs a ':' before it, so some text such as "<input>" must come first.
    if (line_start == column_start - 1 || line_start == 0 || line[line_start - 1] != ':') {
      continue;
    }
    return "line " + std::string(line.substr(line_start, column_start - 1 - line_start)) +
           ", column " + std::string(line.substr(column_start, at - column_start)) + ": " +
           std::string(line.substr(at + MARK.size()));
  }
  return std::nullopt;
}

} // namespace

namespace {

// Lets unique_ptr release libfyaml's diagnostic and parser objects through their destroy calls.
struct DiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Builds the tree from the event stream, tracking a cursor just past the last consumed token so
// that the tokens libfyaml does not report (dashes, block scalar indicators, the ':' before an
// empty value) can be found by scanning forward.
class TreeBuilder {
public:
  // Holds a view of the text, not a copy, so the caller's buffer must stay alive until build()
  // returns.
  TreeBuilder(std::string_view text, YamlDocuments documents)
      : text_(text), documents_(documents) {}

  YamlNode build() {
    // Diagnostics go into the error message, never to the terminal.
    fy_diag_cfg diag_cfg{};
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    diag_cfg.colorize = false;
    diag_cfg.show_source = false;
    diag_cfg.show_type = false;
    diag_cfg.show_module = false;
    diag_cfg.level = FYET_ERROR;
    diag_cfg.user = &diagnostics_;
    diag_cfg.output_fn = [](fy_diag*, void* user, const char* buf, size_t len) {
      auto* out = static_cast<std::string*>(user);
      // Keeps only the first chunk written, so later output such as the echoed source line is
      // dropped; build() then cuts the kept text at its first newline.
      if (out->empty())
        out->assign(buf, len);
    };
    std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diag_cfg));
    fy_parse_cfg cfg{};
    // Flow collections may close at any indentation: dbt's loader reads them so.
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 |
                                                FYPCF_SLOPPY_FLOW_INDENTATION);
    cfg.diag = diag.get();
    std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
    if (!parser)
      throw std::runtime_error("cannot create the YAML parser");
    // The parser reads the caller's buffer in place; it outlives the parser.
    if (fy_parser_set_string(parser.get(), text_.data(), text_.size()) != 0) {
      throw std::runtime_error("cannot read the YAML text");
    }
    int documents = 0;
    bool have_root = false;
    YamlNode root;
    std::vector<YamlNode> stack;
    bool done = false;
    // Once `done` is set, no further event is pulled, so with YamlDocuments::First nothing after
    // the first document end is parsed.
    while (fy_event* event = done ? nullptr : fy_parser_parse(parser.get())) {
      // Frees each event when the iteration ends, also when a throw leaves the switch.
      std::unique_ptr<fy_event, std::function<void(fy_event*)>> guard(
          event, [&](fy_event* e) { fy_parser_event_free(parser.get(), e); });
      switch (event->type) {
      case FYET_DOCUMENT_START:
        // Every document start is counted. With First, the loop stops at the first document end,
        // so no second start is ever seen.
        if (++documents > 1)
          throw YamlSyntaxError("expected a single document in the stream",
                                "expected a single document in the stream");
        break;
      case FYET_DOCUMENT_END:
        done = documents_ == YamlDocuments::First;
        break;
      case FYET_MAPPING_START:
      case FYET_SEQUENCE_START: {
        YamlNode node = start_collection(event);
        // Runs before the push, while the stack top is still the parent, so a block sequence's
        // dash is found before the item's own contents move the cursor.
        before_item(stack, node);
        stack.push_back(std::move(node));
        break;
      }
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END: {
        // The matching start pushed this node. It is finished before it is attached, so its final
        // start and end are what the parent stores.
        YamlNode node = std::move(stack.back());
        stack.pop_back();
        finish_collection(node, event);
        attach(stack, root, have_root, std::move(node));
        break;
      }
      case FYET_SCALAR:
      case FYET_ALIAS:
        attach(stack, root, have_root, scalar(event, stack));
        break;
      default:
        break;
      }
    }
    if (fy_parser_get_stream_error(parser.get())) {
      // "<input>:LINE:COLUMN: error: TEXT" and the source line: keep the position and text.
      std::string message = diagnostics_.substr(0, diagnostics_.find('\n'));
      if (auto positioned = positioned_message(message)) {
        message = *positioned;
      }
      throw YamlSyntaxError("invalid YAML" + (message.empty() ? "" : ": " + message), message);
    }
    // With no root the default node stays a plain scalar; it is marked empty and given zero length
    // at offset 0.
    if (!have_root) {
      root.empty = true;
      root.start = root.end = 0;
    }
    return root;
  }

private:
  // Returns the first position at or after pos holding a character of `wanted`, or NO_POS. A '#'
  // at the start of the text or after a blank begins a comment, and the rest of its line is
  // skipped. Example: in "  # a-b\n- x" a search for "-" passes over the comment and returns 8.
  std::size_t skip_to(std::size_t pos, std::string_view wanted) const {
    while (pos < text_.size()) {
      char c = text_[pos];
      if (wanted.find(c) != std::string_view::npos)
        return pos;
      if (c == '#' && (pos == 0 || is_blank(text_[pos - 1]))) {
        while (pos < text_.size() && text_[pos] != '\n')
          ++pos;
        continue;
      }
      ++pos;
    }
    return NO_POS;
  }

  // A block sequence item starts with its dash; find it before building the item.
  void before_item(std::vector<YamlNode>& stack, YamlNode& item) {
    // Only items of a block sequence have a dash; flow items and the root are left as they are.
    if (stack.empty())
      return;
    YamlNode& parent = stack.back();
    if (!parent.is_sequence() || !parent.is_block())
      return;
    std::size_t dash = skip_to(cursor_, "-");
    if (dash != NO_POS) {
      item.dash = dash;
      // Moving past the dash keeps the next item's search from finding this one. When no dash is
      // found, dash stays NO_POS and the cursor does not move.
      cursor_ = dash + 1;
    }
  }

  YamlNode start_collection(fy_event* event) {
    YamlNode node;
    node.kind =
        event->type == FYET_MAPPING_START ? YamlNode::Kind::Mapping : YamlNode::Kind::Sequence;
    node.style = fy_event_get_node_style(event) == FYNS_FLOW ? YamlNode::Style::Flow
                                                             : YamlNode::Style::Block;
    fy_token* tag =
        event->type == FYET_MAPPING_START ? event->mapping_start.tag : event->sequence_start.tag;
    set_tag(node, tag);
    // For a block collection, finish_collection later replaces this start with the start of its
    // first item.
    if (const fy_mark* m = fy_event_start_mark(event))
      node.start = m->input_pos;
    define_anchor(node, event->type == FYET_MAPPING_START ? event->mapping_start.anchor
                                                          : event->sequence_start.anchor);
    return node;
  }

  static void set_tag(YamlNode& node, fy_token* tag) {
    // has_tag is set even if the tag has no text, so a tagged plain scalar is never resolved.
    node.has_tag = tag != nullptr;
    std::size_t len = 0;
    const char* text = tag == nullptr ? nullptr : fy_token_get_text(tag, &len);
    if (text != nullptr)
      node.tag.assign(text, len);
  }

  // Notes the anchor a node defines; a later alias of a scalar loads as that scalar.
  void define_anchor(YamlNode& node, fy_token* anchor) {
    if (anchor == nullptr)
      return;
    std::size_t len = 0;
    const char* name = fy_token_get_text(anchor, &len);
    if (name == nullptr)
      return;
    node.anchor.assign(name, len);
    // anchor_start is taken as the byte just before the name's mark, where the '&' sits; a mark at
    // 0 leaves it NO_POS.
    if (const fy_mark* m = fy_token_start_mark(anchor); m != nullptr && m->input_pos > 0)
      node.anchor_start = static_cast<std::size_t>(m->input_pos) - 1;
    // A collection's anchor maps to nullopt, so an alias of it stays unresolved. Any definition
    // overwrites an earlier one of the same name.
    if (node.is_scalar()) {
      anchors_[node.anchor] = node;
    } else {
      anchors_[node.anchor] = std::nullopt;
    }
  }

  void resolve_alias(YamlNode& node) {
    auto it = anchors_.find(node.anchor);
    // For an unknown name or an anchored collection, alias_of_scalar stays false, so the alias
    // does not load as a scalar.
    if (it == anchors_.end() || !it->second)
      return;
    node.alias_of_scalar = true;
    node.value = it->second->value;
    // Only plain or not decides how a value loads; the alias's own text stays "*name".
    node.style = it->second->style == YamlNode::Style::Plain ? YamlNode::Style::Plain
                                                             : YamlNode::Style::SingleQuoted;
    node.has_tag = it->second->has_tag;
    node.empty = it->second->empty;
  }

  void finish_collection(YamlNode& node, fy_event* event) {
    // A flow collection ends at its closing bracket, and the cursor jumps there so later scans
    // never look inside it.
    if (node.style == YamlNode::Style::Flow) {
      if (const fy_mark* m = fy_event_end_mark(event))
        node.end = m->input_pos;
      cursor_ = node.end;
    } else if (!node.items.empty()) {
      // A block collection's span comes from its items: it starts at the first dash of a sequence,
      // or at the first key.
      node.end = node.items.back().end;
      if (node.is_sequence() && node.items.front().dash != NO_POS) {
        node.start = node.items.front().dash;
      } else {
        node.start = node.items.front().start;
      }
    } else {
      // An empty block collection has zero length at its start.
      node.end = node.start;
    }
  }

  void attach(std::vector<YamlNode>& stack, YamlNode& root, bool& have_root, YamlNode node) {
    // A node with no open parent becomes the root.
    if (stack.empty()) {
      root = std::move(node);
      have_root = true;
    } else {
      stack.back().items.push_back(std::move(node));
    }
  }

  YamlNode scalar(fy_event* event, std::vector<YamlNode>& stack) {
    YamlNode node;
    bool is_alias = event->type == FYET_ALIAS;
    // For an alias the token is its anchor name, which is stored in `anchor` rather than in
    // `value`.
    fy_token* token = is_alias ? event->alias.anchor : event->scalar.value;
    node.kind = is_alias ? YamlNode::Kind::Alias : YamlNode::Kind::Scalar;
    if (!is_alias)
      set_tag(node, event->scalar.tag);
    size_t len = 0;
    const char* value = fy_token_get_text(token, &len);
    if (value != nullptr)
      (is_alias ? node.anchor : node.value).assign(value, len);
    // An alias is taken as plain here; resolve_alias then copies the anchored scalar's style.
    switch (is_alias ? FYSS_PLAIN : fy_token_scalar_style(token)) {
    case FYSS_SINGLE_QUOTED:
      node.style = YamlNode::Style::SingleQuoted;
      break;
    case FYSS_DOUBLE_QUOTED:
      node.style = YamlNode::Style::DoubleQuoted;
      break;
    case FYSS_LITERAL:
      node.style = YamlNode::Style::Literal;
      break;
    case FYSS_FOLDED:
      node.style = YamlNode::Style::Folded;
      break;
    default:
      node.style = YamlNode::Style::Plain;
      break;
    }
    // The dash of a block sequence item comes before the item, also a collection item.
    before_item(stack, node);
    const fy_mark* sm = fy_event_start_mark(event);
    const fy_mark* em = fy_event_end_mark(event);
    // Without both marks, or with a negative line, the scalar has no text of its own and is
    // treated as an implicit empty value.
    bool placed = sm != nullptr && em != nullptr && sm->line >= 0;
    if (!placed) {
      // An empty value: it sits right after its ':' or its dash.
      node.empty = true;
      std::size_t at = cursor_;
      // An odd item count means the mapping's key is already in, so this is its value and is
      // placed just after the next ':'. Example: in "a:\n" the key ends at 1, ':' is found at 1
      // and the value gets start = end = 2.
      if (!stack.empty() && stack.back().is_mapping() && stack.back().items.size() % 2 == 1) {
        std::size_t colon = skip_to(cursor_, ":");
        if (colon != NO_POS)
          at = colon + 1;
      }
      node.start = node.end = at;
      cursor_ = at;
      if (!is_alias)
        define_anchor(node, event->scalar.anchor);
      return node;
    }
    node.start = sm->input_pos;
    node.end = em->input_pos;
    if (is_alias) {
      // The mark is at the name; the alias's text starts with its '*'.
      if (node.start > 0 && text_[node.start - 1] == '*')
        --node.start;
      resolve_alias(node);
      // max keeps the cursor from ever moving backwards.
      cursor_ = std::max(cursor_, node.end);
      return node;
    }
    if (node.style == YamlNode::Style::SingleQuoted ||
        node.style == YamlNode::Style::DoubleQuoted) {
      // The span is widened by one byte at each side so that it takes in the quotes.
      if (node.start > 0)
        --node.start;
      if (node.end < text_.size())
        ++node.end;
    } else if (node.style == YamlNode::Style::Literal || node.style == YamlNode::Style::Folded) {
      std::size_t indicator = skip_to(cursor_, "|>");
      // The indicator counts only if it comes before the content, so a '|' or '>' inside an
      // earlier item is never taken.
      if (indicator != NO_POS && indicator < node.start)
        node.start = indicator;
      bool keep = false;
      // Scans the header after the indicator up to the first blank; a '+' there, as in "|+2",
      // keeps the trailing line breaks.
      for (std::size_t p = node.start + 1; p < text_.size() && !is_blank(text_[p]); ++p) {
        keep = keep || text_[p] == '+';
      }
      std::size_t end = node.end;
      // The end mark lies on the next line, past its indentation. A block that keeps its
      // trailing line breaks ends after them; any other ends with its last text.
      while (end > node.start && (keep ? text_[end - 1] == ' ' : is_blank(text_[end - 1])))
        --end;
      node.end = end;
    }
    cursor_ = std::max(cursor_, node.end);
    define_anchor(node, event->scalar.anchor);
    return node;
  }

  std::string_view text_;
  YamlDocuments documents_;
  // Scan origin for skip_to; each step moves it forward past what it consumed.
  std::size_t cursor_ = 0;
  // A member so that the diagnostic callback's user pointer stays valid for the whole parse.
  std::string diagnostics_;
  // Anchor name -> the anchored scalar (absent for an anchored collection); a later definition
  // of the same name replaces an earlier one, as for YAML's aliases.
  std::map<std::string, std::optional<YamlNode>, std::less<>> anchors_;
};

} // namespace

// Linear scan over pairs: with duplicate keys the first match wins. The pointer points into
// `items` and is valid while the node is unchanged.
const YamlNode* YamlNode::find(std::string_view text_key) const {
  if (!is_mapping())
    return nullptr;
  for (std::size_t i = 0; i < pair_count(); ++i) {
    if (scalar_equals_text(key(i), text_key))
      return &val(i);
  }
  return nullptr;
}

YamlNode parse_yaml_tree(std::string_view text, YamlDocuments documents) {
  return TreeBuilder(text, documents).build();
}

bool is_core_int(std::string_view s) {
  std::size_t sign = sign_length(s);
  std::size_t digits = run_length(s, sign, is_digit);
  // Example: "-12" gives 1 + 2 == 3, so it is true; "+" has no digits and is false.
  return digits > 0 && sign + digits == s.size();
}

// "0o" alone fails the size test; the prefix must be lowercase.
bool is_core_octal(std::string_view s) {
  return s.size() > 2 && s.starts_with("0o") &&
         run_length(s, 2, [](char c) { return c >= '0' && c <= '7'; }) == s.size() - 2;
}

bool is_core_hex(std::string_view s) {
  return s.size() > 2 && s.starts_with("0x") &&
         run_length(s, 2, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) ==
             s.size() - 2;
}

// Example: ".5e-3": whole 0, fraction 1 so at is 2; then 'e', a sign and one digit bring at to 5,
// the full size, so it is true. "1." is true, while "." and "1e" are false.
bool is_core_float(std::string_view s) {
  std::size_t at = sign_length(s);
  std::size_t whole = run_length(s, at, is_digit);
  at += whole;
  if (at < s.size() && s[at] == '.') {
    std::size_t fraction = run_length(s, at + 1, is_digit);
    if (whole == 0 && fraction == 0) {
      return false;
    }
    at += 1 + fraction;
  } else if (whole == 0) {
    return false;
  }
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    // at < size here, so substr(at + 1) is at most empty and never out of range.
    std::size_t exponent_sign = sign_length(s.substr(at + 1));
    std::size_t exponent = run_length(s, at + 1 + exponent_sign, is_digit);
    if (exponent == 0) {
      return false;
    }
    at += 1 + exponent_sign + exponent;
  }
  return at == s.size();
}

bool plain_scalar_is_text(std::string_view value) {
  if (is_one_of(value, {"", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False",
                        "FALSE"})) {
    return false;
  }
  if (is_core_int(value) || is_core_octal(value) || is_core_hex(value) || is_core_float(value)) {
    return false;
  }
  // A sign is accepted only for infinity: "-.inf" is not text, but "-.nan" is.
  std::string_view unsigned_value = value.substr(sign_length(value));
  return !is_one_of(unsigned_value, {".inf", ".Inf", ".INF"}) &&
         !is_one_of(value, {".nan", ".NaN", ".NAN"});
}

bool scalar_equals_text(const YamlNode& node, std::string_view text) {
  if (!node.loads_as_scalar() || node.value != text)
    return false;
  // Quoted and tagged scalars are text whatever they spell. Example: plain `true` does not equal
  // "true", but `'true'` does.
  if (node.style != YamlNode::Style::Plain || node.has_tag)
    return true;
  return !node.empty && plain_scalar_is_text(node.value);
}

} // namespace vellumark::foundation
