// lineage on the built example: the selected tables by depth, and the column lineage of a mart,
// as one envelope.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

// Node and link lists sorted, so that the comparison does not depend on the order in which a
// dbt version lists its manifest's parent map.
Json normalised(Json envelope) {
  // The envelope is taken by value, so sorting changes only this copy and not the caller's JSON.
  Json& graph = envelope["stdout"]["table_lineage"];
  // Only the table graph is sorted. The column lineage graph is compared as it stands.
  for (const char* list : {"nodes", "links"}) {
    auto& items = graph[list].as_array();
    // Items are ordered by their serialised text. This gives a total order over objects of any
    // shape, such as {"id": ...} nodes and {"source": ..., "target": ...} links alike.
    std::sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
      return foundation::dumps(a) < foundation::dumps(b);
    });
  }
  return envelope;
}

// Joins the top-level keys with single spaces in the object's iteration order. Comparing the
// result to "success stdout stderr" therefore checks the key order as well as the names.
std::string keys_of(const Json& object) {
  std::string out;
  for (const auto& [k, v] : object.as_object())
    out += (out.empty() ? "" : " ") + k;
  return out;
}

// Despite the name, this suite also covers column lineage. It is instantiated with two dbt setups.
class LineageTableOnly : public ::testing::TestWithParam<DbtSetup> {};

TEST_P(LineageTableOnly, SelectsTablesByDepth) {
  TempDir dir;
  // One built copy of the example serves every case in the test, because lineage only reads it.
  fs::path project = copy_example(dir.path(), GetParam(), /*built=*/true);
  // With --table-only, the column graph in the envelope is always this empty graph.
  const std::string EMPTY_GRAPH =
      R"({"directed": true, "multigraph": false, "graph": {}, "nodes": [], "links": []})";
  // Builds the whole expected envelope from three JSON fragments: the selected id-to-path map, the
  // table nodes and the table links. errors is empty and stderr is "".
  auto expected = [&](const std::string& paths, const std::string& nodes,
                      const std::string& links) {
    return foundation::parse_json(
        R"({"success": true, "stdout": {"original_file_paths": )" + paths + R"(, "lineage": )" +
        EMPTY_GRAPH +
        R"(, "table_lineage": {"directed": true, "multigraph": false, "graph": {}, "nodes": )" +
        nodes + R"(, "links": )" + links + R"(}, "errors": []}, "stderr": ""})");
  };
  const std::string customers = R"("model.shop.customers": "models/marts/customers.sql")";
  const std::string ranking =
      R"("model.shop.customer_ranking": "models/marts/customer_ranking.sql")";
  const std::string ranking_link =
      R"({"source": "model.shop.customers", "target": "model.shop.customer_ranking"})";
  // The nodes left when customers has no ancestors but keeps its one child, customer_ranking.
  const std::string no_ancestors_nodes =
      R"([{"id": "model.shop.customer_ranking"}, {"id": "model.shop.customers"}])";
  struct Case {
    std::string name;
    std::vector<std::string> words;
    Json envelope;
  } cases[] = {
      {"default depths: parents and children",
       {"model.shop.customers"},
       expected(
           "{" + customers + R"(, "model.shop.order_totals": "models/marts/order_totals.sql", )" +
               R"("model.shop.stg_customers": "models/staging/stg_customers.sql", )" + ranking +
               "}",
           R"([{"id": "model.shop.customer_ranking"}, {"id": "model.shop.customers"}, )"
           R"({"id": "model.shop.order_totals"}, {"id": "model.shop.stg_customers"}])",
           "[" + ranking_link +
               R"(, {"source": "model.shop.order_totals", "target": "model.shop.customers"}, )"
               R"({"source": "model.shop.stg_customers", "target": "model.shop.customers"}])")},
      {"both depths 0",
       {"model.shop.customers", "--predecessor-depth", "0", "--successor-depth", "0"},
       expected("{" + customers + "}", R"([{"id": "model.shop.customers"}])", "[]")},
      {"predecessor depth 0 means no ancestors",
       {"model.shop.customers", "--predecessor-depth", "0"},
       expected("{" + customers + ", " + ranking + "}", no_ancestors_nodes,
                "[" + ranking_link + "]")},
      {"negative predecessor depth means no ancestors",
       {"model.shop.customers", "--predecessor-depth", "-3", "--filter", "as_is"},
       expected("{" + customers + ", " + ranking + "}", no_ancestors_nodes,
                "[" + ranking_link + "]")},
      {"only unknown ids: nothing selected, no error",
       {"model.shop.nope", "seed.shop.nope"},
       expected("{}", "[]", "[]")},
      {"a source maps to null; unknown ids drop",
       {"model.shop.stg_payments", "model.nope", "--successor-depth", "0"},
       expected(
           R"({"model.shop.stg_payments": "models/staging/stg_payments.sql", "source.shop.shop_app.payments": null})",
           R"([{"id": "model.shop.stg_payments"}, {"id": "source.shop.shop_app.payments"}])",
           R"([{"source": "source.shop.shop_app.payments", "target": "model.shop.stg_payments"}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // --table-only comes first, then the case's ids and depth options, then the project options.
    std::vector<std::string> args = {"lineage", "--table-only"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto options = project_options(project, GetParam());
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = run_vellumark(args, dbt_env(GetParam(), project));
    // ASSERT ends this case at once, because parse_line on failed output would only add noise.
    ASSERT_EQ(r.status, 0) << r.err;
    Json envelope = parse_line(r.out);
    EXPECT_EQ(keys_of(envelope), "success stdout stderr");
    // The payload must carry exactly these four keys in this order, even when the column lineage
    // is empty.
    EXPECT_EQ(keys_of(envelope.at("stdout")), "original_file_paths lineage table_lineage errors");
    // Objects compare without regard to key order (the paths follow the selection order).
    EXPECT_TRUE(normalised(envelope) == normalised(c.envelope))
        << foundation::dumps(normalised(envelope)) << "\n"
        << foundation::dumps(normalised(c.envelope));
  }
}

// Without --table-only, the column lineage of customer_ranking is analysed against its parent
// customers, at the default depths.
TEST_P(LineageTableOnly, ColumnLineageOfAMartByDepthAndFilter) {
  TempDir dir;
  fs::path project = copy_example(dir.path(), GetParam(), /*built=*/true);
  // Prefixes of the parent's and the mart's column ids. Each link is written as "source -> target
  // kind".
  const std::string C = "model.shop.customers.", R = "model.shop.customer_ranking.";
  // The four columns that customers passes unchanged into the mart.
  const std::vector<std::string> as_is = {C + "customer_id -> " + R + "customer_id as_is",
                                          C + "full_name -> " + R + "full_name as_is",
                                          C + "country_code -> " + R + "country_code as_is",
                                          C + "lifetime_value -> " + R + "lifetime_value as_is"};
  // The full link list in the order the program emits it. First comes the customer_id as_is link,
  // then order_count as a filter for six mart columns, then the rest.
  std::vector<std::string> all = {C + "customer_id -> " + R + "customer_id as_is"};
  // order_count reaches each of these six columns only as a filter, one link per column.
  for (const char* column : {"customer_id", "full_name", "country_code", "lifetime_value",
                             "overall_rank", "country_value"})
    all.push_back(C + "order_count -> " + R + column + " filter");
  // The remaining links, in emitted order. The two transform links of lifetime_value lead into
  // overall_rank and country_value.
  for (const std::string& link : {C + "full_name -> " + R + "full_name as_is",
                                  C + "country_code -> " + R + "country_code as_is",
                                  C + "country_code -> " + R + "country_value transform",
                                  C + "lifetime_value -> " + R + "lifetime_value as_is",
                                  C + "lifetime_value -> " + R + "overall_rank transform",
                                  C + "lifetime_value -> " + R + "country_value transform"})
    all.push_back(link);
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::vector<std::string> links;
  } cases[] = {
      {"the mart and its parent", {}, all},
      {"as is and join keys only", {"--filter", "as_is", "--filter", "join_key"}, as_is},
  };
  // The project is built once, so both filter cases read the same artifacts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"lineage", "model.shop.customer_ranking"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto options = project_options(project, GetParam());
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = run_vellumark(args, dbt_env(GetParam(), project));
    ASSERT_EQ(r.status, 0) << r.err;
    Json envelope = parse_line(r.out);
    ASSERT_TRUE(envelope.at("success").as_bool()) << r.out;
    const Json& payload = envelope.at("stdout");
    EXPECT_EQ(keys_of(payload), "original_file_paths lineage table_lineage errors");
    // No part of the analysis may report an error, even where the filters drop links.
    EXPECT_EQ(payload.at("errors"), Json::array());
    // The comparison is between vectors, so the order of the links matters as well as their set.
    EXPECT_EQ(lineage_links(payload.at("lineage")), c.links);
    // Catalog columns that no edge reaches are nodes too.
    std::vector<std::string> nodes;
    for (const Json& node : payload.at("lineage").at("nodes").as_array())
      nodes.push_back(node.at("id").str());
    // signed_up_on has no link in either case, yet it must still appear as a node.
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), C + "signed_up_on"), nodes.end());
  }

  // One level further up: the mart's parent is analysed too, through its CTE and join.
  std::vector<std::string> args = {"lineage", "model.shop.customer_ranking", "--predecessor-depth",
                                   "2"};
  auto options = project_options(project, GetParam());
  args.insert(args.end(), options.begin(), options.end());
  RunResult r = run_vellumark(args, dbt_env(GetParam(), project));
  ASSERT_EQ(r.status, 0) << r.err;
  // Only membership is checked here, because the added links make the exact list longer.
  auto links = lineage_links(parse_line(r.out).at("stdout").at("lineage"));
  // all.back() is lifetime_value -> country_value transform: the mart's own links must survive the
  // deeper analysis.
  for (const std::string& link :
       {std::string("model.shop.stg_customers.full_name -> ") + C + "full_name as_is",
        std::string("model.shop.order_totals.paid_amount -> ") + C + "lifetime_value transform",
        all.back()})
    EXPECT_NE(std::find(links.begin(), links.end(), link), links.end()) << link;
}

INSTANTIATE_TEST_SUITE_P(Dbt, LineageTableOnly, ::testing::Values(DBT17_SETUP, DBT14_SETUP),
                         [](const auto& info) { return setup_name(info.param); });

} // namespace
} // namespace vellumark::e2e
