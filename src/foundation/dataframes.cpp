/*
 * Keeps a table as three parallel vectors: column names, row labels, and rows of Json cells, where
 * every row holds one cell per column position. select, filter and transpose build a new Table;
 * set_column, drop, rename and replace_in_text_cells change this one. to_html renders the table,
 * passing cell text through escape_cell_html. generate_html_table first turns line feeds into <br>
 * and then flattens the rendering to one line; that order lets the inserted tags survive escaping
 * as markup.
 */
#include "foundation/dataframes.hpp"

#include <unordered_set>

#include "foundation/json_writer.hpp"
#include "foundation/strings.hpp"

namespace vellumark::foundation {

namespace {

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of the character reference at the start of `text` ("&#9989;", "&#x2705;", "&amp;"),
// or 0 when there is none.
std::size_t character_reference_length(std::string_view text) {
  // i starts past the '&'. "&#x2705;" scans hex digits from 3 to 7, finds ';' at 7 and returns 8.
  // "&#;" has no digits and returns 0.
  std::size_t i = 1;
  if (text.size() > 1 && text[1] == '#') {
    i = 2;
    const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
    if (hex)
      i = 3;
    const std::size_t digits_start = i;
    while (i < text.size() && (hex ? is_hex(text[i]) : (text[i] >= '0' && text[i] <= '9')))
      ++i;
    if (i == digits_start)
      return 0;
  } else {
    // A named reference must start with a letter, then any run of letters and digits.
    if (i >= text.size() ||
        !((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) {
      return 0;
    }
    while (i < text.size() && is_alnum(text[i]))
      ++i;
  }
  // Without a closing ';' this is not a reference, so the caller escapes the '&'.
  return i < text.size() && text[i] == ';' ? i + 1 : 0;
}

// Null cells show na_rep without escaping, and booleans use the "True"/"False" spelling. Every
// type not listed is serialised with dumps and then escaped.
std::string render_cell(const Json& value, std::string_view na_rep) {
  switch (value.type()) {
  case JsonType::Null:
    return std::string(na_rep);
  case JsonType::String:
    return escape_cell_html(value.as_string());
  case JsonType::Bool:
    return value.as_bool() ? "True" : "False";
  case JsonType::Double:
    return python_float_repr(value.as_double());
  default:
    return escape_cell_html(dumps(value));
  }
}

} // namespace

std::string escape_cell_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    // Line-break tags are matched before the switch, so their '<' and '>' are not escaped.
    if (rest.substr(0, 4) == "<br>") {
      out += "<br>";
      i += 4;
      continue;
    }
    if (rest.substr(0, 6) == "<br />") {
      out += "<br />";
      i += 6;
      continue;
    }
    switch (text[i]) {
    case '&':
      // "a & b" becomes "a &amp; b", while an existing "&amp;" is copied unchanged.
      if (const std::size_t length = character_reference_length(rest)) {
        out += rest.substr(0, length);
        i += length;
        continue;
      }
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#x27;";
      break;
    default:
      out += text[i];
    }
    ++i;
  }
  return out;
}

Table Table::from_records(const Json& records) {
  Table table;
  std::unordered_set<std::string> known;
  // The first pass fixes the column order before any row is built, so every row has the same
  // width. A key repeated across records counts once.
  for (const auto& record : records.as_array()) {
    for (const auto& [key, value] : record.as_object()) {
      if (known.insert(key).second)
        table.columns_.push_back(key);
    }
  }
  for (const auto& record : records.as_array()) {
    std::vector<Json> row;
    row.reserve(table.columns_.size());
    for (const auto& name : table.columns_)
      row.push_back(record.get(name));
    // Labels are the row count before the push: "0", "1", and so on.
    table.index_.push_back(std::to_string(table.rows_.size()));
    table.rows_.push_back(std::move(row));
  }
  return table;
}

bool Table::has_column(std::string_view name) const {
  for (const auto& column : columns_) {
    if (column == name)
      return true;
  }
  return false;
}

std::size_t Table::column_position(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i] == name)
      return i;
  }
  throw JsonKeyError("no column named " + std::string(name));
}

Json& Table::cell(std::size_t row, std::string_view column) {
  return rows_.at(row)[column_position(column)];
}

const Json& Table::cell(std::size_t row, std::string_view column) const {
  return rows_.at(row)[column_position(column)];
}

void Table::set_column(const std::string& name, std::vector<Json> values) {
  // The size check runs before any change, so a mismatch leaves the table untouched.
  if (values.size() != rows_.size()) {
    throw std::invalid_argument("column " + name + " has " + std::to_string(values.size()) +
                                " values for " + std::to_string(rows_.size()) + " rows");
  }
  if (!has_column(name)) {
    columns_.push_back(name);
    // Each row grows by a default cell first, so the new column's position exists before it is
    // filled.
    for (auto& row : rows_)
      row.emplace_back();
  }
  const std::size_t position = column_position(name);
  for (std::size_t r = 0; r < rows_.size(); ++r)
    rows_[r][position] = std::move(values[r]);
}

Table Table::select(const std::vector<std::string>& names) const {
  std::vector<std::size_t> positions;
  // All names are resolved before anything is built, so an unknown name throws with no partial
  // result.
  for (const auto& name : names)
    positions.push_back(column_position(name));
  Table out;
  out.columns_ = names;
  out.index_ = index_;
  for (const auto& row : rows_) {
    std::vector<Json> kept;
    for (const std::size_t p : positions)
      kept.push_back(row[p]);
    out.rows_.push_back(std::move(kept));
  }
  return out;
}

void Table::drop(const std::vector<std::string>& names) {
  // Each name is looked up only to throw on an unknown one. This makes the removal all or nothing.
  for (const auto& name : names)
    column_position(name);
  std::vector<std::string> kept;
  for (const auto& column : columns_) {
    bool dropped = false;
    for (const auto& name : names)
      dropped = dropped || name == column;
    if (!dropped)
      kept.push_back(column);
  }
  *this = select(kept);
}

void Table::rename(const std::map<std::string, std::string>& names) {
  // Each column is looked up under its original name once, so {"a":"b","b":"a"} swaps the two.
  for (auto& column : columns_) {
    if (const auto it = names.find(column); it != names.end())
      column = it->second;
  }
}

Table Table::filter(const std::function<bool(std::size_t row)>& keep) const {
  Table out;
  out.columns_ = columns_;
  // keep gets the row's position in this table, and labels are copied, so kept rows 0 and 2 stay
  // labelled "0" and "2".
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (!keep(r))
      continue;
    out.index_.push_back(index_[r]);
    out.rows_.push_back(rows_[r]);
  }
  return out;
}

Table Table::transpose() const {
  Table out;
  out.columns_ = index_;
  out.index_ = columns_;
  // Column c becomes row c. A 2-row, 3-column table gives 3 rows of 2 cells, and a table with
  // columns but no rows gives rows with no cells.
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::vector<Json> row;
    for (const auto& source : rows_)
      row.push_back(source[c]);
    out.rows_.push_back(std::move(row));
  }
  return out;
}

void Table::replace_in_text_cells(std::string_view from, std::string_view to) {
  // An empty `from` would match at the same position forever without advancing.
  if (from.empty())
    return;
  for (auto& row : rows_) {
    for (auto& value : row) {
      if (!value.is_string())
        continue;
      const std::string_view text = value.as_string();
      if (text.find(from) == std::string_view::npos)
        continue;
      std::string replaced;
      std::size_t start = 0;
      // Matches are replaced left to right without overlap: "aaa" with "aa"→"b" gives "ba".
      for (std::size_t pos; (pos = text.find(from, start)) != std::string_view::npos;) {
        replaced.append(text.substr(start, pos - start));
        replaced.append(to);
        start = pos + from.size();
      }
      replaced.append(text.substr(start));
      // `text` views the cell's own string, so the result is built separately and only then
      // assigned.
      value = Json(replaced);
    }
  }
}

std::string Table::to_html(bool index, std::string_view na_rep, int border) const {
  std::string out = "<table border=\"" + std::to_string(border) + "\" class=\"dataframe\">\n";
  out += "  <thead>\n    <tr style=\"text-align: right;\">\n";
  if (index)
    out += "      <th></th>\n";
  for (const auto& column : columns_)
    out += "      <th>" + escape_cell_html(column) + "</th>\n";
  out += "    </tr>\n  </thead>\n  <tbody>\n";
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    out += "    <tr>\n";
    if (index)
      out += "      <th>" + escape_cell_html(index_[r]) + "</th>\n";
    for (const auto& value : rows_[r])
      out += "      <td>" + render_cell(value, na_rep) + "</td>\n";
    out += "    </tr>\n";
  }
  out += "  </tbody>\n</table>";
  return out;
}

void fix_multiline_df_cells(Table& df, bool html) {
  df.replace_in_text_cells("\n", html ? "<br>" : "<br />");
}

// This changes `df` itself. Stripping trims only each line's ends, so "<td> </td>" keeps the space
// inside it.
std::string generate_html_table(Table& df, bool index) {
  fix_multiline_df_cells(df, true);
  std::string out;
  for (const auto& line : split_lines(df.to_html(index)))
    out += strip_whitespace(line);
  return out;
}

} // namespace vellumark::foundation
