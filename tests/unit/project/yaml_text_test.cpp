// Reading dbt's YAML files, and edits of a mapping that leave every other byte as it was.
#include <gtest/gtest.h>

#include "foundation/json_writer.hpp"
#include "project/yaml_text.hpp"

namespace vellumark::project {
namespace {

using foundation::Json;

// Anchors and merge keys resolve so that keys written in out win over merged ones: threads is 8,
// not 4. Keys that come only from the merge follow out's own keys, which is why type is last.
TEST(ParseYaml, ScalarsAliasesAndMergeKeys) {
  Json doc =
      parse_yaml("base: &base\n  type: postgres\n  threads: 4\n"
                 "out:\n  <<: *base\n  threads: 8\n  port: \"5432\"\n  ratio: 1.5\n  off: false\n"
                 "  none: null\n  empty:\n  hex: 0x1F\n  word: yes\n  list:\n    - a\n    - 2\n");
  // Scalars are typed as follows. Quoted "5432" stays a string. 0x1F reads as the integer 31. yes
  // stays a string, not a bool. An empty value reads as null.
  EXPECT_EQ(foundation::dumps(doc.at("out")),
            "{\"threads\": 8, \"port\": \"5432\", \"ratio\": 1.5, \"off\": false, \"none\": null, "
            "\"empty\": null, \"hex\": 31, \"word\": \"yes\", \"list\": [\"a\", 2], \"type\": "
            "\"postgres\"}");
  // A document with only a comment and a document marker parses to null instead of failing.
  EXPECT_TRUE(parse_yaml("# only a comment\n---\n").is_null());
  // An unclosed flow sequence is reported as YamlError.
  EXPECT_THROW(parse_yaml("a: [1, 2\nb: c\n"), YamlError);
}

// Each value is rendered after "k: " and parsed back, and must come out equal. This forces quoting
// where plain text would read as something else: "123" would become a number and "" would become
// null. Quotes, backslashes and newlines must also survive the round trip.
TEST(RenderYamlScalar, ReadsBackAsTheSameValue) {
  const std::vector<Json> values = {
      Json("ci_schema"), Json("with space"),         Json("yes"), Json("123"), Json("a\"b\\c\nd"),
      Json(""),          Json("{{ env_var('X') }}"), Json(42),    Json(true),  Json()};
  for (const auto& value : values) {
    std::string text = "k: " + render_yaml_scalar(value, true) + "\n";
    SCOPED_TRACE(text);
    Json back = parse_yaml(text).at("k");
    // Strings containing "{{" are the one exception. The rendered text wraps them in a Jinja
    // string literal, so the YAML reads back as that wrapped form, not as the input.
    if (value.is_string() && value.as_string().find("{{") != std::string_view::npos) {
      // dbt renders profile values as Jinja: the text must be a Jinja literal of the value.
      EXPECT_EQ(back.str(), "{{ \"{{ env_var('X') }}\" }}");
    } else {
      // Non-strings round-trip too: 42, true and the null Json() all come back as the same value.
      EXPECT_EQ(back, value);
    }
  }
}

// Nested mappings indent by two. Sequence items start "- " two columns under their key. A mapping
// inside a sequence continues at the column after "- ", so m sits at six. An empty object prints
// as {}.
TEST(RenderYamlDocument, IndentsMappingsByTwoAndSequenceItemsByTwoAndFour) {
  Json doc = Json::object(
      {{"shop", Json::object({{"target", "dev"},
                              {"paths", Json::array({"a", Json::object({{"k", 1}, {"m", 2}})})},
                              {"empty", Json::object()}})}});
  const std::string text = render_yaml_document(doc);
  EXPECT_EQ(text, "shop:\n"
                  "  target: dev\n"
                  "  paths:\n"
                  "    - a\n"
                  "    - k: 1\n"
                  "      m: 2\n"
                  "  empty: {}\n");
  // Parsing the rendered text must give back an equal document, so the layout is also valid YAML.
  EXPECT_EQ(parse_yaml(text), doc);
}

// These cases repeat the editor checks with the same inputs. Each edit changes only the bytes of
// the schema value or the one added key.
TEST(YamlMappingEditor, TouchesOnlyTheEditedBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> path;
    std::string key;
    std::string expected;
  };
  const std::string head = "# secrets below\nshop:\n  target: dev\n  outputs:\n";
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
    YamlMappingEditor editor(c.text, c.path);
    editor.set(c.key, Json("ci_1"));
    EXPECT_EQ(editor.result(), c.expected);
    // Parsing the edited text checks that the byte-level edit still yields YAML whose target value
    // is ci_1.
    EXPECT_EQ(parse_yaml(editor.result()).at("shop").at("outputs").at("dev").at("schema"),
              Json("ci_1"));
  }
}

// An absent path step gives YamlKeyError naming only that key. A target reached through an alias
// gives YamlError.
TEST(YamlMappingEditor, ErrorsNameTheMissingKey) {
  const std::string text = "shop:\n  outputs:\n    dev: *missing_anchor_free\n";
  try {
    YamlMappingEditor editor("shop:\n  outputs:\n    dev:\n      a: 1\n",
                             {"shop", "outputs", "ci"});
    FAIL() << "no error";
  } catch (const YamlKeyError& error) {
    EXPECT_STREQ(error.what(), "'ci'");
  }
  EXPECT_THROW(YamlMappingEditor("a: &x\n  k: 1\nb: *x\n", {"b"}), YamlError);
}

} // namespace
} // namespace vellumark::project
