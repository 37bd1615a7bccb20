// Bytes that are not UTF-8 coming back from the bridge as Python's surrogate escapes.
#include <gtest/gtest.h>

#include "foundation/json_reader.hpp"
#include "project/bridge_bytes.hpp"

namespace vellumark::project {
namespace {

TEST(BridgeBytes, SurrogateEscapesBecomeTheirBytes) {
  struct Case {
    std::string answer; // a JSON text as the bridge writes it (ASCII only)
    std::string text;
  } cases[] = {
      {R"("/tmp/caf\udce9/shop")", "/tmp/caf\xe9/shop"},
      {R"("\udc80\udcff")", "\x80\xff"},
      {R"("caf\u00e9 \ud83d\ude00")", "caf\xc3\xa9 \xf0\x9f\x98\x80"}, // real text is kept
      {R"("\udc7f\udd00")", "\xed\xb1\xbf\xed\xb4\x80"},               // not an escaped byte: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    foundation::Json value = foundation::parse_json(R"({"result": {"stdout": [)" + c.answer +
                                                    R"(], "path": )" + c.answer + "}}");
    unescape_surrogate_bytes(value);
    EXPECT_EQ(value.at("result").at("path").str(), c.text);
    EXPECT_EQ(value.at("result").at("stdout").at(0).str(), c.text);
  }
}

} // namespace
} // namespace vellumark::project
