/*
 * Checks the JSON writers against Python's json.dumps: python_float_repr, dumps with ensure_ascii,
 * indent and nonfinite_as_null, the compact to_compact_json, and dumps_append_string. Fixed tables
 * cover escapes, layout, lone surrogates and malformed UTF-8. A seeded generator then builds
 * several hundred values and sends them to a python3 child through run_process; each printed line
 * must match. The generator draws strings from a fixed code-point pool, doubles from three
 * distributions, and values whose nesting is capped by depth.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "foundation/json.hpp"
#include "foundation/process.hpp"
#include "foundation/utf8.hpp"

namespace vf = vellumark::foundation;
using vf::Json;
using namespace std::string_view_literals;

TEST(JsonWriter, PythonFloatRepr) {
  struct Case {
    double value;
    const char* repr;
  };
  // Integral values always keep ".0". The exponent form starts at 1e16 and below 1e-4 and has at
  // least two digits, so 1e15 prints positionally while 1e16 gives 1e+16. Likewise 0.0001 stays
  // positional while 1e-05 does not.
  const Case cases[] = {
      {5.0, "5.0"},          {45.0, "45.0"},
      {1e-05, "1e-05"},      {0.0001, "0.0001"},
      {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
      {-0.0, "-0.0"},        {0.1, "0.1"},
      {1.5e300, "1.5e+300"}, {5e-324, "5e-324"},
      {123.456, "123.456"},  {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5e-7, "-2.5e-07"}, {12345678901234567890.0, "1.2345678901234567e+19"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::python_float_repr(c.value), c.repr);
  }
}

TEST(JsonWriter, CompactWriterAndOptions) {
  Json j = Json::object(
      {{"k\xc3\xa9", Json::array({1, 2.5, "\x01\x7f", std::nan("")})}, {"e", Json::object()}});
  // The compact form has no spaces, keeps é and DEL raw, escapes bytes below 0x20 and writes NaN
  // as null. By default, dumps escapes non-ASCII and DEL and writes NaN.
  EXPECT_EQ(vf::to_compact_json(j), "{\"k\xc3\xa9\":[1,2.5,\"\\u0001\x7f\",null],\"e\":{}}");
  EXPECT_EQ(vf::dumps(j), R"({"k\u00e9": [1, 2.5, "\u0001\u007f", NaN], "e": {}})");
  vf::DumpsOptions options;
  options.nonfinite_as_null = true;
  options.ensure_ascii = false;
  // The options keep Python's spacing while passing raw bytes through and turning NaN into null.
  EXPECT_EQ(vf::dumps(j, options), "{\"k\xc3\xa9\": [1, 2.5, \"\\u0001\x7f\", null], \"e\": {}}");
}

// Values Python can hold that the random comparison below leaves out: non-finite floats (valid
// JSON only as null) and lone surrogates, which the compact writer must keep readable as UTF-8.
TEST(JsonWriter, NonFiniteFloatsAndLoneSurrogates) {
  struct Case {
    Json value;
    const char* python; // json.dumps(value)
    const char* compact;
  };
  const Case cases[] = {
      {Json::array({INFINITY, -INFINITY, std::nan("")}), "[Infinity, -Infinity, NaN]",
       "[null,null,null]"},
      {vf::parse_json(R"(["\ud800", "x\udfff\u00e9", "\ud83d\ude00"])"),
       R"(["\ud800", "x\udfff\u00e9", "\ud83d\ude00"])",
       "[\"\\ud800\",\"x\\udfff\xc3\xa9\",\"\xf0\x9f\x98\x80\"]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::dumps(c.value), c.python);
    EXPECT_EQ(vf::to_compact_json(c.value), c.compact);
  }
  // The compact form of a lone surrogate reads back as the same text.
  const Json lone = vf::parse_json(R"("a\udc00b")");
  EXPECT_EQ(vf::parse_json(vf::to_compact_json(lone)), lone);
  vf::DumpsOptions as_null;
  as_null.nonfinite_as_null = true;
  as_null.indent = 0;
  // indent 0 still breaks lines but adds no spaces.
  EXPECT_EQ(vf::dumps(Json::array({INFINITY}), as_null), "[\nnull\n]");
}

// Every text and number kind under each way the program writes JSON: what it prints (ASCII
// escapes), the same without them, indented, and compact artifact text.
TEST(JsonWriter, EscapesAndLayoutPerMode) {
  struct Case {
    Json value;
    const char* printed;  // dumps defaults
    const char* raw;      // ensure_ascii off
    const char* indented; // indent 2
    const char* compact;
  };
  // DEL is escaped only when ensure_ascii is on, and '/' is never escaped on output. Each
  // malformed sequence counts separately, so "\xc0\xaf" gives two replacements and a trailing lone
  // "\xc3" gives one.
  const Case cases[] = {
      {"\x00\x1f\b\f\n\r\t\"\\/"sv, R"("\u0000\u001f\b\f\n\r\t\"\\/")",
       R"("\u0000\u001f\b\f\n\r\t\"\\/")", R"("\u0000\u001f\b\f\n\r\t\"\\/")",
       R"("\u0000\u001f\b\f\n\r\t\"\\/")"},
      {"a\x7fz", R"("a\u007fz")", "\"a\x7fz\"", R"("a\u007fz")", "\"a\x7fz\""},
      {"\xc3\xa9\xef\xbf\xbf", R"("\u00e9\uffff")", "\"\xc3\xa9\xef\xbf\xbf\"", R"("\u00e9\uffff")",
       "\"\xc3\xa9\xef\xbf\xbf\""},
      {"x\xf0\x9f\x98\x80y\xf4\x8f\xbf\xbf", R"("x\ud83d\ude00y\udbff\udfff")",
       "\"x\xf0\x9f\x98\x80y\xf4\x8f\xbf\xbf\"", R"("x\ud83d\ude00y\udbff\udfff")",
       "\"x\xf0\x9f\x98\x80y\xf4\x8f\xbf\xbf\""},
      // A lone surrogate is escaped wherever its raw bytes would break the UTF-8 of a file.
      {"\xed\xa0\x80z\xed\xbf\xbf", R"("\ud800z\udfff")", "\"\xed\xa0\x80z\xed\xbf\xbf\"",
       R"("\ud800z\udfff")", R"("\ud800z\udfff")"},
      // Malformed bytes: one replacement character each when escaping, else copied as they are.
      {"a\xffz\xc0\xaf\xc3", R"("a\ufffdz\ufffd\ufffd\ufffd")", "\"a\xffz\xc0\xaf\xc3\"",
       R"("a\ufffdz\ufffd\ufffd\ufffd")", "\"a\xffz\xc0\xaf\xc3\""},
      {Json::array({1e16, -0.0, 0.1, 5e-324, -7}), "[1e+16, -0.0, 0.1, 5e-324, -7]",
       "[1e+16, -0.0, 0.1, 5e-324, -7]", "[\n  1e+16,\n  -0.0,\n  0.1,\n  5e-324,\n  -7\n]",
       "[1e+16,-0.0,0.1,5e-324,-7]"},
      {Json::array({std::nan(""), INFINITY, -INFINITY}), "[NaN, Infinity, -Infinity]",
       "[NaN, Infinity, -Infinity]", "[\n  NaN,\n  Infinity,\n  -Infinity\n]", "[null,null,null]"},
      {Json::object(
           {{"a", Json::array()}, {"b", Json::object()}, {"c", Json::array({Json::object()})}}),
       R"({"a": [], "b": {}, "c": [{}]})", R"({"a": [], "b": {}, "c": [{}]})",
       "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    {}\n  ]\n}", R"({"a":[],"b":{},"c":[{}]})"},
      {Json::object({{"\xc3\xa9\n", Json::array({Json::array({}), nullptr, true})}}),
       R"({"\u00e9\n": [[], null, true]})", "{\"\xc3\xa9\\n\": [[], null, true]}",
       "{\n  \"\\u00e9\\n\": [\n    [],\n    null,\n    true\n  ]\n}",
       "{\"\xc3\xa9\\n\":[[],null,true]}"},
  };
  vf::DumpsOptions raw;
  raw.ensure_ascii = false;
  vf::DumpsOptions indented;
  indented.indent = 2;
  for (const auto& c : cases) {
    EXPECT_EQ(vf::dumps(c.value), c.printed);
    EXPECT_EQ(vf::dumps(c.value, raw), c.raw);
    EXPECT_EQ(vf::dumps(c.value, indented), c.indented);
    EXPECT_EQ(vf::to_compact_json(c.value), c.compact);
    if (c.value.is_string()) {
      std::string appended = "<";
      // dumps_append_string must add exactly the quoted form dumps prints, after any existing
      // content.
      vf::dumps_append_string(appended, c.value.as_string());
      EXPECT_EQ(appended, std::string("<") + c.printed);
    }
  }
}

namespace {

std::string random_string(std::mt19937_64& rng) {
  // The pool covers characters that need escapes, control bytes, DEL, and the highest code points
  // of the two-, three- and four-byte UTF-8 lengths.
  static const char32_t POOL[] = {U'a',          U'Z',          U' ',      U'"',      U'\\',
                                  U'/',          U'\n',         U'\t',     U'\x01',   U'\x1f',
                                  U'\x7f',       U'\u00e9',     U'\u07ff', U'\u4e2d', U'\uffff',
                                  U'\U0001F600', U'\U0010FFFF', U'%',      U'{'};
  std::string out;
  // Lengths run from 0 to 11 code points.
  std::size_t length = rng() % 12;
  for (std::size_t i = 0; i < length; ++i) {
    char32_t cp = POOL[rng() % std::size(POOL)];
    vf::append_utf8(out, cp);
  }
  return out;
}

double random_double(std::mt19937_64& rng) {
  switch (rng() % 3) {
  case 0: { // any finite bit pattern
    double d;
    do {
      std::uint64_t bits = rng();
      // Random bits are reinterpreted as a double and redrawn until finite, because infinities and
      // NaN stay out of the comparison.
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    return d;
  }
  case 1: // short decimals around the positional/scientific boundaries
    // A mantissa from -10000 to 9999 is scaled by 10^-22 through 10^21.
    return static_cast<double>(static_cast<int>(rng() % 20000) - 10000) *
           std::pow(10.0, static_cast<int>(rng() % 44) - 22);
  default:
    // Multiples of 1/8 between about ±125000, which are exact in binary.
    return static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 8;
  }
}

Json random_value(std::mt19937_64& rng, int depth) {
  // Below depth 3 the draw includes the two container cases; deeper it picks only scalars, so
  // containers nest at most three levels.
  switch (rng() % (depth > 2 ? 5 : 7)) {
  case 0:
    return random_double(rng);
  case 1:
    // A signed shift by 0 to 63 bits gives integers of every magnitude while keeping the sign.
    return static_cast<std::int64_t>(rng()) >> (rng() % 64);
  case 2:
    return random_string(rng);
  case 3: {
    const Json atoms[] = {Json(), true, false, 18446744073709551615ull, -0.0};
    return atoms[rng() % std::size(atoms)];
  }
  case 4:
    return Json(static_cast<std::uint64_t>(rng()));
  case 5: {
    Json list = Json::array();
    for (std::size_t i = rng() % 4; i > 0; --i) {
      list.push_back(random_value(rng, depth + 1));
    }
    return list;
  }
  default: {
    Json object = Json::object();
    for (std::size_t i = rng() % 4; i > 0; --i) {
      // Random keys can repeat, and set replaces the old value, so an object may have fewer
      // entries than were drawn.
      object.set(random_string(rng), random_value(rng, depth + 1));
    }
    return object;
  }
  }
}

} // namespace

// Several hundred values go to Python once: floats as exact hex, everything else as compact
// JSON; Python prints json.dumps of each under three option sets, and every line must match.
TEST(JsonWriter, MatchesPythonJsonDumps) {
  auto python = vf::find_executable("python3");
  ASSERT_TRUE(python) << "python3 is needed on PATH";
  std::mt19937_64 rng(20261214);
  std::vector<Json> values;
  std::ostringstream input;
  char hex[64];
  // Floats travel as %a hex, so Python rebuilds the exact same double without decimal rounding.
  for (int i = 0; i < 300; ++i) {
    double d = random_double(rng);
    std::snprintf(hex, sizeof hex, "%a", d);
    input << "f " << hex << "\n";
    values.emplace_back(d);
  }
  // Values at the edges of the repr switch points.
  for (double special : {0.0, -0.0, 1e16, 1e15, 1e-4, 1e-5, 0.1, 1e22, 5e-324}) {
    std::snprintf(hex, sizeof hex, "%a", special);
    input << "f " << hex << "\n";
    values.emplace_back(special);
  }
  for (int i = 0; i < 300; ++i) {
    values.push_back(random_value(rng, 0));
    // Non-float values go as compact JSON. No NaN is generated, so every line is valid for
    // json.loads.
    input << "j " << vf::to_compact_json(values.back()) << "\n";
  }
  // Each input line is a kind letter, a space, then the text. The script prints json.dumps of each
  // dumps result, so output with indent still fits on one quoted line.
  const char* script = R"(
import json, sys
for line in sys.stdin.read().splitlines():
    kind, text = line[0], line[2:]
    v = float.fromhex(text) if kind == 'f' else json.loads(text)
    for opts in ({}, {'indent': 2}, {'ensure_ascii': False}):
        print(json.dumps(json.dumps(v, **opts)))
)";
  vf::ProcessOptions options;
  options.argv = {python->string(), "-c", script};
  options.stdin_text = input.str();
  // Forces UTF-8 output, so the ensure_ascii=False lines do not depend on the locale.
  options.env["PYTHONIOENCODING"] = "utf-8";
  vf::ProcessResult result = vf::run_process(options);
  ASSERT_EQ(result.returncode, 0) << result.stderr_text;

  std::istringstream lines(result.stdout_text);
  // These match the script's option tuples in order: defaults, indent 2, then ensure_ascii off.
  std::vector<vf::DumpsOptions> option_sets(3);
  option_sets[1].indent = 2;
  option_sets[2].ensure_ascii = false;
  std::size_t checked = 0;
  for (const Json& value : values) {
    for (const auto& set : option_sets) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line));
      // Decoding the quoted line recovers the text Python's dumps produced.
      std::string expected(vf::parse_json(line).as_string());
      ASSERT_EQ(vf::dumps(value, set), expected)
          << "indent=" << set.indent.value_or(-1) << " ensure_ascii=" << set.ensure_ascii;
      ++checked;
    }
    // The compact form reads back to an equal value (no NaN is generated).
    ASSERT_EQ(vf::parse_json(vf::to_compact_json(value)), value) << vf::dumps(value);
  }
  // Three lines per value prove the whole output lined up with the inputs.
  EXPECT_EQ(checked, values.size() * 3);
}
