// validate and preview never change the warehouse: model texts that would close their wrapper
// and run statements of their own are not sent, and on PostgreSQL the checks run in a
// read-only transaction besides. Real dbt on DuckDB and PostgreSQL, with a victim table.
#include <gtest/gtest.h>

#include <unistd.h>

#include "../project/e2e_support.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "warehouse/macro_runner.hpp"
#include "warehouse/task_pool.hpp"

namespace vellumark::warehouse {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;
using project::DBTProject;

// The first record of a one-node answer.
Json only_record(const foundation::CommandOutcome& outcome) {
  EXPECT_TRUE(outcome.success) << foundation::dumps(outcome.stdout_payload) << outcome.stderr_text;
  return outcome.stdout_payload.at(std::size_t{0});
}

Json previewed(DBTProject& proj, const std::string& sql) {
  PreviewRequest request;
  request.compiled_sql_list = CompiledSqlList{sql};
  return only_record(query_preview_parallel(proj, {"model.shop.victim"}, request));
}

Json validated(DBTProject& proj, const std::string& sql) {
  ValidationRequest request;
  request.compiled_sql_list = CompiledSqlList{sql};
  return only_record(get_validation_parallel(proj, {"model.shop.victim"}, request));
}

std::string victim_rows(DBTProject& proj, const std::string& victim) {
  Json record = previewed(proj, "select count(*) as n from " + victim);
  return record.at("preview").is_string() ? record.at("preview").str() : foundation::dumps(record);
}

// Each text, given to validate and to preview, is refused with a record and leaves the victim
// whole.
void breakouts_leave_the_victim_whole(DBTProject& proj, const std::string& victim) {
  project::ToolResult built = proj.run_dbt_command({"run", "-s", "victim"});
  ASSERT_TRUE(built.success) << built.out << built.err;
  ASSERT_EQ(victim_rows(proj, victim), R"([{"n": 5}])");
  const std::string breakouts[] = {
      "analyze) delete from " + victim + " --",
      "select 1) ; delete from " + victim + "; select (1",
      "select 1) as x; delete from " + victim + "; select * from (select 1",
      "select 1 as a;\ndelete from " + victim,
  };
  for (const std::string& text : breakouts) {
    for (const Json& record : {validated(proj, text), previewed(proj, text)}) {
      const Json& errors = record.at("errors");
      EXPECT_EQ(foundation::dumps(errors.empty() ? Json() : errors[0]["type"]), R"("ParseError")")
          << text << "\n"
          << foundation::dumps(record);
    }
    EXPECT_EQ(victim_rows(proj, victim), R"([{"n": 5}])") << text;
  }
  // A plain query still goes through.
  EXPECT_TRUE(validated(proj, "select 1 as a").at("errors").empty());
}

class ReadOnlyChecks : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dbt_.bin().empty());
    shop_.write("models/victim.sql", "{{ config(materialized='table') }}\n"
                                     "select 1 as i union all select 2 union all select 3 "
                                     "union all select 4 union all select 5\n");
  }

  // The example on the PostgreSQL server, in a schema of its own.
  std::string use_postgres() {
    const std::string schema = "vmk_readonly_" + std::to_string(::getpid());
    std::string profiles = shop_.read("profiles.yml");
    profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
    profiles.replace(profiles.find("schema: shop"), 12, "schema: " + schema);
    shop_.write("profiles.yml", profiles);
    return schema;
  }

  project::e2e::DbtOnPath dbt_{"VELLUMARK_DBT17_BIN"};
  project::e2e::ExampleCopy shop_;
};

// The warehouse's "LINE n" counts what dbt sent; the record counts lines of the model.
void errors_name_lines_of_the_model(DBTProject& proj) {
  const std::string sql = "select 1 as a,\n  no_such_column as b";
  for (const Json& record : {validated(proj, sql), previewed(proj, sql)}) {
    ASSERT_EQ(record.at("errors").size(), 1u) << foundation::dumps(record);
    const std::string msg = record["errors"][0]["msg"].str();
    EXPECT_NE(msg.find("LINE 2:"), std::string::npos) << msg;
  }
}

TEST_F(ReadOnlyChecks, DuckDbBreakoutsAreNotSent) {
  DBTProject proj(shop_.path(), DBTDialect::DUCKDB, DBTVersion::v1_7);
  breakouts_leave_the_victim_whole(proj, "main.victim");
  errors_name_lines_of_the_model(proj);
}

TEST_F(ReadOnlyChecks, PostgresBreakoutsAreNotSentAndTheCheckIsReadOnly) {
  const std::string schema = use_postgres();
  DBTProject proj(shop_.path(), DBTDialect::POSTGRES, DBTVersion::v1_7);
  const std::string victim = schema + ".victim";
  breakouts_leave_the_victim_whole(proj, victim);
  errors_name_lines_of_the_model(proj);

  // Past the one-query check, the transaction itself refuses to write.
  MacroRunResult ran = generate_and_execute_macro(
      proj, read_only_query_request(DBTDialect::POSTGRES, "validate", "delete from " + victim,
                                    proj.target_path, "test"));
  EXPECT_FALSE(ran.saved.has_value());
  EXPECT_NE(ran.out.find("read-only transaction"), std::string::npos) << ran.out;
  EXPECT_EQ(victim_rows(proj, victim), R"([{"n": 5}])");
  proj.run_query("drop schema if exists \"" + schema + "\" cascade");
}

} // namespace
} // namespace vellumark::warehouse
