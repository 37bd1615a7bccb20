/*
 * Re-indents a block YAML text so that nested mappings step in by 2, a sequence's dashes sit 2
 * past their parent, and content sits 2 past the dash; only leading spaces and the blanks after
 * dashes change. Reindenter walks the parsed tree and records three things per line: an absolute
 * target indent for lines that start a key or dash, a relative shift for further lines of scalar
 * or flow values, and the gaps after dashes. render then rebuilds each line from these records.
 */
#include "project/yaml_reindent.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace vellumark::project {

using foundation::NO_POS;
using foundation::YamlNode;
namespace {

class Reindenter {
public:
  // starts_ holds the offset of every line start; a text ending in a newline gets a last, empty
  // line.
  Reindenter(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n')
        starts_.push_back(i + 1);
    }
    target_.resize(starts_.size());
    shift_.resize(starts_.size());
    gap_.resize(starts_.size());
  }

  std::string run(const YamlNode& root) {
    if (root.is_block() && root.is_mapping())
      walk_mapping(root, 0);
    if (root.is_block() && root.is_sequence())
      walk_sequence(root, 0);
    return render();
  }

private:
  std::size_t line_of(std::size_t pos) const {
    // Example: with starts {0, 5, 9} and pos 6, upper_bound stops at 9, so the line is 1.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
  }
  std::size_t indent_of(std::size_t line) const {
    std::size_t p = starts_[line];
    while (p < text_.size() && text_[p] == ' ')
      ++p;
    return p - starts_[line];
  }
  long column(std::size_t pos) const { return static_cast<long>(pos - starts_[line_of(pos)]); }
  bool first_on_line(std::size_t pos) const {
    return static_cast<std::size_t>(column(pos)) == indent_of(line_of(pos));
  }
  // Lines (from, to] of a value move with the entry that holds it.
  void shift_lines(std::size_t from_line, std::size_t end_pos, long delta) {
    if (end_pos == 0)
      return;
    std::size_t last = line_of(end_pos - 1);
    for (std::size_t l = from_line + 1; l <= last && l < shift_.size(); ++l) {
      if (!target_[l] && !shift_[l])
        shift_[l] = delta;
    }
  }

  void walk_value(const YamlNode& value, std::size_t owner_line, long owner_delta, long child_col) {
    if (value.is_block() && value.is_mapping()) {
      walk_mapping(value, child_col);
    } else if (value.is_block() && value.is_sequence()) {
      walk_sequence(value, child_col);
    } else if (!value.empty) {
      // A non-empty scalar or flow value keeps its inner layout: its further lines move by the
      // owner's delta.
      shift_lines(owner_line, value.end, owner_delta);
    }
  }

  void walk_mapping(const YamlNode& map, long col) {
    for (std::size_t i = 0; i < map.pair_count(); ++i) {
      const YamlNode& key = map.key(i);
      if (key.empty)
        continue;
      std::size_t line = line_of(key.start);
      if (first_on_line(key.start))
        target_[line] = col;
      // Example: a key at column 4 with target 2 gives delta -2, which the following lines of its
      // multi-line value also get.
      long delta = col - column(key.start);
      // Mapping 2 for nested mappings, offset 2 for a sequence's dashes.
      walk_value(map.val(i), line, delta, col + 2);
    }
  }

  void walk_sequence(const YamlNode& seq, long dash_col) {
    for (const YamlNode& item : seq.items) {
      if (item.dash == NO_POS)
        continue;
      std::size_t line = line_of(item.dash);
      if (first_on_line(item.dash))
        target_[line] = dash_col;
      const long content_col = dash_col + 2; // sequence 4 with offset 2
      if (item.empty)
        continue;
      // For "-    foo" the stretch after the dash is recorded, and render writes it as one blank.
      bool same_line = line_of(item.start) == line;
      if (same_line) {
        // The gap ends where the item's own text begins: its anchor or tag, if any, stays.
        const std::size_t own = std::min(item.start, text_.find_first_not_of(" \t", item.dash + 1));
        gap_[line].emplace_back(item.dash + 1, own);
      }
      long delta = content_col - column(item.start);
      // When the item sits below its dash, the owner line is the one above, so the item's first
      // line is shifted too.
      walk_value(item, same_line ? line : line_of(item.start) - 1, delta, content_col);
      // That first line then gets content_col as a target, which render prefers over the shift.
      if (!same_line && !item.is_block()) {
        target_[line_of(item.start)] = content_col;
      }
    }
  }

  std::string render() const {
    std::string out;
    out.reserve(text_.size() + text_.size() / 8);
    for (std::size_t l = 0; l < starts_.size(); ++l) {
      std::size_t begin = starts_[l];
      std::size_t end = l + 1 < starts_.size() ? starts_[l + 1] : text_.size();
      std::string_view line = text_.substr(begin, end - begin);
      std::size_t indent = indent_of(l);
      std::optional<long> new_indent;
      if (target_[l]) {
        new_indent = *target_[l];
      } else if (shift_[l]) {
        // Blank lines inside a shifted value stay as they are; negative results clamp at column 0.
        if (!line.empty() && line != "\n")
          new_indent = std::max(0L, static_cast<long>(indent) + *shift_[l]);
      } else if (indent < line.size() && line[indent] == '#') {
        new_indent = std::max(0L, static_cast<long>(indent) + comment_shift(l));
      }
      if (!new_indent || static_cast<std::size_t>(*new_indent) == indent) {
        append_with_gap(out, l, line, 0, 0);
        continue;
      }
      out.append(static_cast<std::size_t>(*new_indent), ' ');
      append_with_gap(out, l, line.substr(indent), indent, *new_indent);
    }
    return out;
  }

  // A comment line moves with the next entry below it.
  long comment_shift(std::size_t line) const {
    // Returns the change of the first targeted line below; 0 when there is none, so a trailing
    // comment stays put.
    for (std::size_t l = line + 1; l < starts_.size(); ++l) {
      if (target_[l])
        return *target_[l] - static_cast<long>(indent_of(l));
    }
    return 0;
  }

  // One blank between a dash and the item on its line.
  void append_with_gap(std::string& out, std::size_t l, std::string_view rest, std::size_t cut,
                       long) const {
    // Gap positions are text offsets; subtracting base makes them offsets into rest, which starts
    // after the cut indentation.
    std::size_t base = starts_[l] + cut;
    std::size_t done = 0;
    for (const auto& [from_pos, to_pos] : gap_[l]) {
      std::size_t from = from_pos - base;
      std::size_t to = to_pos - base;
      if (to - from == 1 && rest[from] == ' ')
        continue;
      out.append(rest.substr(done, from - done));
      out += ' ';
      done = to;
    }
    out.append(rest.substr(done));
  }

  std::string_view text_;
  std::vector<std::size_t> starts_;
  std::vector<std::optional<long>> target_;
  std::vector<std::optional<long>> shift_;
  // Per line, the stretches between a dash and the item after it (outer dashes first).
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> gap_;
};

} // namespace

// The tree's positions index into text, so it must be the tree parsed from this same text.
std::string reindent_yaml(std::string_view text, const YamlNode& tree) {
  return Reindenter(text).run(tree);
}

} // namespace vellumark::project
