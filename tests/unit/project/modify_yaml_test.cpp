/*
 * Checks the editor that writes model and column descriptions into a dbt properties file.
 * apply_modifications takes the YAML text and a JSON record (modelName, an optional description
 * and a changes object from column name to description) and returns the edited text. modify_yaml
 * takes a path and an optional base64 record, decodes it, and rewrites the file in place.
 * differs_only_within compares two parsed trees against an EditScope and accepts only changes that
 * scope covers. Results are checked against exact expected text, and also through the separate
 * YAML loader via read_back, so that a file which merely looks right must also load right.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/atomic_file.hpp"
#include "foundation/base64.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/yaml_load.hpp"
#include "foundation/yaml_tree.hpp"
#include "project/modify_yaml.hpp"
#include "project/yaml_compare.hpp"

namespace fs = std::filesystem;
using vellumark::foundation::base64_encode;
using vellumark::foundation::Json;
using vellumark::foundation::parse_json;
using vellumark::foundation::read_file;
using vellumark::project::apply_modifications;
using vellumark::project::decode_modifications;
using vellumark::project::modify_yaml;

namespace {

// Each subdirectory is one case with input.yml, modifications.json and expected.yml.
const fs::path CASES = fs::path(VELLUMARK_FIXTURES_DIR) / "write_yaml";

// Unique per process and per instance through the counter. The whole tree is removed when the
// object is destroyed.
class TempDir {
public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("vm_write_yaml_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Binary mode keeps the bytes exactly, with no newline translation, since the tests compare files
// byte for byte.
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// What dbt would read from an edited file, by the separate YAML loader: the model's
// description and each column's, where a column listed twice counts by its last entry.
// Values are compared by their JSON text, so that NaN equals itself.
struct ReadBack {
  std::string description;
  std::map<std::string, std::string> columns;
};

// Names are compared by their JSON text, so a model named 1 does not match "1". Only the first
// matching model is read, because of the break below.
ReadBack read_back(std::string_view text, const Json& model_name) {
  const Json document = vellumark::foundation::parse_yaml(text);
  ReadBack out;
  for (const Json& model : document.at("models").as_array()) {
    if (vellumark::foundation::dumps(model.at("name")) != vellumark::foundation::dumps(model_name))
      continue;
    if (const Json* description = model.find("description"))
      out.description = vellumark::foundation::dumps(*description);
    // A column whose name is not a string is skipped. A missing description is stored as "", which
    // never equals the JSON text of a value (even "" dumps as two quote characters), so the check
    // in the caller fails for it.
    if (const Json* columns = model.find("columns"); columns != nullptr && columns->is_array()) {
      for (const Json& column : columns->as_array()) {
        const Json* description = column.find("description");
        if (column.contains("name") && column.at("name").is_string())
          out.columns[column.at("name").str()] =
              description != nullptr ? vellumark::foundation::dumps(*description) : "";
      }
    }
    break;
  }
  return out;
}

// Applies the record and checks, through the separate loader, that dbt reads what it asks for.
void expect_dbt_reads_record(std::string_view yaml, const Json& record) {
  const std::string edited = apply_modifications(yaml, record);
  const ReadBack got = read_back(edited, record.at("modelName"));
  if (const Json* description = record.find("description")) {
    EXPECT_EQ(got.description, vellumark::foundation::dumps(*description)) << edited;
  }
  for (const auto& [column, description] : record.at("changes").as_object()) {
    auto found = got.columns.find(column);
    ASSERT_NE(found, got.columns.end()) << edited;
    EXPECT_EQ(found->second, vellumark::foundation::dumps(description)) << edited;
  }
}

} // namespace

// Each folder holds a properties file, the edit and the file as it must come back.
TEST(WriteYaml, EditsMatchExpectedFiles) {
  // Counting makes a missing or empty case directory fail instead of passing with nothing checked.
  int cases = 0;
  for (const auto& dir : fs::directory_iterator(CASES)) {
    SCOPED_TRACE(dir.path().filename().string());
    auto record = parse_json(read_file(dir.path() / "modifications.json"));
    std::string expected = read_file(dir.path() / "expected.yml");
    std::string edited = apply_modifications(read_file(dir.path() / "input.yml"), record);
    EXPECT_EQ(edited, expected);
    // The same edit on its own result changes nothing.
    EXPECT_EQ(apply_modifications(edited, record), edited);
    ++cases;
  }
  ASSERT_GT(cases, 0) << "no cases under " << CASES;
}

TEST(WriteYaml, FileInTargetIndentationKeepsUntouchedLinesByteForByte) {
  // The CRLF on the first line, trailing spaces, the comment's spacing and the folded block
  // followed by a blank line all have to survive. The only change is the appended line.
  const std::string input = "version: 2\r\n"
                            "models:\n"
                            "  - name: a   # keep   this\n"
                            "    description: 'single'   \n"
                            "    columns:\n"
                            "      - name: x\n"
                            "        description: >\n"
                            "          folded text\n"
                            "\n"
                            "      - name: y\n";
  auto record = parse_json(R"({"modelName": "a", "changes": {"y": "why"}})");
  // y's keys sit at 8 spaces, under its "- " at 6, so the new description goes at 8 at the file's
  // end, after the blank line and the block above.
  EXPECT_EQ(apply_modifications(input, record), input + "        description: why\n");
}

// Texts that YAML would read as something else unless written with care.
TEST(WriteYaml, AnyTextReadsBackUnchanged) {
  // JSON text of each string (escapes as JSON writes them).
  const char* texts[] = {R"()",
                         R"( )",
                         R"(plain)",
                         R"(yes)",
                         R"(No)",
                         R"(on)",
                         R"(~)",
                         R"(null)",
                         R"(true)",
                         R"(123)",
                         R"(1.5)",
                         R"(0x1F)",
                         R"(1e3)",
                         R"(.inf)",
                         R"(2024-01-01)",
                         R"(12:30)",
                         R"(- item)",
                         R"(? key)",
                         R"(: colon)",
                         R"(a: b)",
                         R"(a #b)",
                         R"(#hash)",
                         R"(trailing:)",
                         R"([list])",
                         R"({map})",
                         R"(a, b)",
                         R"(*alias)",
                         R"(&anchor)",
                         R"(!tag)",
                         R"(%percent)",
                         R"(@at)",
                         R"(`tick`)",
                         R"(|pipe)",
                         R"(>fold)",
                         R"('single')",
                         R"(\"double\")",
                         R"(back\\slash)",
                         R"( leading)",
                         R"(trailing )",
                         R"(tab\there)",
                         R"(line\nbreak)",
                         R"(ends with break\n)",
                         R"(two breaks\n\n)",
                         R"(\nstarts with break)",
                         R"( indented\nsecond)",
                         R"(blank\n\nline)",
                         R"(spaces only line\n  \nend)",
                         R"(cr\rhere)",
                         R"(nul\u0000x)",
                         R"(bell\u0007)",
                         R"(del\u007f)",
                         R"(nel\u0085x)",
                         R"(ls\u2028x)",
                         R"(bom\ufeffx)",
                         R"(caf\u00e9)",
                         R"(\u6ce8\u6587)",
                         R"(emoji \ud83d\uded2)",
                         R"(---)",
                         R"(...)",
                         R"(- )",
                         R"(a:\tb)",
                         R"(#)",
                         R"(=)",
                         R"(<<)"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Each text is used three times: as the model description, as column c's description, and as
    // the name of a new column whose description is x. The text must therefore also read back as a
    // key.
    std::string record = std::string(R"({"modelName": "a", "description": ")") + text +
                         R"(", "changes": {"c": ")" + text + R"(", ")" + text + R"(": "x"}})";
    // The base file has model a with a single column c and no descriptions, so every description
    // in the record is new.
    expect_dbt_reads_record("models:\n  - name: a\n    columns:\n      - name: c\n",
                            parse_json(record));
  }
}

// Descriptions may be any JSON value; each must be written so that it reads back as itself.
TEST(WriteYaml, AnyJsonValueReadsBackUnchanged) {
  // NaN and the infinities are accepted by parse_json. read_back compares JSON text, so NaN still
  // equals NaN.
  const char* values[] = {"null",
                          "true",
                          "false",
                          "0",
                          "-12",
                          "2.5",
                          "1e100",
                          "NaN",
                          "Infinity",
                          "-Infinity",
                          "[]",
                          "{}",
                          "[1, \"a\", null]",
                          "{\"k\": [true, {\"x\": 1.5}]}"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    // Each value is spliced raw, not quoted, so the record holds it as the JSON value itself.
    std::string record = std::string(R"({"modelName": "a", "description": )") + value +
                         R"(, "changes": {"c": )" + value + "}}";
    expect_dbt_reads_record("models:\n  - name: a\n    columns:\n      - name: c\n",
                            parse_json(record));
  }
}

// "modelName" may be any JSON value; the entry it names is found or added by what it loads as.
TEST(WriteYaml, ModelNamesOfAnyKind) {
  // A number 1 matches only an unquoted 1. When nothing matches, a new entry is appended with its
  // name written so that it loads as the given value, such as '1' for the string.
  struct Case {
    const char* name;
    const char* yaml;
    const char* model_name;
    const char* expected;
  } cases[] = {
      {"number matches a number", "models:\n  - name: 1\n", "1",
       "models:\n  - name: 1\n    description: D\n"},
      {"number does not match a quoted number", "models:\n  - name: '1'\n", "1",
       "models:\n  - name: '1'\n  - name: 1\n    description: D\n"},
      {"text does not match a number", "models:\n  - name: 1\n", "\"1\"",
       "models:\n  - name: 1\n  - name: '1'\n    description: D\n"},
      {"empty text", "models:\n  - name: a\n", "\"\"",
       "models:\n  - name: a\n  - name: ''\n    description: D\n"},
      {"mapping", "models:\n  - name: a\n", R"({"x": 1})",
       "models:\n  - name: a\n  - name:\n      x: 1\n    description: D\n"},
      {"list", "models:\n  - name: [1]\n", "[1]", "models:\n  - name: [1]\n    description: D\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string record = std::string(R"({"modelName": )") + c.model_name +
                         R"(, "description": "D", "changes": {"c": "C"}})";
    // Every case also adds column c, since the record's changes always name it.
    std::string expected =
        std::string(c.expected) + "    columns:\n      - name: c\n" + "        description: C\n";
    EXPECT_EQ(apply_modifications(c.yaml, parse_json(record)), expected);
  }
}

// A comment indented deeper than the entry that gets a new block of text would become part of
// that text; it moves out to the entry's indentation instead. A comment after "[]" stays on the
// key's line when the sequence turns into a block.
TEST(WriteYaml, CommentsNeverEnterNewBlocksOfText) {
  // Each expected text shows where a comment must go. A deep comment moves to the key's
  // indentation, and a comment after the replaced value stays on the key line.
  struct Case {
    const char* name;
    const char* yaml;
    const char* record;
    const char* expected;
  } cases[] = {
      {"replaced description",
       "models:\n  - name: a\n    description: old\n        # deep note\n"
       "    columns: []  # none yet\n",
       R"({"modelName": "a", "description": "two\nlines", "changes": {"c": "C"}})",
       "models:\n  - name: a\n    description: |-\n      two\n      lines\n    # deep note\n"
       "    columns:  # none yet\n      - name: c\n        description: C\n"},
      {"appended model", "models:\n  - name: a\n       # deep\nsources: []\n",
       R"({"modelName": "b", "description": "x\ny", "changes": {}})",
       "models:\n  - name: a\n       # deep\n  - name: b\n    description: |-\n      x\n      y\n"
       "sources: []\n"},
      {"comment after a value of two lines",
       "models:\n  - name: a\n    description: '-\n      dash'  # note\n    columns: []\n",
       R"({"modelName": "a", "description": "x\n\n", "changes": {}})",
       "models:\n  - name: a\n    description: |+  # note\n      x\n\n    columns: []\n"},
      {"comment on the key line of a value below it",
       "models:\n  - name: a\n    description:  # key\n      a: 1  # c\n    x: 1\n",
       R"({"modelName": "a", "description": "x\ny", "changes": {}})",
       "models:\n  - name: a\n    description: |-  # key  # c\n      x\n      y\n    x: 1\n"},
      {"column, after a blank line",
       "models:\n  - name: a\n    columns:\n      - name: c\n\n           # deep\n",
       R"({"modelName": "a", "changes": {"c": "x\ny", "d": "z"}})",
       "models:\n  - name: a\n    columns:\n      - name: c\n        description: |-\n"
       "          x\n          y\n      - name: d\n        description: z\n\n        # deep\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_modifications(c.yaml, parse_json(c.record)), c.expected);
  }
}

// A value other entries share through an anchor keeps its meaning for them: its text moves to
// the first alias. An alias is replaced whole, and a name given by an alias matches.
TEST(WriteYaml, ValuesSharedThroughAnchorsStayWithTheirOtherUsers) {
  // A case with nullptr expects an exception. No edit can then change the entry just where asked
  // without also changing what the other users load.
  struct Case {
    const char* name;
    const char* yaml;
    const char* record;
    // In the first case the anchor and its text move to b's alias, and x's later alias *d then
    // still loads "shared".
    const char* expected; // nullptr: the edit is refused
  } cases[] = {
      {"edit the anchored description",
       "models:\n  - name: a\n    description: &d \"shared\"  # c\n  - name: b\n"
       "    description: *d\n    columns:\n      - {name: x, description: *d}\n",
       R"({"modelName": "a", "description": "mine", "changes": {}})",
       "models:\n  - name: a\n    description: mine  # c\n  - name: b\n"
       "    description: &d \"shared\"\n    columns:\n      - {name: x, description: *d}\n"},
      {"edit the alias",
       "models:\n  - name: a\n    description: &d shared\n  - name: b\n"
       "    description: *d\n",
       R"({"modelName": "b", "description": "mine", "changes": {}})",
       "models:\n  - name: a\n    description: &d shared\n  - name: b\n"
       "    description: mine\n"},
      {"anchored column description",
       "models:\n  - name: a\n    columns:\n      - name: x\n        description: &d shared\n"
       "      - name: y\n        description: *d\n",
       R"({"modelName": "a", "changes": {"x": "new x"}})",
       "models:\n  - name: a\n    columns:\n      - name: x\n        description: new x\n"
       "      - name: y\n        description: &d shared\n"},
      {"anchor defined again before any alias",
       "models:\n  - name: a\n    description: &d one\n  - name: b\n    description: &d two\n"
       "  - name: c\n    description: *d\n",
       R"({"modelName": "a", "description": "mine", "changes": {}})",
       "models:\n  - name: a\n    description: &d mine\n  - name: b\n    description: &d two\n"
       "  - name: c\n    description: *d\n"},
      {"name given by an alias", "x: &n orders\nmodels:\n  - name: *n\n",
       R"({"modelName": "orders", "description": "o", "changes": {}})",
       "x: &n orders\nmodels:\n  - name: *n\n    description: o\n"},
      {"column entry that an alias repeats elsewhere",
       "models:\n  - name: a\n    columns:\n      - &pk\n        name: id\n"
       "        description: Key\n  - name: b\n    columns:\n      - *pk\n",
       R"({"modelName": "a", "changes": {"id": "new"}})", nullptr},
      {"column entry merged elsewhere without its own description",
       "models:\n  - name: a\n    columns:\n      - &pk {name: id}\n  - name: b\n"
       "    columns:\n      - <<: *pk\n        tests: [unique]\n",
       R"({"modelName": "a", "changes": {"id": "new"}})", nullptr},
      {"column entry merged elsewhere with its own description",
       "models:\n  - name: a\n    columns:\n      - &pk {name: id, description: Key}\n"
       "  - name: b\n    columns:\n      - <<: *pk\n        description: Other\n",
       R"({"modelName": "a", "changes": {"id": "new"}})",
       "models:\n  - name: a\n    columns:\n      - &pk {name: id, description: new}\n"
       "  - name: b\n    columns:\n      - <<: *pk\n        description: Other\n"},
      {"aliased column in a flow list",
       "x: &pk {name: id}\nmodels:\n  - name: a\n    columns: [*pk]\n",
       R"({"modelName": "a", "changes": {"id": "new"}})",
       "x: &pk {name: id}\nmodels:\n  - name: a\n    columns: [{<<: *pk, description: new}]\n"},
      {"shared block text cannot move",
       "models:\n  - name: a\n    description: &d |\n      shared\n  - name: b\n"
       "    description: *d\n",
       R"({"modelName": "a", "description": "mine", "changes": {}})", nullptr},
  };
  // Cases run in order on fresh text each time, so one case cannot affect another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected == nullptr) {
      EXPECT_ANY_THROW(apply_modifications(c.yaml, parse_json(c.record)));
    } else {
      EXPECT_EQ(apply_modifications(c.yaml, parse_json(c.record)), c.expected);
    }
  }
}

// dbt keeps the last entry of a column listed twice: that is the one the edit changes, also
// when it is an alias of an entry defined elsewhere.
TEST(WriteYaml, EditsTheColumnEntryDbtReads) {
  // In the second case the alias cannot be edited in place, so it becomes a merge key plus its own
  // description, and the anchored entry keeps "shared".
  struct Case {
    const char* name;
    const char* yaml;
    const char* expected_tail; // the file's text from "columns:" on
  } cases[] = {
      {"an explicit entry, then another",
       "models:\n  - name: a\n    columns:\n      - name: id\n        description: one\n"
       "      - name: id\n        description: two\n",
       "columns:\n      - name: id\n        description: one\n      - name: id\n"
       "        description: new\n"},
      {"an explicit entry, then an alias",
       "shared:\n  - &col {name: id, description: shared}\nmodels:\n  - name: a\n    columns:\n"
       "      - name: id\n        description: explicit\n      - *col\n",
       "columns:\n      - name: id\n        description: explicit\n"
       "      - <<: *col\n        description: new\n"},
  };
  // One record serves both cases. Column id in model a is the target.
  const Json record = parse_json(R"({"modelName": "a", "changes": {"id": "new"}})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edited = apply_modifications(c.yaml, record);
    // Only the text from "columns:" on is compared. The lines before it must hold no other
    // "columns:".
    EXPECT_EQ(edited.substr(edited.find("columns:")), c.expected_tail);
    // The same edit is checked again through the loader, so the last id entry must load with
    // "new".
    expect_dbt_reads_record(c.yaml, record);
  }
}

// The last guard before the file is written: what the record does not name loads as before.
TEST(WriteYaml, GuardTellsTheEditFromAnyOtherChange) {
  // Model a (description and columns) and model b in one file. The other top-level key x lets the
  // guard test changes outside the models.
  const std::string before = "x: 1  # note\n"
                             "models:\n"
                             "  - name: a\n"
                             "    description: old\n"
                             "    columns:\n"
                             "      - name: c\n"
                             "        description: c1\n"
                             "      - name: d\n"
                             "        description: d1\n"
                             "  - name: b\n"
                             "    description: \"123\"\n";
  using vellumark::project::EditScope;
  // The scope allows a's description and the column at index 0 (c). Other columns may only be
  // added after the existing ones, as the cases below show.
  EditScope edit_a;
  edit_a.models_key = 1;
  edit_a.model_index = 0;
  edit_a.description = true;
  edit_a.columns = true;
  edit_a.column_indexes = {0};
  // Each case replaces the first occurrence only. A missing `from` makes find return npos, and
  // replace then throws.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = before;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string after;
    bool allowed;
  } cases[] = {
      {"the edit itself", replaced("old", "new"), true},
      {"an edited column", replaced("c1", "new c"), true},
      {"a column added at the end",
       replaced("d1\n", "d1\n      - name: e\n        description: e1\n"), true},
      {"layout and comments only", replaced("x: 1  # note", "x:   1") + "# trailing comment\n",
       true},
      {"another column's description", replaced("d1", "changed"), false},
      {"another model's description", replaced("\"123\"", "\"124\""), false},
      {"a quoted number turned into a number", replaced("\"123\"", "123"), false},
      {"another top-level value", replaced("x: 1", "x: 2"), false},
      {"a new key beside the description", replaced("old\n", "old\n    tags: [t]\n"), false},
      {"a model entry removed", before.substr(0, before.find("  - name: b")), false},
  };
  // The guard compares parsed trees, so layout and comments are free to change, but a quoted "123"
  // turning into the number 123 is a change.
  const auto before_tree = vellumark::foundation::parse_yaml_tree(before);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto after_tree = vellumark::foundation::parse_yaml_tree(c.after);
    EXPECT_EQ(vellumark::project::differs_only_within(before_tree, after_tree, edit_a), c.allowed);
  }
}

// Each of these fails for every record, or for one that must write into the part that does not
// fit.
TEST(WriteYaml, RejectsDocumentsThatDoNotFit) {
  struct Case {
    const char* name;
    const char* yaml;
    const char* record;
  } cases[] = {
      {"empty file", "", R"({"modelName": "a", "changes": {}})"},
      {"no models key", "version: 2\nsources: []\n", R"({"modelName": "a", "changes": {}})"},
      {"models not a sequence", "models:\n  a: 1\n", R"({"modelName": "a", "changes": {}})"},
      {"entry without name", "models:\n  - description: x\n",
       R"({"modelName": "a", "changes": {}})"},
      {"entry not a mapping", "models:\n  - a\n", R"({"modelName": "a", "changes": {}})"},
      {"columns without value", "models:\n  - name: a\n    columns:\n",
       R"({"modelName": "a", "changes": {"c": "d"}})"},
      {"column entry not a mapping", "models:\n  - name: a\n    columns:\n      - c\n",
       R"({"modelName": "a", "changes": {"c": "d"}})"},
      {"not YAML", "models: [\n", R"({"modelName": "a", "changes": {}})"},
      {"two documents", "models: []\n---\nmodels: []\n", R"({"modelName": "a", "changes": {}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ANY_THROW(apply_modifications(c.yaml, parse_json(c.record)));
  }
  // "columns" without a value is fine when there is nothing to change in it.
  EXPECT_NO_THROW(apply_modifications("models:\n  - name: a\n    columns:\n",
                                      parse_json(R"({"modelName": "a", "changes": {}})")));
}

// The record is decoded and checked before the file is opened. The path is placed where nothing
// exists to show that.
TEST(WriteYaml, DecodingFailuresLeaveTheFileUnread) {
  struct Case {
    const char* name;
    std::optional<std::string> data;
  } cases[] = {
      {"no record", std::nullopt},
      {"not base64", std::string("not base64!")},
      {"not UTF-8", base64_encode("\xff\xfe{}")},
      {"not JSON", base64_encode("{modelName: a}")},
      {"not an object", base64_encode("[1]")},
      {"no modelName", base64_encode(R"({"changes": {}})")},
      {"no changes", base64_encode(R"({"modelName": "a"})")},
      {"changes not an object", base64_encode(R"({"modelName": "a", "changes": []})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file does not exist: a failure about it would mean it was opened.
    try {
      modify_yaml("/nonexistent/dir/schema.yml", c.data);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // Any error that names the path would mean the file was reached before the record was
      // rejected.
      EXPECT_EQ(std::string(e.what()).find("nonexistent"), std::string::npos) << e.what();
    }
  }
}

TEST(WriteYaml, RewritesTheFileInPlaceKeepingItsMode) {
  TempDir dir;
  fs::path file = dir.path() / "schema.yml";
  write(file, "models:\n  - name: a\n");
  ::chmod(file.c_str(), 0640);
  // The record carries a newline inside the JSON and another after the base64, and both must be
  // accepted.
  modify_yaml(file.string(),
              base64_encode("{\"modelName\": \"a\", \"description\": \"d\", \"changes\": {}}\n") +
                  "\n");
  EXPECT_EQ(read_file(file), "models:\n  - name: a\n    description: d\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mode set before the edit must survive the rewrite.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The directory holds only the edited file afterward, so no second file is left next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A failed edit leaves the file as it was.
  write(file, "models:\n  - name: a\n    columns:\n      - c\n");
  // A column entry that is not a mapping is rejected, as in the document-shape cases. The file
  // must then keep its old bytes.
  EXPECT_ANY_THROW(
      modify_yaml(file.string(), base64_encode(R"({"modelName": "a", "changes": {"c": "d"}})")));
  EXPECT_EQ(read_file(file), "models:\n  - name: a\n    columns:\n      - c\n");
}
