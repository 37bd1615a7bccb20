// Reading YAML texts into JSON values, and writing JSON values as cautious YAML.
#include <gtest/gtest.h>

#include "foundation/json_writer.hpp"
#include "foundation/yaml_load.hpp"
#include "foundation/yaml_render.hpp"

namespace vellumark::foundation {
namespace {

TEST(ParseYaml, ScalarsAliasesAndMergeKeys) {
  Json doc =
      parse_yaml("base: &base\n  type: postgres\n  threads: 4\n"
                 "out:\n  <<: *base\n  threads: 8\n  port: \"5432\"\n  ratio: 1.5\n  off: false\n"
                 "  none: null\n  empty:\n  hex: 0x1F\n  word: yes\n  list:\n    - a\n    - 2\n");
  EXPECT_EQ(dumps(doc.at("out")),
            "{\"threads\": 8, \"port\": \"5432\", \"ratio\": 1.5, \"off\": false, \"none\": null, "
            "\"empty\": null, \"hex\": 31, \"word\": \"yes\", \"list\": [\"a\", 2], \"type\": "
            "\"postgres\"}");
  EXPECT_TRUE(parse_yaml("# only a comment\n---\n").is_null());
  EXPECT_THROW(parse_yaml("a: [1, 2\nb: c\n"), YamlError);
}

TEST(RenderYamlScalar, ReadsBackAsTheSameValue) {
  const std::vector<Json> values = {
      Json("ci_schema"), Json("with space"),         Json("yes"), Json("123"), Json("a\"b\\c\nd"),
      Json(""),          Json("{{ env_var('X') }}"), Json(42),    Json(true),  Json()};
  for (const auto& value : values) {
    std::string text = "k: " + render_yaml_scalar(value, true) + "\n";
    SCOPED_TRACE(text);
    Json back = parse_yaml(text).at("k");
    if (value.is_string() && value.as_string().find("{{") != std::string_view::npos) {
      // dbt renders profile values as Jinja: the text must be a Jinja literal of the value.
      EXPECT_EQ(back.str(), "{{ \"{{ env_var('X') }}\" }}");
    } else {
      EXPECT_EQ(back, value);
    }
  }
}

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
  EXPECT_EQ(parse_yaml(text), doc);
}

} // namespace
} // namespace vellumark::foundation
