// Edits of one mapping of profiles.yml that leave every other byte as it was.
#include <gtest/gtest.h>

#include "foundation/yaml_load.hpp"
#include "project/yaml_mapping_editor.hpp"

namespace vellumark::project {
namespace {

using foundation::Json;
using foundation::parse_yaml;

// Each case sets the "schema" key of shop.outputs.dev to ci_1 and compares the whole text byte for
// byte. Comments, spacing, CRLF endings and sibling outputs must all survive. In replace_plain,
// for example, only "main" becomes "ci_1", and the two spaces and "# keep me" after it stay.
TEST(YamlMappingEditor, TouchesOnlyTheEditedBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> path;
    std::string key;
    std::string expected;
  };
  // head puts a comment and an unrelated key above outputs, checking that text before the target
  // mapping is left alone.
  const std::string head = "# secrets below\nshop:\n  target: dev\n  outputs:\n";
  // A replaced value loses its old quoting, because ci_1 needs none. An added key goes first in
  // the mapping: as a new line at the mapping's indentation in block style, or right after "{" in
  // flow style. In merge_key_overridden it lands before "<<: *b", and the explicit key wins over
  // the merged schema: main.
  const std::vector<Case> cases = {
      {"replace_plain",
       head + "    dev:\n      type: duckdb   # the type\n      schema: main  "
              "# keep me\n      path: x.db\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    dev:\n      type: duckdb   # the type\n      schema: ci_1  # keep me\n      "
              "path: x.db\n"},
      {"replace_quoted",
       head + "    dev:\n      schema: 'main'\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    dev:\n      schema: ci_1\n"},
      {"replace_double_quoted_empty",
       head + "    dev:\n      schema: \"\" # c\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    dev:\n      schema: ci_1 # c\n"},
      {"replace_double_quoted",
       head + "    dev: {schema: \"a b\", type: x}\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    dev: {schema: ci_1, type: x}\n"},
      {"replace_empty_value",
       head + "    dev:\n      schema:\n      type: duckdb\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    dev:\n      schema: ci_1\n      type: duckdb\n"},
      {"add_to_block",
       head + "    dev:\n      type: duckdb\n      path: x.db\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    dev:\n      schema: ci_1\n      type: duckdb\n      path: x.db\n"},
      {"add_to_block_with_crlf",
       "shop:\r\n  outputs:\r\n    dev:\r\n      type: duckdb\r\n",
       {"shop", "outputs", "dev"},
       "schema",
       "shop:\r\n  outputs:\r\n    dev:\r\n      schema: ci_1\r\n      type: duckdb\r\n"},
      {"add_to_flow",
       head + "    dev: {type: duckdb, path: x.db}\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    dev: {schema: ci_1, type: duckdb, path: x.db}\n"},
      {"other_output_untouched",
       head + "    prod:\n      schema: main\n    dev:\n      type: duckdb\n",
       {"shop", "outputs", "dev"},
       "schema",
       head + "    prod:\n      schema: main\n    dev:\n      schema: ci_1\n      type: duckdb\n"},
      {"merge_key_overridden",
       "base: &b\n  schema: main\nshop:\n  outputs:\n    dev:\n      <<: *b\n"
       "      type: duckdb\n",
       {"shop", "outputs", "dev"},
       "schema",
       "base: &b\n  schema: main\nshop:\n  outputs:\n    dev:\n      schema: ci_1\n      <<: *b\n"
       "      type: duckdb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor resolves the path, so a bad path throws before set is ever called.
    YamlMappingEditor editor(c.text, c.path);
    editor.set(c.key, Json("ci_1"));
    EXPECT_EQ(editor.result(), c.expected);
    // The result must also parse as YAML and give ci_1 at the edited place, not just match the
    // expected text.
    EXPECT_EQ(parse_yaml(editor.result()).at("shop").at("outputs").at("dev").at("schema"),
              Json("ci_1"));
  }
}

TEST(YamlMappingEditor, ErrorsNameTheMissingKey) {
  const std::string text = "shop:\n  outputs:\n    dev: *missing_anchor_free\n";
  try {
    YamlMappingEditor editor("shop:\n  outputs:\n    dev:\n      a: 1\n",
                             {"shop", "outputs", "ci"});
    // This line is reached only if the constructor accepted a path whose last step, "ci", is
    // absent.
    FAIL() << "no error";
  } catch (const YamlKeyError& error) {
    // The message is just the missing key in single quotes, with no path around it.
    EXPECT_STREQ(error.what(), "'ci'");
  }
  // A path whose target is reached through an alias ("b: *x") is refused with YamlError instead of
  // editing the anchored mapping.
  EXPECT_THROW(YamlMappingEditor("a: &x\n  k: 1\nb: *x\n", {"b"}), YamlError);
}

} // namespace
} // namespace vellumark::project
