// dbt's anonymous usage tracking stays off on every dbt, without DO_NOT_TRACK and even when the
// profile asks for it: a fake collector on loopback, reached as the HTTPS proxy, hears nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_support.hpp"
#include "http_test_server.hpp"

namespace vellumark::e2e {
namespace {

class Tracking : public ::testing::TestWithParam<DbtSetup> {};

TEST_P(Tracking, NoEventLeavesForAnyDbtRun) {
  test::FakeHttpServer collector;
  TempDir dir;
  fs::path project = copy_example(dir.path(), GetParam(), /*built=*/true);
  std::ofstream(project / "profiles.yml", std::ios::app)
      << "\nconfig:\n  send_anonymous_usage_stats: true\n";
  auto env = dbt_env(GetParam(), project);
  env["DO_NOT_TRACK"] = std::nullopt;
  env["DBT_SEND_ANONYMOUS_USAGE_STATS"] = std::nullopt;
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    env[name] = collector.url("");
  for (const char* name : {"NO_PROXY", "no_proxy"})
    env[name] = std::nullopt;
  auto options = project_options(project, GetParam());
  for (std::vector<std::string> args :
       {std::vector<std::string>{"parse"}, {"validate", "model.shop.stg_orders", "--recompile"}}) {
    args.insert(args.end(), options.begin(), options.end());
    RunResult run = run_vellumark(args, env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(parse_line(run.out).at("success").as_bool()) << run.out;
  }
  EXPECT_TRUE(collector.requests().empty())
      << collector.requests().front().method << " " << collector.requests().front().target;
}

INSTANTIATE_TEST_SUITE_P(Dbt, Tracking, ::testing::Values(DBT17_SETUP, DBT14_SETUP),
                         [](const auto& info) { return setup_name(info.param); });

} // namespace
} // namespace vellumark::e2e
