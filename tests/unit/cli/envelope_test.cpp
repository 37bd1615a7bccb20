#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "cli/envelope.hpp"

using vellumark::cli::encode_envelope;
using vellumark::cli::error_envelope;
using vellumark::cli::make_envelope;
using vellumark::cli::PayloadWriter;
using vellumark::cli::print_streamed;
using vellumark::foundation::Json;

// The third case shows that object keys keep insertion order ("b" before "a") and how numbers
// print: 100.0 keeps its ".0", 1e-05 keeps two exponent digits, and 1e16 becomes 1e+16.
TEST(Envelope, EncodesOneAsciiLineLikePythonWithNonFiniteAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Json envelope;
    // The exact expected text, so a difference in spacing or escaping fails the comparison.
    std::string line;
  } cases[] = {
      {make_envelope(true, Json::array(), ""), R"({"success": true, "stdout": [], "stderr": ""})"},
      {error_envelope("caf\xc3\xa9\nline \"two\" / \xf0\x9f\x9b\x92"),
       R"({"success": false, "stdout": "", "stderr": "caf\u00e9\nline \"two\" / \ud83d\uded2"})"},
      {make_envelope(true, Json::object({{"b", 1}, {"a", Json::array({0.5, 100.0, 1e-05, 1e16})}}),
                     ""),
       R"({"success": true, "stdout": {"b": 1, "a": [0.5, 100.0, 1e-05, 1e+16]}, "stderr": ""})"},
      {make_envelope(true, Json::array({std::nan(""), inf, -inf}), ""),
       R"({"success": true, "stdout": [null, null, null], "stderr": ""})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encode_envelope(c.envelope), c.line);
}

namespace {

// Runs print_streamed with stdout captured and returns everything it wrote.
std::string streamed(const std::function<PayloadWriter()>& prepare) {
  testing::internal::CaptureStdout();
  print_streamed(prepare);
  // Buffered output must reach the capture before GetCapturedStdout ends it, or the tail of the
  // line would be lost.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

} // namespace

// A streamed answer is the line encode_envelope would write; a failure before the first byte
// is the one error envelope, with nothing of the answer before it.
TEST(Envelope, StreamedAnswerIsTheEncodedLineOrTheErrorAlone) {
  // The NaN and the non-ASCII text make the streamed path prove it nulls and escapes the same way
  // encode_envelope does.
  const Json payload = Json::object({{"text", "caf\xc3\xa9"}, {"n", std::nan("")}});
  // 3 << 20 is 3,145,728 bytes.
  const std::string big(3 << 20, 'x'); // more than one chunk
  // The writer builds the array by hand around append_encoded, and the result must match the
  // envelope encoded in one piece.
  EXPECT_EQ(streamed([&] {
              return PayloadWriter([&](vellumark::foundation::TextSink& out) {
                out.text() += "[";
                vellumark::cli::append_encoded(out, payload);
                out.text() += ", ";
                vellumark::cli::append_encoded(out, big);
                out.text() += "]";
              });
            }),
            encode_envelope(make_envelope(true, Json::array({payload, big}), "")) + "\n");
  // The throw happens before any writer exists, so the output must be the error envelope alone,
  // with the exception's text as stderr.
  EXPECT_EQ(streamed([]() -> PayloadWriter { throw std::runtime_error("no catalog"); }),
            encode_envelope(error_envelope("no catalog")) + "\n");
}
