// Reading YAML texts into JSON values, and writing JSON values as cautious YAML.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/json_writer.hpp"
#include "foundation/yaml_file.hpp"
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

// dbt decodes its YAML files as UTF-8 first: other encodings are refused with what they are.
TEST(ParseYaml, RefusesTextThatIsNotUtf8) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"\xff\xfen\0:\0 \0x\0"s, "Invalid YAML: the text is UTF-16; it must be UTF-8"},
      {"\xfe\xff\0n\0:\0 \0x"s, "Invalid YAML: the text is UTF-16; it must be UTF-8"},
      {"n\0:\0 \0x\0"s, "Invalid YAML: the text is UTF-16; it must be UTF-8"},
      {"\xff\xfe\0\0n\0\0\0"s, "Invalid YAML: the text is UTF-32; it must be UTF-8"},
      {"name: caf\xe9\n"s, "Invalid YAML: byte 9 is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parse_yaml(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const YamlError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(parse_yaml("name: caf\xc3\xa9\n").at("name").str(), "caf\xc3\xa9");
}

TEST(LoadYamlFile, ErrorsNameTheFile) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("yaml_file_test_" + std::to_string(::getpid()) + ".yml");
  struct Case {
    std::string text;
    std::string after_file;
  } cases[] = {
      {"a: [1, 2\nb: c\n", ": line 3, column 1: flow sequence without a closing bracket"},
      {"a: 1\na: 2\n", ": line 2, column 1: duplicate key"},
      {"\xff\xfe" "a", ": the text is UTF-16; it must be UTF-8"},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    try {
      load_yaml_file(path);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const YamlError& e) {
      std::string message = e.what();
      EXPECT_EQ(message.rfind("Invalid YAML in " + path.string() + c.after_file, 0), 0u)
          << message;
    }
  }
  std::ofstream(path, std::ios::trunc) << "name: shop\n";
  EXPECT_EQ(load_yaml_file(path).at("name").str(), "shop");
  std::filesystem::remove(path);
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
