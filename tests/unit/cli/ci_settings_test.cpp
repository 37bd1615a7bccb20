// The tokens of the CI flows reach no child, also when they come inside VELLUMARK_VARS. Secrets
// are registered for the life of the process, so the cases run in this order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli/ci_settings.hpp"
#include "foundation/process.hpp"

namespace vellumark::cli {
namespace {

std::string child_env() {
  foundation::ProcessOptions options;
  options.argv = {"env"};
  return foundation::run_process(options).stdout_text;
}

TEST(CiSecrets, NoChildSeesATokenWhereverItCameFrom) {
  protect_ci_secrets(CiArgs{"org", "gh-opt-tok-81", "cloud-opt-tok-82"});
  struct Case {
    std::string name;
    std::string vars;
    bool vars_reach_children;
  } cases[] = {
      {"no token inside", R"({"DBT_VERSION": "1.7"})", true},
      {"a token variable", R"({"VELLUMARK_LOGTAIL_TOKEN": "intake-tok-83"})", false},
      {"a token under another name", R"({"DEPLOY_KEY": "gh-opt-tok-81"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("VELLUMARK_VARS", c.vars.c_str(), 1);
    apply_vellumark_vars();
    const std::string env = child_env();
    EXPECT_EQ(env.find("VELLUMARK_VARS=") != std::string::npos, c.vars_reach_children) << env;
    for (const char* token : {"gh-opt-tok-81", "cloud-opt-tok-82", "intake-tok-83"}) {
      EXPECT_EQ(env.find(token), std::string::npos) << token << " in\n" << env;
    }
  }
  for (const char* name :
       {"VELLUMARK_VARS", "DBT_VERSION", "VELLUMARK_LOGTAIL_TOKEN", "DEPLOY_KEY"}) {
    ::unsetenv(name);
  }
}

} // namespace
} // namespace vellumark::cli
