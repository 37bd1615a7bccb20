// Writes a synthetic dbt manifest (v11 shape) with realistic node contents, deterministic for a
// given model count. Usage: make_manifest OUT.json [MODELS=5000]
// 5,000 models give about 100 MB: nodes with config, columns, depends_on, raw and compiled SQL
// and descriptions, plus sources, macros, parent_map and child_map.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "foundation/json.hpp"

namespace vf = vellumark::foundation;
using vf::Json;

namespace {

// Vocabulary for all generated text; there are 20 entries, and words() picks one with each rng
// draw.
const char* WORDS[] = {"customer", "order",    "amount",  "status",   "created",
                       "updated",  "region",   "product", "revenue",  "session",
                       "event",    "account",  "payment", "total",    "discount",
                       "channel",  "campaign", "country", "lifetime", "value"};

// Joins n random words with sep, for example words(rng, 2, "_") could give "order_region". It
// returns an empty string for n <= 0. Each word uses one draw, so changing n at any call shifts
// every later value in the file.
std::string words(std::mt19937& rng, int n, const char* sep = " ") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      out += sep;
    }
    out += WORDS[rng() % std::size(WORDS)];
  }
  return out;
}

// Builds n lowercase hex digits from one draw each. It is used for the 64-digit checksums and the
// 32-digit invocation id.
std::string hex(std::mt19937& rng, int n) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out.push_back(DIGITS[rng() % 16]);
  }
  return out;
}

// Pads the number to five digits, so 7 gives "model_00007", and names sort in index order up to
// 99999. Larger indexes only widen the name, and the 32-byte buffer holds any int.
std::string model_name(int i) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "model_%05d", i);
  return buffer;
}

// Builds a CTE query. There is one source_r CTE per relation, and each one reads either a ref
// template (raw) or a quoted three-part relation name (compiled). A final "renamed" CTE then lists
// `columns` expressions.
std::string sql_body(std::mt19937& rng, const std::vector<std::string>& relations, int columns,
                     bool compiled) {
  std::string sql = "with\n";
  for (std::size_t r = 0; r < relations.size(); ++r) {
    sql += "source_" + std::to_string(r) + " as (\n    select * from " +
           (compiled ? "\"analytics\".\"dbt_prod\".\"" + relations[r] + "\""
                     : "{{ ref('" + relations[r] + "') }}") +
           "\n),\n";
  }
  sql += "renamed as (\n    select\n";
  // Every fourth column (c = 0, 4, 8, ...) is wrapped in a cast. Every column except the last ends
  // with a comma.
  for (int c = 0; c < columns; ++c) {
    std::string col = words(rng, 2, "_") + "_" + std::to_string(c);
    sql += "        " + (c % 4 == 0 ? "cast(" + col + " as varchar) as " + col : col) +
           (c + 1 < columns ? ",\n" : "\n");
  }
  // The filter column and the trailing SQL comment use random words too, seven draws in all.
  sql += "    from source_0\n    where " + words(rng, 1) + " is not null -- " + words(rng, 6) +
         "\n)\nselect * from renamed\n";
  return sql;
}

// Builds one model node. It takes rng draws in a fixed order: column count, column names and
// descriptions, checksum, description, created_at, then the raw SQL and the compiled SQL.
// Determinism depends on keeping this order.
Json model_node(std::mt19937& rng, int i, const std::vector<std::string>& parents) {
  const std::string name = model_name(i);
  const std::string id = "model.shop." + name;
  // Gives 40 to 51 columns per model.
  const int column_count = 40 + static_cast<int>(rng() % 12);
  Json columns = Json::object();
  // The index suffix keeps each column key distinct even when the two-word draw repeats, so set
  // never replaces an earlier column.
  for (int c = 0; c < column_count; ++c) {
    std::string col = words(rng, 2, "_") + "_" + std::to_string(c);
    // Every third column (c = 0, 3, 6, ...) is varchar, and the rest are bigint.
    columns.set(col, Json::object({{"name", col},
                                   {"description", "The " + words(rng, 16) + "."},
                                   {"meta", Json::object()},
                                   {"data_type", c % 3 == 0 ? "varchar" : "bigint"},
                                   {"constraints", Json::array()},
                                   {"quote", nullptr},
                                   {"tags", Json::array()}}));
  }
  Json depends_nodes = Json::array();
  Json refs = Json::array();
  // depends_on.nodes and refs list the parents in the same order as parents.
  for (const auto& parent : parents) {
    depends_nodes.push_back("model.shop." + parent);
    refs.push_back(Json::object({{"name", parent}, {"package", nullptr}, {"version", nullptr}}));
  }
  // Models whose index divides by 3, model 0 included, are materialized as tables, and the rest as
  // views.
  Json config = Json::object({{"enabled", true},
                              {"alias", nullptr},
                              {"schema", nullptr},
                              {"database", nullptr},
                              {"tags", Json::array()},
                              {"meta", Json::object()},
                              {"group", nullptr},
                              {"materialized", i % 3 == 0 ? "table" : "view"},
                              {"incremental_strategy", nullptr},
                              {"persist_docs", Json::object()},
                              {"post-hook", Json::array()},
                              {"pre-hook", Json::array()},
                              {"quoting", Json::object()},
                              {"column_types", Json::object()},
                              {"full_refresh", nullptr},
                              {"unique_key", nullptr},
                              {"on_schema_change", "ignore"},
                              {"on_configuration_change", "apply"},
                              {"grants", Json::object()},
                              {"packages", Json::array()},
                              {"docs", Json::object({{"show", true}, {"node_color", nullptr}})},
                              {"contract", Json::object({{"enforced", false}})},
                              {"access", "protected"}});
  // created_at adds rng() % 1000000 / 1000 seconds to a fixed base, so a remainder of 123456 adds
  // 123.456.
  return Json::object(
      {{"database", "analytics"},
       {"schema", "dbt_prod"},
       {"name", name},
       {"resource_type", "model"},
       {"package_name", "shop"},
       {"path", "marts/" + name + ".sql"},
       {"original_file_path", "models/marts/" + name + ".sql"},
       {"unique_id", id},
       {"fqn", Json::array({"shop", "marts", name})},
       {"alias", name},
       {"checksum", Json::object({{"name", "sha256"}, {"checksum", hex(rng, 64)}})},
       {"config", config},
       {"tags", Json::array()},
       {"description", "Model of " + words(rng, 40) + "."},
       {"columns", columns},
       {"meta", Json::object()},
       {"group", nullptr},
       {"docs", Json::object({{"show", true}, {"node_color", nullptr}})},
       {"patch_path", "shop://models/marts/schema.yml"},
       {"build_path", nullptr},
       {"deferred", false},
       {"unrendered_config", Json::object({{"materialized", "table"}})},
       {"created_at", 1702540000.0 + static_cast<double>(rng() % 1000000) / 1000.0},
       {"relation_name", "\"analytics\".\"dbt_prod\".\"" + name + "\""},
       {"raw_code", sql_body(rng, parents, column_count, false)},
       {"language", "sql"},
       {"refs", refs},
       {"sources", Json::array()},
       {"metrics", Json::array()},
       {"depends_on", Json::object({{"macros", Json::array({"macro.dbt.is_incremental"})},
                                    {"nodes", depends_nodes}})},
       {"compiled_path", "target/compiled/shop/models/marts/" + name + ".sql"},
       {"compiled", true},
       {"compiled_code", sql_body(rng, parents, column_count, true)},
       {"extra_ctes_injected", true},
       {"extra_ctes", Json::array()},
       {"contract", Json::object({{"enforced", false}, {"checksum", nullptr}})},
       {"access", "protected"},
       {"constraints", Json::array()},
       {"version", nullptr},
       {"latest_version", nullptr},
       {"deprecation_date", nullptr}});
}

} // namespace

// MODELS goes through atoi, so a non-numeric or negative value makes the loop below run zero
// times. The file then holds no models or sources, but still has the 400 macros and the metadata.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_manifest OUT.json [MODELS=5000]\n";
    return 2;
  }
  const int models = argc > 2 ? std::atoi(argv[2]) : 5000;
  // The fixed seed makes the whole file a function of the model count alone.
  std::mt19937 rng(42);
  Json nodes = Json::object();
  Json parent_map = Json::object();
  Json child_map = Json::object();
  for (int i = 0; i < models; ++i) {
    std::vector<std::string> parents;
    // Parents are drawn only from earlier models, so the graph has no cycles. The i > 0 test keeps
    // model 0 parentless and avoids a modulo by zero. Repeated draws are dropped, giving one to
    // three parents; model 1 always gets exactly model_00000.
    for (int p = 0; p < 3 && i > 0; ++p) {
      std::string parent = model_name(static_cast<int>(rng() % static_cast<unsigned>(i)));
      if (std::find(parents.begin(), parents.end(), parent) == parents.end()) {
        parents.push_back(parent);
      }
    }
    const std::string id = "model.shop." + model_name(i);
    nodes.set(id, model_node(rng, i, parents));
    // Each model's child_map entry exists before any later model is added. Parents always have
    // smaller indexes, so the child_map lookup below always finds an existing array.
    child_map.set(id, Json::array());
    // set returns a reference to the stored array, which is then filled in place.
    Json& mine = parent_map.set(id, Json::array());
    for (const auto& parent : parents) {
      mine.push_back("model.shop." + parent);
      child_map["model.shop." + parent].push_back(id);
    }
  }
  // There is one source per 25 models, so 5000 gives 200 and fewer than 25 gives none. Each source
  // also gets empty parent_map and child_map entries, so both maps cover every node and source id.
  Json sources = Json::object();
  for (int s = 0; s < models / 25; ++s) {
    std::string name = "raw_" + std::to_string(s);
    std::string id = "source.shop.raw." + name;
    sources.set(id, Json::object({{"database", "raw"},
                                  {"schema", "public"},
                                  {"name", name},
                                  {"resource_type", "source"},
                                  {"package_name", "shop"},
                                  {"unique_id", id},
                                  {"source_name", "raw"},
                                  {"description", words(rng, 20)},
                                  {"loader", ""},
                                  {"identifier", name},
                                  {"columns", Json::object()},
                                  {"relation_name", "\"raw\".\"public\".\"" + name + "\""}}));
    parent_map.set(id, Json::array());
    child_map.set(id, Json::array());
  }
  Json macros = Json::object();
  // The macro count is a fixed 400 whatever the model count, and each body has 80 random words.
  for (int m = 0; m < 400; ++m) {
    std::string id = "macro.dbt.macro_" + std::to_string(m);
    macros.set(id, Json::object(
                       {{"name", "macro_" + std::to_string(m)},
                        {"resource_type", "macro"},
                        {"package_name", "dbt"},
                        {"macro_sql", "{% macro m() %}\n  " + words(rng, 80) + "\n{% endmacro %}"},
                        {"depends_on", Json::object({{"macros", Json::array()}})},
                        {"arguments", Json::array()}}));
  }
  // The large maps are moved in because they are not used after this point.
  Json manifest = Json::object(
      {{"metadata",
        Json::object({{"dbt_schema_version", "https://schemas.getdbt.com/dbt/manifest/v11.json"},
                      {"dbt_version", "1.7.4"},
                      {"generated_at", "2026-12-14T06:00:00.000000Z"},
                      {"invocation_id", hex(rng, 32)},
                      {"env", Json::object()},
                      {"adapter_type", "duckdb"}})},
       {"nodes", std::move(nodes)},
       {"sources", std::move(sources)},
       {"macros", std::move(macros)},
       {"docs", Json::object()},
       {"exposures", Json::object()},
       {"metrics", Json::object()},
       {"groups", Json::object()},
       {"selectors", Json::object()},
       {"disabled", Json::object()},
       {"parent_map", std::move(parent_map)},
       {"child_map", std::move(child_map)},
       {"group_map", Json::object()},
       {"semantic_models", Json::object()}});
  vf::save_json_file(argv[1], manifest);
  return 0;
}
