/*
 * Tests Table, built from a JSON array of records, and the HTML tables rendered from it. Columns
 * appear in the order their keys are first seen across the records, and a key missing from a
 * record reads as null. select, filter and transpose keep row labels, so a filtered or transposed
 * table still names its original rows. generate_html_table escapes cell and header text but lets
 * well-formed entities and line-break tags through, and it rewrites multi-line cells in the
 * caller's own table.
 */
#include "foundation/dataframes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"

namespace vf = vellumark::foundation;
using vf::Json;
using vf::Table;

namespace {

Table records(const char* json) {
  return Table::from_records(vf::parse_json(json));
}

} // namespace

TEST(Dataframes, TableOperations) {
  Table t = records(R"([{"status": "pass", "timing": [], "execution_time": 0.5},
                        {"status": "fail", "message": "m", "execution_time": 3}])");
  // status, timing and execution_time come from the first record and message from the second; the
  // first record has no message, so its cell is null.
  EXPECT_EQ(t.columns(),
            (std::vector<std::string>{"status", "timing", "execution_time", "message"}));
  EXPECT_TRUE(t.cell(0, "message").is_null());

  t.drop({"timing"});
  // Renaming a column that does not exist is ignored.
  t.rename({{"execution_time", "seconds"}, {"absent", "x"}});
  t.set_column(" ", {Json("&#9989;"), Json("&#10060;")});
  // timing is already gone, so dropping it again throws, unlike the rename of "absent" above.
  EXPECT_THROW(t.drop({"timing"}), vf::JsonKeyError);
  EXPECT_THROW(t.select({"nope"}), vf::JsonKeyError);

  // The lambda reads t by the filtered table's row numbers; selecting columns keeps the row order,
  // so row 1 is the failing row in both.
  const Table kept = t.select({" ", "status", "seconds"}).filter([&](std::size_t row) {
    return t.cell(row, "status").as_string() == "fail";
  });
  ASSERT_EQ(kept.row_count(), 1u);
  // The kept row keeps its label "1" from the original table rather than being renumbered to "0".
  EXPECT_EQ(kept.index(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(kept.columns(), (std::vector<std::string>{" ", "status", "seconds"}));
  EXPECT_EQ(kept.cell(0, "seconds").as_int(), 3);

  // Transposing one record turns its keys into the index and the record itself into column "0".
  const Table mapping = records(R"([{"dbt_version": "1.7.0", "elapsed": 1.25}])").transpose();
  EXPECT_EQ(mapping.columns(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(mapping.index(), (std::vector<std::string>{"dbt_version", "elapsed"}));
  EXPECT_EQ(mapping.cell(1, "0").as_double(), 1.25);
}

TEST(Dataframes, MultilineCells) {
  for (const bool html : {false, true}) {
    Table t = records(R"([{"a": "two\nwords", "b": 3}])");
    vf::fix_multiline_df_cells(t, html);
    EXPECT_EQ(t.cell(0, "a").as_string(), html ? "two<br>words" : "two<br />words");
    EXPECT_EQ(t.cell(0, "b").as_int(), 3);
  }
}

TEST(Dataframes, GenerateHtmlTable) {
  Table t = records(R"([{" ": "&#9989;", "name": "a\nb", "seconds": 12.0, "failures": null},
                        {" ": "&#10060;", "name": "  lead", "seconds": 3, "failures": true}])");
  // null renders as a blank cell, true as True, 12.0 keeps its decimal, leading spaces stay, and
  // the newline becomes <br>.
  EXPECT_EQ(vf::generate_html_table(t),
            R"(<table border="0" class="dataframe"><thead><tr style="text-align: right;">)"
            R"(<th> </th><th>name</th><th>seconds</th><th>failures</th></tr></thead><tbody>)"
            R"(<tr><td>&#9989;</td><td>a<br>b</td><td>12.0</td><td> </td></tr>)"
            R"(<tr><td>&#10060;</td><td>  lead</td><td>3</td><td>True</td></tr></tbody></table>)");
  EXPECT_EQ(t.cell(0, "name").as_string(), "a<br>b"); // the caller's table holds the change

  Table indexed = records(R"([{"k": "v"}])").transpose();
  // With the second argument true, each index label is written as a row heading, under an empty
  // corner cell.
  EXPECT_EQ(
      vf::generate_html_table(indexed, true),
      R"(<table border="0" class="dataframe"><thead><tr style="text-align: right;">)"
      R"(<th></th><th>0</th></tr></thead><tbody><tr><th>k</th><td>v</td></tr></tbody></table>)");
}

TEST(Dataframes, CellTextIsEscaped) {
  // dbt messages come from model SQL and warehouse errors and end up in a pull-request comment.
  struct Case {
    std::string cell;
    std::string rendered;
  };
  const Case cases[] = {
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"a & b < c", "a &amp; b &lt; c"},
      {"\"q\" 'q'", "&quot;q&quot; &#x27;q&#x27;"},
      {"&#9989; &#x2705; &amp; &nbsp;", "&#9989; &#x2705; &amp; &nbsp;"},
      {"&#; &#x; &name &9;", "&amp;#; &amp;#x; &amp;name &amp;9;"},
      {"line<br>break<br />x", "line<br>break<br />x"},
      // A carriage return splits the rendered line; the halves are stripped and joined.
      {"left  \r  right", "leftright"},
  };
  for (const auto& c : cases) {
    // Each case is a one-row, one-column table, so the cell is the first and only td in the body.
    Table t = Table::from_records(Json::array({Json::object({{"c", c.cell}})}));
    const std::string html = vf::generate_html_table(t);
    const std::string row = "<tbody><tr><td>" + c.rendered + "</td></tr>";
    EXPECT_NE(html.find(row), std::string::npos) << html;
  }
  Table header = Table::from_records(Json::array({Json::object({{"<x>", 1}})}));
  EXPECT_NE(vf::generate_html_table(header).find("<th>&lt;x&gt;</th>"), std::string::npos);
}
