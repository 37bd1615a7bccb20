// The dbt vocabulary tables: profile patch tables, macro templates, DBTArgs.
#include <gtest/gtest.h>

#include "foundation/json_writer.hpp"
#include "project/dbt_args.hpp"
#include "project/profile_helpers.hpp"
#include "project/templates.hpp"

namespace vellumark::project {
namespace {

using foundation::Json;

TEST(ProfilePatchTables, SchemaHelperRowsAndCopies) {
  std::vector<std::string> dialects;
  // Rows come back in table order, which the dialect list below checks; each holds one entry with
  // an empty JSON string as its value and is not added when missing.
  for (const auto& [dialect, patch] : SCHEMA_HELPER.rows()) {
    dialects.push_back(dialect);
    ASSERT_EQ(patch.size(), 1u);
    const auto& [key, entry] = patch[0];
    // The key is "dataset" for bigquery and "schema" for the others; only bigquery also names an
    // alternative key, "schema".
    EXPECT_EQ(key, dialect == "bigquery" ? "dataset" : "schema");
    EXPECT_EQ(entry.value, Json(""));
    EXPECT_FALSE(entry.add_if_missing);
    EXPECT_EQ(entry.alternative_keys.has_value(), dialect == "bigquery");
  }
  EXPECT_EQ(dialects, (std::vector<std::string>{"snowflake", "databricks", "redshift", "postgres",
                                                "duckdb", "bigquery"}));
  EXPECT_EQ(*SCHEMA_HELPER.find("bigquery")->at(0).second.alternative_keys,
            std::vector<std::string>{"schema"});

  // Filling a copy with "ci" leaves SCHEMA_HELPER's own value at "", so a copy does not share its
  // entries.
  ProfilePatchTable copy = SCHEMA_HELPER;
  copy.fill_values(Json("ci"));
  EXPECT_EQ(copy.find(foundation::DBTDialect::DUCKDB)->at(0).second.value, Json("ci"));
  EXPECT_EQ(SCHEMA_HELPER.find(foundation::DBTDialect::DUCKDB)->at(0).second.value, Json(""));

  // The table holds one row, for bigquery; find gives nullptr for a dialect without a row, such as
  // duckdb.
  ASSERT_EQ(MAXIMUM_BYTES_BILLED.size(), 1u);
  const auto& billed = MAXIMUM_BYTES_BILLED.find("bigquery")->at(0);
  EXPECT_EQ(billed.first, "maximum_bytes_billed");
  EXPECT_EQ(billed.second.value, Json(1));
  EXPECT_TRUE(billed.second.add_if_missing);
  EXPECT_EQ(MAXIMUM_BYTES_BILLED.find("duckdb"), nullptr);
}

TEST(MacroTemplates, ExactTexts) {
  EXPECT_EQ(BASIC_MACRO_TEMPLATE, "{% macro <macro_name>() %}\n<macro_contents>\n{% endmacro %}");
  EXPECT_EQ(QUERY_PREVIEW_TEMPLATE,
            "{% macro <macro_name>() %}\n{% set preview %}\n<macro_contents>\n{% endset %}\n"
            "{% set results = run_query(preview) %}\n{{ results.to_json('<save_path>') }}\n"
            "{% endmacro %}");
}

TEST(DBTArgsRecord, NamespaceHoldsItsOwnVars) {
  // The profile is left out and comes out as null; threads, never given, also comes out as null.
  DBTArgs args("/p", "/proj", std::nullopt, std::string("ci"),
               Json::object({{"nested", Json::object({{"k", 1}})}}));
  Json ns = args.to_namespace();
  EXPECT_EQ(foundation::dumps(ns),
            "{\"profiles_dir\": \"/p\", \"project_dir\": \"/proj\", \"profile\": null, "
            "\"target\": \"ci\", \"vars\": {\"nested\": {\"k\": 1}}, \"threads\": null}");
  // Changing k to 2 in the namespace leaves args.vars() at 1, so the namespace holds its own vars.
  ns["vars"]["nested"].set("k", 2);
  EXPECT_EQ(args.vars().at("nested").at("k").as_int(), 1);
}

} // namespace
} // namespace vellumark::project
