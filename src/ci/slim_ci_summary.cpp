/*
 * Builds the Markdown summary of one slim CI run: an alert line with the outcome and rounded
 * elapsed seconds, the run results table, then three collapsible details blocks. Lengths are
 * counted with count_characters against MAX_GITHUB_COMMENT_LENGTH. Before the table is chosen,
 * room is reserved for the details heading and every block at its notice size. The table then
 * tries narrower sets of marks, dropping success rows first and then warning rows. Each details
 * block is added in full when it fits with the notices still to come, otherwise as its notice.
 */
#include "ci/slim_ci_summary.hpp"

#include <array>
#include <vector>

#include "ci/github_text.hpp"
#include "ci/slim_ci_table.hpp"
#include "foundation/ascii.hpp"
#include "foundation/dataframes.hpp"
#include "foundation/error.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/numbers.hpp"

namespace vellumark::ci {

using foundation::Json;
using foundation::Table;

namespace {

struct DetailsBlock {
  const char* key;
  std::optional<std::string> name;
};
// The order and titles of the details blocks. A null name titles the block from its key, so
// "metadata" becomes "Metadata" and "args" becomes "Arguments".
const std::array<DetailsBlock, 3> DETAILS_BLOCKS = {{
    {"metadata", std::nullopt},
    {"args", "arguments"},
    {"results", "run results"},
}};

constexpr std::string_view DETAILS_HEADING = "\n\n ### Details\n";

std::string title_of(const std::string& key, const std::optional<std::string>& name) {
  // Only the first character is uppercased and the rest lowercased, so "run results" becomes "Run
  // results".
  std::string title = name && !name->empty() ? *name : key;
  for (std::size_t i = 0; i < title.size(); ++i)
    title[i] = i == 0 ? foundation::ascii_upper(title[i]) : foundation::ascii_lower(title[i]);
  return title;
}

std::string details_block(const std::string& title, std::string_view content) {
  return "<details><summary>" + title + "</summary>\n" + std::string(content) + "</details>\n";
}

// What the details blocks need when each is cut down to its notice.
std::size_t notice_blocks_length(std::size_t from) {
  std::size_t length = 0;
  // Sums the notice-sized blocks from index `from` to the end, so a caller can keep room for the
  // blocks still to come. With from == 3 the sum is 0.
  for (std::size_t i = from; i < DETAILS_BLOCKS.size(); ++i) {
    length += count_characters(
        details_block(title_of(DETAILS_BLOCKS[i].key, DETAILS_BLOCKS[i].name), FULL_TRUNCATE_MSG));
  }
  return length;
}

std::string seconds_text(const Json& elapsed) {
  foundation::Number x = elapsed.is_int() ? foundation::Number(elapsed.as_int())
                                          : foundation::Number(elapsed.as_double());
  // Rounds to one decimal. An integral result prints without a decimal point; otherwise the double
  // is printed in Python's float form.
  foundation::Number r = foundation::adjusted_round(x, 1);
  if (const auto* whole = std::get_if<std::int64_t>(&r)) {
    return std::to_string(*whole);
  }
  return foundation::python_float_repr(std::get<double>(r));
}

std::string render(const Json& value, bool tabular) {
  // A non-tabular value becomes an indented JSON dump in a "yaml" code block. An array becomes a
  // table with one row per record.
  if (!tabular) {
    return code_block(foundation::dumps(value, {.indent = 4}), "yaml");
  }
  if (value.is_array()) {
    Table table = Table::from_records(value);
    return foundation::generate_html_table(table, false);
  }
  // A single object becomes a one-record table, which is then transposed so each field is a row;
  // its sole column "0" is renamed "value".
  Table table = Table::from_records(Json::array({value})).transpose();
  table.rename({{"0", "value"}});
  return foundation::generate_html_table(table, true);
}

} // namespace

std::string slim_ci_details_helper(const DBTTransition& transition, const std::string& key,
                                   const std::optional<std::string>& name, bool tabular,
                                   double cur_len, std::size_t reserve) {
  const std::string title = title_of(key, name);
  const std::string rendering = render(loaded_run_results(transition).at(key), tabular);
  std::string block = details_block(title, rendering);
  // cur_len is a double, so the default of 1e10 always exceeds the budget and a call with default
  // arguments yields the notice.
  const double total = cur_len + static_cast<double>(count_characters(block) + reserve);
  // Example: cur_len 60000, block 4000 and reserve 1500 give 65500, which is over 65000, so the
  // block's content is replaced by the notice.
  if (total > static_cast<double>(MAX_GITHUB_COMMENT_LENGTH)) {
    return details_block(title, FULL_TRUNCATE_MSG);
  }
  return block;
}

std::string get_slim_ci_summary(const DBTTransition& transition, bool append_details) {
  // loaded_run_results throws when no run results are loaded, so nothing below runs without them.
  const Json& document = loaded_run_results(transition);
  const bool success = get_slim_ci_success(transition);
  std::string text = success ? "> [!Note]\n" : "> [!Warning]\n";
  text += "> - Run ";
  text += success ? "succeeded" : "failed";
  text += " in " + seconds_text(document.at("elapsed_time")) + " seconds\n\n";
  text += " ### Summary\n";

  // Room kept for the details section, each block at least as its notice.
  const std::size_t reserve =
      append_details ? count_characters(DETAILS_HEADING) + notice_blocks_length(0) : 0;
  // Fallback when even the error-only table does not fit: a full truncation notice.
  std::string block = std::string(TRUNCATE_NOTIFICATION_HELPER) + std::string(FULL_TRUNCATE_MSG);
  // An empty results list gets the nothing-to-build notice instead of an empty table.
  if (document.at("results").as_array().empty()) {
    block = std::string(NOTHING_TO_BUILD_MSG);
  } else {
    // Level 0 keeps every mark, level 1 drops success rows, and level 2 keeps only error rows. The
    // first level whose table fits together with the reserve wins.
    for (std::size_t level = 0; level < ALL_EMOJIS.size(); ++level) {
      std::vector<std::string> include(ALL_EMOJIS.begin() + static_cast<long>(level),
                                       ALL_EMOJIS.end());
      std::string table = get_slim_ci_summary_table(transition, include);
      // A reduced table carries the partial truncation notice, which is counted in its length.
      if (level > 0) {
        table +=
            "\n" + std::string(TRUNCATE_NOTIFICATION_HELPER) + std::string(PARTIAL_TRUNCATE_MSG);
      }
      if (count_characters(text) + count_characters(table) + reserve <= MAX_GITHUB_COMMENT_LENGTH) {
        block = std::move(table);
        break;
      }
    }
  }
  text += block;

  if (append_details) {
    text += DETAILS_HEADING;
    // Block i reserves the notice sizes of the blocks after it, so the last block reserves
    // nothing.
    for (std::size_t i = 0; i < DETAILS_BLOCKS.size(); ++i) {
      text += slim_ci_details_helper(transition, DETAILS_BLOCKS[i].key, DETAILS_BLOCKS[i].name,
                                     true, static_cast<double>(count_characters(text)),
                                     notice_blocks_length(i + 1));
    }
  }
  return text;
}

} // namespace vellumark::ci
