// Reading YAML texts into JSON values, and writing JSON values as cautious YAML.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/json_writer.hpp"
#include "foundation/yaml_file.hpp"
#include "foundation/yaml_load.hpp"
#include "foundation/yaml_render.hpp"
#include "foundation/yaml_tree.hpp"

namespace vellumark::foundation {
namespace {

// Through the << merge key, out takes base's type, while its own threads wins, and merged keys
// come after the explicit ones (type is last). Only core-schema forms convert: 0x1F becomes 31,
// yes stays text, a quoted number stays a string, an empty value is null.
TEST(ParseYaml, ScalarsAliasesAndMergeKeys) {
  Json doc =
      parse_yaml("base: &base\n  type: postgres\n  threads: 4\n"
                 "out:\n  <<: *base\n  threads: 8\n  port: \"5432\"\n  ratio: 1.5\n  off: false\n"
                 "  none: null\n  empty:\n  hex: 0x1F\n  word: yes\n  list:\n    - a\n    - 2\n");
  EXPECT_EQ(dumps(doc.at("out")),
            "{\"threads\": 8, \"port\": \"5432\", \"ratio\": 1.5, \"off\": false, \"none\": null, "
            "\"empty\": null, \"hex\": 31, \"word\": \"yes\", \"list\": [\"a\", 2], \"type\": "
            "\"postgres\"}");
  // A document holding only a comment and a start marker loads as null.
  EXPECT_TRUE(parse_yaml("# only a comment\n---\n").is_null());
  // An unclosed flow sequence throws YamlError instead of returning part of a value.
  EXPECT_THROW(parse_yaml("a: [1, 2\nb: c\n"), YamlError);
}

// dbt decodes its YAML files as UTF-8 first: other encodings are refused with what they are.
TEST(ParseYaml, RefusesTextThatIsNotUtf8) {
  using namespace std::string_literals;
  // The encoding is judged before parsing: a byte-order mark, or zero bytes between characters,
  // marks UTF-16 or UTF-32. Otherwise the message names the offset of the first byte that is not
  // UTF-8, 9 here, since "name: caf" is nine bytes.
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
  // Every case must throw; reaching ADD_FAILURE means the text was accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parse_yaml(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const YamlError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The same word, encoded as UTF-8, loads unchanged.
  EXPECT_EQ(parse_yaml("name: caf\xc3\xa9\n").at("name").str(), "caf\xc3\xa9");
}

// Every error from load_yaml_file starts with "Invalid YAML in ", then the path, then the parser's
// detail, with a line and column where there is one. rfind at 0 checks that the message begins
// this way, whatever follows.
TEST(LoadYamlFile, ErrorsNameTheFile) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("yaml_file_test_" + std::to_string(::getpid()) + ".yml");
  struct Case {
    std::string text;
    std::string after_file;
  } cases[] = {
      {"a: [1, 2\nb: c\n", ": line 3, column 1: flow sequence without a closing bracket"},
      {"a: 1\na: 2\n", ": line 2, column 1: duplicate key"},
      {"\xff\xfe"
       "a",
       ": the text is UTF-16; it must be UTF-8"},
  };
  for (const auto& c : cases) {
    // One temporary path, named by process id, is truncated and rewritten for each case.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    try {
      load_yaml_file(path);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const YamlError& e) {
      std::string message = e.what();
      EXPECT_EQ(message.rfind("Invalid YAML in " + path.string() + c.after_file, 0), 0u) << message;
    }
  }
  // After the failing cases, a valid file still loads.
  std::ofstream(path, std::ios::trunc) << "name: shop\n";
  EXPECT_EQ(load_yaml_file(path).at("name").str(), "shop");
  std::filesystem::remove(path);
}

// Plain scalars load as the core schema's types; the shapes sit at the edges of each form.
TEST(ParseYaml, PlainScalarShapes) {
  // Each shape is checked twice: the JSON the loader makes, and whether plain_scalar_is_text
  // agrees with the loader on text versus number. "+3" loads as 3, "5." as 5.0, and "1_000", "0o8"
  // and "1e" stay text.
  struct Case {
    const char* text;
    const char* loaded; // as JSON
  } cases[] = {
      {"12", "12"},      {"-7", "-7"},           {"+3", "3"},          {"0o17", "15"},
      {"0x1f", "31"},    {"1.5", "1.5"},         {".5", "0.5"},        {"5.", "5.0"},
      {"1e3", "1000.0"}, {"-2.5E-1", "-0.25"},   {".inf", "Infinity"}, {"-x", "\"-x\""},
      {".", "\".\""},    {"1e", "\"1e\""},       {"e3", "\"e3\""},     {"0o8", "\"0o8\""},
      {"0x", "\"0x\""},  {"1.2.3", "\"1.2.3\""}, {"+-1", "\"+-1\""},   {"1_000", "\"1_000\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Json value = parse_yaml(std::string("k: ") + c.text + "\n").at("k");
    EXPECT_EQ(dumps(value), c.loaded);
    EXPECT_EQ(plain_scalar_is_text(c.text), value.is_string());
  }
}

// A value as long as a file must neither crash the reader nor the writer (matching that
// recursed per character overflowed the stack).
TEST(ParseYaml, VeryLongScalars) {
  // 50000 characters exceed any per-character recursion depth. Only the letter run counts as text;
  // the digits, decimal and hex runs are numbers. Each must also render and read back as the same
  // string, so the writer has to quote the numeric-looking ones.
  const std::string digits(50000, '7');
  const std::string texts[] = {digits, "1." + digits, "0x" + digits, std::string(50000, 'a')};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 4));
    EXPECT_NO_THROW(parse_yaml("k: " + text + "\n"));
    EXPECT_EQ(plain_scalar_is_text(text), text[0] == 'a');
    std::string rendered = render_yaml_scalar(Json(text));
    EXPECT_EQ(parse_yaml("k: " + rendered + "\n").at("k").str(), text);
  }
}

// Nested aliases multiply: a few hundred bytes must not expand into gigabytes.
TEST(ParseYaml, AliasExpansionIsBounded) {
  // Ten anchors, each a list of ten aliases of the one before, so a0 has 10 leaves, a1 100 and a9
  // 10^10, far beyond the 250000-node bound. The loader must refuse instead of expanding.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level <= 9; ++level) {
    std::string previous = "*a" + std::to_string(level - 1);
    text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) {
      text += (i ? ", " : "") + previous;
    }
    text += "]\n";
  }
  try {
    parse_yaml(text);
    ADD_FAILURE() << "expanded";
  } catch (const YamlError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid YAML: aliases expand to more than 250000 nodes or 32 MiB");
  }
  // Ordinary reuse stays well within the bound.
  EXPECT_EQ(parse_yaml("base: &b {type: duckdb}\nx: *b\ny: *b\n").at("y").at("type").str(),
            "duckdb");
}

// With the flag set, each rendered scalar must read back equal: "yes" and "123" need quotes to
// stay strings, and the empty Json is null. A text holding "{{" is wrapped as a Jinja string
// literal instead, so it reads back as that literal.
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

// Mapping keys indent by two, sequence items start "- " two further in, and a mapping inside an
// item continues four in. An empty mapping renders inline as {}, and parsing the text back must
// give the same document.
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
