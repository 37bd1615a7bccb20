// A minimal table (named columns in order, rows in order, row labels) with the operations the
// pull-request report needs, and its rendering as one line of HTML.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

class Table {
public:
  // One row per record (objects), one column per key in order of first occurrence; a record
  // lacking a key has null there. Row labels "0", "1", ...
  static Table from_records(const Json& records);

  const std::vector<std::string>& columns() const { return columns_; }
  const std::vector<std::string>& index() const { return index_; }
  std::size_t row_count() const { return rows_.size(); }
  bool has_column(std::string_view name) const;

  // Both throw JsonKeyError for an unknown column.
  Json& cell(std::size_t row, std::string_view column);
  const Json& cell(std::size_t row, std::string_view column) const;
  // Replaces the column's values, or appends a new column.
  void set_column(const std::string& name, std::vector<Json> values);

  // A new table with these columns in this order; an unknown name throws JsonKeyError.
  Table select(const std::vector<std::string>& names) const;
  // Removes these columns; an unknown name throws JsonKeyError and nothing is removed.
  void drop(const std::vector<std::string>& names);
  // Renames columns; names not in the table are ignored.
  void rename(const std::map<std::string, std::string>& names);
  // A new table with the rows for which `keep(row)` is true, labels kept.
  Table filter(const std::function<bool(std::size_t row)>& keep) const;
  // Rows become columns: column names are the row labels, row labels the column names.
  Table transpose() const;
  // Every occurrence of `from` inside text cells becomes `to`; other cells and labels stay.
  void replace_in_text_cells(std::string_view from, std::string_view to);

  // HTML table, one element per line: header row of column labels, one body row per row;
  // with `index` a leading header cell per row holding its label. Null cells show `na_rep`.
  // Text is HTML-escaped except for character references and <br> tags.
  std::string to_html(bool index, std::string_view na_rep = " ", int border = 0) const;

private:
  std::size_t column_position(std::string_view name) const;

  std::vector<std::string> columns_;
  std::vector<std::string> index_;
  std::vector<std::vector<Json>> rows_;
};

// Escapes & < > " ' in cell text, leaving well-formed character references (such as the
// status marks "&#9989;") and the <br> / <br /> line breaks as markup.
std::string escape_cell_html(std::string_view text);

// Line feeds inside text cells become "<br>" (`html`) or "<br />".
void fix_multiline_df_cells(Table& df, bool html = false);

// The table as one line of HTML: line feeds in text cells become <br> in `df` itself, the
// rendering's lines are stripped of surrounding white space and joined with nothing between.
std::string generate_html_table(Table& df, bool index = false);

} // namespace vellumark::foundation
