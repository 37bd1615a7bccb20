// The lineage command on models whose relations real projects name awkwardly: a source
// declared over a model's table, relations glued to the words around them, a column the
// catalog does not list, and a model whose SQL cannot be had without dbt.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../cli/cli_support.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

const DbtSetup DBT17{"1.7", "VELLUMARK_DBT17_BIN"};

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::vector<std::string> links_of(const Json& graph) {
  std::vector<std::string> out = lineage_links(graph);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> errors_of(const Json& payload) {
  std::vector<std::string> out;
  for (const Json& error : payload.at("errors").as_array())
    out.push_back(error.at("node_id").str() + " " + error.at("type").str() + " " +
                  error.at("msg").str());
  return out;
}

class LineageNames : public ::testing::Test {
protected:
  void SetUp() override {
    project_ = copy_example(dir_.path(), DBT17, /*built=*/true);
    env_ = dbt_env(DBT17, project_);
    // A source over the table of the customers model, read by one model.
    write(project_ / "models" / "legacy" / "_legacy.yml",
          "version: 2\nsources:\n  - name: legacy\n    schema: \"{{ target.schema }}\"\n"
          "    tables:\n      - name: customers\n");
    write(project_ / "models" / "legacy" / "legacy_reader.sql",
          "select l.customer_id from {{ source('legacy', 'customers') }} as l\n");
    // Quoted relations touching the keyword before them and the alias after them.
    write(project_ / "models" / "legacy" / "glued_reader.sql",
          "select c.customer_id, s.full_name from{{ ref('customers') }}as c\n"
          "left join{{ ref('stg_customers') }}s on s.customer_id = c.customer_id\n");
    write(project_ / "models" / "legacy" / "missing_column.sql",
          "select c.customer_id, c.no_such_column from {{ ref('customers') }} as c\n");
    std::vector<std::string> args = {"parse"};
    auto options = project_options(project_, DBT17);
    args.insert(args.end(), options.begin(), options.end());
    RunResult parsed = run_vellumark(args, env_);
    ASSERT_EQ(parsed.status, 0) << parsed.out << parsed.err;
  }

  Json lineage(std::vector<std::string> words,
               const std::map<std::string, std::optional<std::string>>& extra_env = {}) {
    std::vector<std::string> args = {"lineage"};
    args.insert(args.end(), words.begin(), words.end());
    auto options = project_options(project_, DBT17);
    args.insert(args.end(), options.begin(), options.end());
    auto env = env_;
    for (const auto& [name, value] : extra_env)
      env[name] = value;
    RunResult r = run_vellumark(args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    Json envelope = parse_line(r.out);
    EXPECT_TRUE(envelope.at("success").as_bool()) << r.out;
    return envelope.at("stdout");
  }

  TempDir dir_;
  fs::path project_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(LineageNames, EachNodeKeepsItsOwnNameAndRecords) {
  const Json payload =
      lineage({"model.shop.legacy_reader", "model.shop.glued_reader", "model.shop.missing_column",
               "model.shop.customers", "--successor-depth", "0"});
  const std::string C = "model.shop.customers.";
  const std::vector<std::string> links = links_of(payload.at("lineage"));
  for (const std::string& link :
       {std::string("source.shop.legacy.customers.customer_id -> "
                    "model.shop.legacy_reader.customer_id as_is"),
        C + "customer_id -> model.shop.glued_reader.customer_id as_is,join_key",
        std::string("model.shop.stg_customers.full_name -> model.shop.glued_reader.full_name "
                    "as_is"),
        C + "customer_id -> model.shop.missing_column.customer_id as_is",
        std::string("model.shop.stg_customers.full_name -> ") + C + "full_name as_is"})
    EXPECT_NE(std::find(links.begin(), links.end(), link), links.end()) << link;
  // Nothing of the customers model is filed under the source, nor the other way round.
  for (const std::string& link : links) {
    if (link.find("source.shop.legacy.customers.") != std::string::npos) {
      EXPECT_NE(link.find("model.shop.legacy_reader."), std::string::npos) << link;
    }
  }
  EXPECT_EQ(errors_of(payload),
            (std::vector<std::string>{"model.shop.missing_column OptimizeError Column "
                                      "'c.no_such_column' could not be resolved in main clause. "
                                      "Please qualify this column."}));
}

// A join key reached through the select list stays in a filtered answer; the filter keeps
// only its own kinds.
TEST_F(LineageNames, FilterKeepsWhatTheWholeAnswerShows) {
  const Json payload = lineage({"model.shop.glued_reader", "--filter", "join_key"});
  EXPECT_EQ(links_of(payload.at("lineage")),
            (std::vector<std::string>{
                "model.shop.customers.customer_id -> model.shop.glued_reader.customer_id join_key",
                "model.shop.customers.customer_id -> model.shop.glued_reader.full_name join_key",
                "model.shop.stg_customers.customer_id -> model.shop.glued_reader.customer_id "
                "join_key",
                "model.shop.stg_customers.customer_id -> model.shop.glued_reader.full_name "
                "join_key"}));
}

// Without dbt a model whose compiled file is missing cannot be compiled: it gets its record and
// the other models are answered.
TEST_F(LineageNames, AModelWithoutSqlDoesNotStopTheOthers) {
  fs::remove(project_ / "target" / "compiled" / "shop" / "models" / "marts" /
             "customer_ranking.sql");
  const Json payload =
      lineage({"model.shop.customer_ranking", "model.shop.customers", "--successor-depth", "0"},
              {{"VELLUMARK_PYTHON", (dir_.path() / "no-python").string()}});
  const auto errors = errors_of(payload);
  ASSERT_EQ(errors.size(), 1u) << foundation::dumps(payload.at("errors"));
  EXPECT_EQ(errors[0].rfind("model.shop.customer_ranking FileNotFoundError Compiled SQL not "
                            "found for customer_ranking",
                            0),
            0u)
      << errors[0];
  const std::vector<std::string> links = links_of(payload.at("lineage"));
  EXPECT_NE(std::find(links.begin(), links.end(),
                      "model.shop.stg_customers.full_name -> model.shop.customers.full_name as_is"),
            links.end());
}

} // namespace
} // namespace vellumark::e2e
