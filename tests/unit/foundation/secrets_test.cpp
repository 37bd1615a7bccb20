// The program's own secrets: kept from children and masked in outgoing text. The registry lives
// for the process, so every case uses names and values of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "foundation/json.hpp"
#include "foundation/process.hpp"
#include "foundation/secrets.hpp"

namespace vf = vellumark::foundation;

namespace {

// The child's environment, one NAME=value per line.
std::string child_env(const std::map<std::string, std::optional<std::string>>& env) {
  // Runs the env utility through run_process with the given variables added, so its standard
  // output lists exactly the environment a child receives.
  vf::ProcessOptions options;
  options.argv = {"env"};
  options.env = env;
  return vf::run_process(options).stdout_text;
}

} // namespace

// A variable registered by name is withheld whatever it holds, and a variable whose whole value is
// a registered secret is withheld under any name, even one passed in options.env. A value that
// only contains the secret still passes.
TEST(Secrets, ChildrenGetNoSecretUnderAnyName) {
  vf::add_secret_variable("VM_TEST_API_TOKEN");
  vf::add_secret_value("s3cr3t-by-value-19");
  ::setenv("VM_TEST_API_TOKEN", "whatever-it-holds", 1);
  ::setenv("VM_TEST_ALIAS", "s3cr3t-by-value-19", 1);
  ::setenv("VM_TEST_PLAIN", "s3cr3t-by-value-19 is only part of this", 1);
  // The environment is captured before the unsetenv calls below, while the three variables are
  // still set in this process.
  std::string env = child_env({{"VM_TEST_GIVEN", "s3cr3t-by-value-19"}});
  ::unsetenv("VM_TEST_API_TOKEN");
  ::unsetenv("VM_TEST_ALIAS");
  ::unsetenv("VM_TEST_PLAIN");

  EXPECT_EQ(env.find("VM_TEST_API_TOKEN="), std::string::npos) << env;
  EXPECT_EQ(env.find("VM_TEST_ALIAS="), std::string::npos) << env;
  EXPECT_EQ(env.find("VM_TEST_GIVEN="), std::string::npos) << env;
  EXPECT_NE(env.find("VM_TEST_PLAIN="), std::string::npos) << env;
  // PATH shows that the rest of the inherited environment still reaches the child.
  EXPECT_NE(env.find("PATH="), std::string::npos) << env;
}

// Both values are registered, so text holding the longer one is masked whole instead of leaving
// "-longer" behind. The percent-encoded form is masked as well, while a mere prefix of a secret
// stays as it is.
TEST(Secrets, MaskingHidesEveryFormInTextAndJson) {
  vf::add_secret_value("tok/en+1");
  vf::add_secret_value("tok/en+1-longer");
  struct Case {
    std::string text;
    std::string masked;
  } cases[] = {
      {"Bearer tok/en+1 twice tok/en+1", "Bearer *** twice ***"},
      {"?token=tok%2Fen%2B1&x=1", "?token=***&x=1"},
      {"tok/en+1-longer", "***"},
      {"tok/en+", "tok/en+"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vf::mask_secrets(c.text), c.masked) << c.text;
  }
  // In a JSON value, strings are masked at any depth inside arrays and objects, while keys and
  // non-string values stay as they are.
  vf::Json document = vf::parse_json(
      R"({"tok/en+1": ["a tok/en+1", {"deep": "tok/en+1"}], "n": 1, "plain": "text"})");
  EXPECT_EQ(vf::mask_secrets(document),
            vf::parse_json(R"({"tok/en+1": ["a ***", {"deep": "***"}], "n": 1, "plain": "text"})"));
}
