// validate, preview and describe on the built example (DuckDB, one model after the other;
// PostgreSQL in the pool): per-model records, SQL that looks like Jinja sent as it is, names
// that cannot change the SQL, and nothing left behind in the project.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_support.hpp"
#include "foundation/json_file.hpp"
#include "foundation/json_reader.hpp"
#include "foundation/json_writer.hpp"
#include "foundation/process.hpp"

namespace vellumark::e2e {
namespace {

using foundation::Json;

// The one dbt setup every test in this file uses; the helpers read its dbt executable from the
// directory dbt_bin(DBT17) returns.
const DbtSetup DBT17{"1.7", "VELLUMARK_DBT17_BIN"};

// Creates missing parent directories first, so writes such as
// target/compiled/shop/models/marts/customers.sql succeed on a fresh tree; the stream truncates
// any existing file.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Binary mode keeps every byte, so comparing two reads catches any rewrite of a file, line endings
// included.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Files the warehouse operations made and must have removed.
std::vector<std::string> leftovers(const fs::path& project) {
  // Collects names from the project's macros and target directories only; directory_iterator
  // throws if either directory is missing.
  std::vector<std::string> found;
  // Subdirectories are not searched, so only files directly inside these two directories count.
  for (const auto& dir : {project / "macros", project / "target"}) {
    // A name counts if it contains "vellumark" or starts with "preview_" or "test_", the shapes of
    // the files warehouse operations create.
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name.find("vellumark") != std::string::npos || name.starts_with("preview_") ||
          name.starts_with("test_"))
        found.push_back(name);
    }
  }
  // An empty result means nothing was left behind; the tests compare it to an empty vector so any
  // leftover names appear in the failure message.
  return found;
}

// Each test gets its own built copy of the example inside a temporary directory, so catalog edits
// and profile rewrites never reach other tests.
class Warehouse : public ::testing::Test {
protected:
  // Runs before every test: copies the built example, then adds two models every test can request.
  void SetUp() override {
    // dir_ is declared before project_, so it is already constructed when its path is used here.
    project_ = copy_example(dir_.path(), DBT17, /*built=*/true);
    // The compiled text holds Jinja and runner placeholders as plain string literals.
    write(project_ / "models" / "jinja_text.sql",
          "{% raw %}select '{{ x }}' as a, '{% if y %}' as b, '{# z #}' as c, "
          "'<macro_name>' as d, '<save_path>' as e{% endraw %}\n");
    // Compiles, but the table does not exist, so any warehouse step on this model fails with a
    // per-node error.
    write(project_ / "models" / "broken.sql", "select * from no_such_table_anywhere\n");
  }

  // Runs one vellumark command against the project and returns its parsed one-line JSON answer.
  Json run(const std::string& command, std::vector<std::string> words,
           const std::string& dialect = "duckdb",
           const std::map<std::string, std::optional<std::string>>& extra_env = {}) {
    // The command comes first, then the caller's words, then the project options.
    std::vector<std::string> args = {command};
    args.insert(args.end(), words.begin(), words.end());
    // Replaces the value after --dialect; the other options stay as project_options gives them.
    auto options = project_options(project_, DBT17);
    // The bound i + 1 < size keeps options[i + 1] in range and cannot wrap on an empty list, where
    // 0 + 1 < 0 is false.
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
      if (options[i] == "--dialect")
        options[i + 1] = dialect;
    }
    // Project options follow the command's words, so ids and flags come before them.
    args.insert(args.end(), options.begin(), options.end());
    // Starts from the same environment dbt itself gets for this project.
    auto env = dbt_env(DBT17, project_);
    // Map insert keeps entries already present, so extra_env only adds names dbt_env did not set;
    // the missing-dbt test uses assignment where it must override.
    env.insert(extra_env.begin(), extra_env.end());
    // The process exit status and the JSON answer's success are separate: a failed operation can
    // still exit 0 with success false.
    RunResult result = run_vellumark(args, env);
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function; the output is
    // parsed even after a nonzero exit.
    EXPECT_EQ(result.status, 0) << result.err;
    // Parses the command's stdout as one JSON envelope with success, stdout and stderr.
    return parse_line(result.out);
  }

  // The project on the PostgreSQL server, in a schema of its own.
  void use_postgres(const std::string& schema) {
    // Reads the whole profiles file as text to edit it in place.
    std::ifstream in(project_ / "profiles.yml");
    std::string profiles{std::istreambuf_iterator<char>(in), {}};
    // 14 is the length of "target: duckdb" and 12 that of "schema: shop"; if either text is
    // absent, find gives npos and replace throws std::out_of_range.
    profiles.replace(profiles.find("target: duckdb"), 14, "target: postgres");
    profiles.replace(profiles.find("schema: shop"), 12, "schema: " + schema);
    // Written back whole, so the next command reads the PostgreSQL target and the per-test schema.
    write(project_ / "profiles.yml", profiles);
  }

  // Runs the real dbt executable in the project, for building relations the tests then describe.
  void dbt(std::vector<std::string> words) {
    foundation::ProcessOptions options;
    // dbt_bin gives a directory; the executable is named dbt inside it.
    options.argv = {dbt_bin(DBT17) + "/dbt"};
    options.argv.insert(options.argv.end(), words.begin(), words.end());
    // dbt runs from the project root so it finds dbt_project.yml and the relative paths in
    // profiles.yml.
    options.cwd = project_;
    options.env = dbt_env(DBT17, project_);
    // Three minutes bounds a hung dbt run so the test fails instead of blocking.
    options.timeout = std::chrono::minutes(3);
    auto result = foundation::run_process(options);
    // A fatal failure here returns only from this helper, and dbt's output is shown.
    ASSERT_TRUE(result.ok()) << result.stdout_text << result.stderr_text;
  }

  // Owns the temporary tree that holds the project and any deferral state.
  TempDir dir_;
  fs::path project_;
};

// (first error's type, its message, the columns) per node of a describe answer.
Json described(const Json& envelope) {
  // One array per record, in the order the answer lists them.
  Json out = Json::array();
  for (const Json& record : envelope.at("stdout").as_array()) {
    // The errors array may be empty; only its first entry is read.
    const Json& errors = record.at("errors");
    // With no errors, the type becomes "" and the message null, so a healthy node reads as ["",
    // null, columns].
    out.push_back(
        Json::array({errors.empty() ? Json("") : errors[0]["type"],
                     errors.empty() ? Json() : errors[0]["msg"], record.at("column_dict")}));
  }
  return out;
}

// (type of the first error or "", the rest of the record) per node.
Json summary(const Json& envelope, const char* field) {
  // Same walk as described, but pairs the first error type with any one named field such as cost
  // or preview.
  Json out = Json::array();
  for (const Json& record : envelope.at("stdout").as_array()) {
    const Json& errors = record.at("errors");
    // A record without the named field makes at() throw, so the shape of each record is checked
    // too.
    out.push_back(Json::array({errors.empty() ? Json("") : errors[0]["type"], record.at(field)}));
  }
  return out;
}

TEST_F(Warehouse, ValidateAndPreviewAnswerPerModel) {
  const std::vector<std::string> ids = {"model.shop.stg_orders", "model.shop.jinja_text",
                                        "model.shop.broken"};
  // --recompile makes the runner compile again, so the two models added in SetUp are in the
  // manifest.
  Json validated = run("validate", {ids[0], ids[1], ids[2], "--recompile"});
  EXPECT_TRUE(validated.at("success").as_bool());
  // DuckDB reports no cost, so each cost is null; only the broken model carries an error.
  EXPECT_EQ(summary(validated, "cost"),
            foundation::parse_json(R"([["", null], ["", null], ["DatabaseError", null]])"));
  // The third record is the broken model, and its error names the missing table.
  EXPECT_NE(validated["stdout"][2]["errors"][0]["msg"].str().find("no_such_table_anywhere"),
            std::string::npos);

  // Three ids: a model with literal Jinja text, one whose table is missing, and one the manifest
  // lacks; each gets its own record and success stays true.
  Json previewed = run("preview", {ids[1], ids[2], "model.shop.no_such_model", "--limit", "1"});
  EXPECT_TRUE(previewed.at("success").as_bool());
  // The runner fills its placeholders also where they stand in the query.
  ASSERT_EQ(summary(previewed, "preview")[0][0], Json(""));
  // The preview field is a JSON string holding an array of row objects; parsing it and taking the
  // first row gives columns a to e.
  Json row = foundation::parse_json(previewed["stdout"][0]["preview"].str())[0];
  // The Jinja-looking literals come back exactly as written, so the text was not rendered again.
  EXPECT_EQ(row["a"], Json("{{ x }}"));
  EXPECT_EQ(row["b"], Json("{% if y %}"));
  EXPECT_EQ(row["c"], Json("{# z #}"));
  // The placeholder <macro_name> was filled with the runner's macro name, which starts with
  // preview_.
  EXPECT_TRUE(row["d"].str().starts_with("preview_")) << row["d"].str();
  // <save_path> becomes a path in the project's target directory beginning with preview_.
  EXPECT_TRUE(row["e"].str().starts_with((project_ / "target" / "preview_").string()))
      << row["e"].str();
  // A warehouse failure gives a DatabaseError and a null preview rather than failing the whole
  // command.
  EXPECT_EQ(summary(previewed, "preview")[1], Json::array({"DatabaseError", nullptr}));
  // A model absent from the manifest is reported with its own message and type.
  EXPECT_EQ(previewed["stdout"][2]["errors"][0]["msg"],
            Json("Could not get compiled sql for model"));
  EXPECT_EQ(previewed["stdout"][2]["errors"][0]["type"], Json("FileNotFoundError"));

  // With --limit 2 the preview string parses to exactly two rows.
  Json limited = run("preview", {"model.shop.stg_orders", "--limit", "2"});
  EXPECT_EQ(foundation::parse_json(limited["stdout"][0]["preview"].as_string()).size(), 2u);
  // Every preview_ and vellumark file created on the way has been removed.
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

// Several nodes on PostgreSQL run in worker processes; the answers keep the order of the ids.
TEST_F(Warehouse, PoolOnPostgresKeepsOrderAndPerModelRecords) {
  // A schema of its own keeps this test's relations apart from the other PostgreSQL tests.
  use_postgres("wh_pool");
  write(project_ / "models" / "plain.sql", "select 1 as x\n");
  // Duplicates and repeated failures are kept: five ids give five records, one per position.
  const std::vector<std::string> ids = {"model.shop.broken", "model.shop.plain",
                                        "model.shop.jinja_text", "model.shop.plain",
                                        "model.shop.broken"};
  // --recompile brings plain.sql and the SetUp models into the manifest before validating.
  Json validated =
      run("validate", {ids[0], ids[1], ids[2], ids[3], ids[4], "--recompile"}, "postgres");
  EXPECT_TRUE(validated.at("success").as_bool());
  // Errors sit at the first and fifth positions, matching where broken appears in the ids.
  EXPECT_EQ(summary(validated, "cost"),
            foundation::parse_json(R"([["DatabaseError", null], ["", null], ["", null], )"
                                   R"(["", null], ["DatabaseError", null]])"));
  // The order of the ids differs from the validate call, so the records must follow the request.
  Json previewed = run("preview", {ids[2], ids[1], "model.shop.no_such_model"}, "postgres");
  Json got = summary(previewed, "preview");
  // ASSERT so the indexing below cannot go past the end.
  ASSERT_EQ(got.size(), 3u);
  // got[0][1] is the preview string of jinja_text; its first row is read.
  Json row = foundation::parse_json(got[0][1].str())[0];
  EXPECT_EQ(row["a"], Json("{{ x }}"));
  EXPECT_TRUE(row["d"].str().starts_with("preview_")) << row["d"].str();
  // plain's single row, as the JSON string the runner returns.
  EXPECT_EQ(got[1], foundation::parse_json(R"(["", "[{\"x\": 1}]"])"));
  EXPECT_EQ(got[2], foundation::parse_json(R"(["FileNotFoundError", null])"));
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

// Warehouses that cannot run here answer through a stand-in for their dbt adapter: plans with
// bytes, planning errors in rows, dry runs, and errors as those adapters report them.
TEST_F(Warehouse, OtherWarehousesThroughTheirAdapters) {
  // One warehouse per case, with its whole expected answer as JSON text.
  struct Case {
    std::string dialect;
    const char* expected; // [[type, msg, bytes, cost] per node]
  };
  const Case cases[] = {
      {"snowflake", R"([["", null, 2000000000000, 10.0], ["DatabaseError", )"
                    R"("SQL compilation error: Object 'RAW_ORDERS' does not exist", null, null]])"},
      {"databricks", R"([["", null, null, null], )"
                     R"(["DatabaseError", "[TABLE_OR_VIEW_NOT_FOUND] raw_orders", null, null]])"},
      {"bigquery", R"([["", null, 1000000000, 0.005], )"
                   R"(["DatabaseError", "Not found: Table p:shop.raw_orders", null, null]])"},
      {"redshift", R"([["", null, null, null], ["", null, null, null]])"},
  };
  // SQL every one of these dialects reads: DuckDB's quoted names are strings to some of them.
  const fs::path compiled = project_ / "target" / "compiled" / "shop" / "models";
  // These compiled files replace what dbt wrote; with --no-recompile the runner sends them as they
  // are.
  write(compiled / "marts" / "customers.sql", "select 1 as x\n");
  write(compiled / "staging" / "stg_orders.sql", "select id from raw_orders\n");
  // The model's SQL as the preview query carries it: each line indented by four blanks.
  std::string indented;
  {
    // For the text "select 1 as x\n" this builds "    select 1 as x"; later lines join with a
    // newline and four blanks.
    std::istringstream lines(read_text(compiled / "marts" / "customers.sql"));
    for (std::string line; std::getline(lines, line);)
      indented += (indented.empty() ? "    " : "\n    ") + line;
  }
  for (const auto& c : cases) {
    // One log per dialect, so each case reads only its own events.
    const fs::path log = dir_.path() / ("standin-" + c.dialect + ".log");
    const std::map<std::string, std::optional<std::string>> env = {
        {"VELLUMARK_BRIDGE_STANDIN",
         std::string(VELLUMARK_FIXTURES_DIR) + "/warehouse/standin_adapter.py"},
        {"VELLUMARK_STANDIN_WAREHOUSE", c.dialect},
        {"VELLUMARK_STANDIN_FAIL_ON", "raw_orders"},
        {"VELLUMARK_STANDIN_LOG", log.string()}};
    Json validated =
        run("validate", {"model.shop.customers", "model.shop.stg_orders", "--no-recompile"},
            c.dialect, env);
    // Like described, but keeps bytes_processed and cost, which may be null.
    Json got = Json::array();
    for (const Json& record : validated.at("stdout").as_array()) {
      const Json& errors = record.at("errors");
      got.push_back(Json::array({errors.empty() ? Json("") : errors[0]["type"],
                                 errors.empty() ? Json() : errors[0]["msg"],
                                 record["bytes_processed"], record["cost"]}));
    }
    // The dialect is printed with a mismatch to tell the cases apart.
    EXPECT_EQ(got, foundation::parse_json(c.expected)) << c.dialect;
    // The stand-in answers the model's three rows, cut to the query's own limit.
    Json previewed =
        run("preview", {"model.shop.customers", "--no-recompile", "--limit", "2"}, c.dialect, env);
    // Compares the exact JSON text of the preview, key spacing included.
    EXPECT_EQ(previewed["stdout"][0]["preview"], Json(R"([{"x": 1}, {"x": 2}])")) << c.dialect;
    Json sent;
    std::istringstream events(read_text(log));
    // The last preview event in the log wins; if none is found, sent stays empty and both checks
    // below fail.
    for (std::string line; std::getline(events, line);)
      if (Json event = foundation::parse_json(line); event.at("event") == Json("preview"))
        sent = event;
    EXPECT_EQ(sent["sql"], Json(indented)) << c.dialect;
    EXPECT_EQ(sent["limit"], Json("2")) << c.dialect;
  }
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

TEST_F(Warehouse, DescribeOnDuckDbAndUpdateTheCatalog) {
  // All catalog edits and checks in this test go through this one file.
  const fs::path catalog_path = project_ / "target" / "catalog.json";
  // Loaded once: it is the baseline for the lacking copy and, after the stale-columns edit, the
  // reference for metadata.
  Json catalog = foundation::load_json_file(catalog_path);
  // A node the catalog lacks cannot get an entry dbt would read: the update fails, naming it,
  // and writes nothing, not even the other node's columns.
  Json lacking = catalog;
  // Only the copy loses stg_orders; catalog keeps it.
  lacking["nodes"].erase("model.shop.stg_orders");
  foundation::save_json_file(catalog_path, lacking);
  // Byte-exact snapshot, so any rewrite, even of the same content, fails the check.
  const std::string before = read_text(catalog_path);
  // --update asks the command to write the found columns into the catalog.
  Json refused = run("describe", {"model.shop.customers", "model.shop.stg_orders", "--update"});
  EXPECT_FALSE(refused.at("success").as_bool());
  EXPECT_NE(refused.at("stderr").str().find("model.shop.stg_orders"), std::string::npos)
      << foundation::dumps(refused);
  // The file is unchanged, so nothing was written for customers either.
  EXPECT_EQ(read_text(catalog_path), before);

  // Stale columns for one node are replaced.
  catalog["nodes"]["model.shop.customers"].set("columns", Json::object({{"gone", Json()}}));
  // Restores the full catalog with customers' columns reduced to one stale entry named gone.
  foundation::save_json_file(catalog_path, catalog);

  // A healthy node, a built-but-missing table, an unknown id and the node with stale columns.
  const std::vector<std::string> ids = {"model.shop.stg_orders", "model.shop.broken",
                                        "model.shop.no_such_model", "model.shop.customers"};
  Json answer = run("describe", {ids[0], ids[1], ids[2], ids[3], "--update"});
  // One broken or unknown node does not fail the command; errors stay in its record.
  ASSERT_TRUE(answer.at("success").as_bool());
  Json got = described(answer);
  // The first column of stg_orders in the answer has only name and type.
  EXPECT_EQ(got[0][2][0], foundation::parse_json(R"({"name": "order_id", "type": "INTEGER"})"));
  // In the manifest after a parse, not in DuckDB, which says so as a "Runtime Error": dbt's
  // whole output is the message.
  EXPECT_EQ(got[1][0], Json("FileNotFoundError"));
  // Only a substring is checked, because the whole dbt output is the message.
  EXPECT_NE(got[1][1].str().find("Table with name broken does not exist"), std::string::npos)
      << got[1][1].str();
  EXPECT_EQ(got[2], foundation::parse_json(R"(["FileNotFoundError", "Can't find relation )"
                                           R"(model.shop.no_such_model in manifest after )"
                                           R"(compiling.", null])"));

  Json saved = foundation::load_json_file(catalog_path);
  const Json& orders = saved["nodes"]["model.shop.stg_orders"];
  // The node's metadata survives the update unchanged.
  EXPECT_EQ(orders["metadata"], catalog["nodes"]["model.shop.stg_orders"]["metadata"]);
  // In the catalog a column also carries its index and a null comment.
  EXPECT_EQ(orders["columns"]["order_id"],
            foundation::parse_json(
                R"({"type": "INTEGER", "index": 0, "name": "order_id", "comment": null})"));
  // The saved column count equals the answer's, so the stale entry did not stay beside the new
  // ones.
  EXPECT_EQ(saved["nodes"]["model.shop.customers"]["columns"].size(), got[3][2].size());
  EXPECT_EQ(saved["nodes"]["model.shop.customers"]["columns"].find("gone"), nullptr);
  // A node with an error gets no catalog entry.
  EXPECT_EQ(saved["nodes"].find("model.shop.broken"), nullptr);
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

// A model built only in the deferral state (schema "prod", where its column is named after the
// target) is described there: dbt defers a requested node only when it compiles another one.
TEST_F(Warehouse, DescribeWithDeferralReadsTheDeferralStatesRelation) {
  // Adds a second DuckDB output named prod, in the same database file but schema prod.
  std::ifstream in(project_ / "profiles.yml");
  std::string profiles{std::istreambuf_iterator<char>(in), {}};
  const std::string dev = "    duckdb:\n      type: duckdb\n      path: target/shop.duckdb\n";
  // ASSERT first, because inserting at find's npos would throw.
  ASSERT_NE(profiles.find(dev), std::string::npos);
  // Inserted just before the duckdb output so it sits in the same outputs block.
  profiles.insert(profiles.find(dev),
                  "    prod:\n      type: duckdb\n      path: target/shop.duckdb\n"
                  "      schema: prod\n      threads: 1\n");
  write(project_ / "profiles.yml", profiles);
  // The column name comes from the target: prod_col when built with --target prod, duckdb_col
  // under the duckdb output.
  write(project_ / "models" / "only_in_prod.sql", "select 1 as {{ target.name }}_col\n");
  // The state directory sits outside the project, like another environment's target path.
  const fs::path state = dir_.path() / "state";
  // Only only_in_prod is built in prod, so the development schema lacks it.
  dbt({"run", "--target", "prod", "--target-path", state.string(), "-s", "only_in_prod"});
  // Writes the prod manifest into the state directory for --deferral-target-dir to read.
  dbt({"compile", "--target", "prod", "--target-path", state.string()});

  // customers is requested too, so one node is left to compile and dbt defers only_in_prod.
  Json deferred = run("describe", {"model.shop.only_in_prod", "model.shop.customers",
                                   "--deferral-target-dir", state.string(), "--no-update"});
  ASSERT_TRUE(deferred.at("success").as_bool()) << foundation::dumps(deferred);
  Json got = described(deferred);
  // prod_col shows the columns came from the prod relation.
  EXPECT_EQ(got[0],
            foundation::parse_json(R"(["", null, [{"name": "prod_col", "type": "INTEGER"}]])"));
  // Built in development, so dbt keeps its development relation.
  EXPECT_EQ(got[1][0], Json(""));

  // Every node requested leaves none to compile.
  Json manifest = foundation::load_json_file(project_ / "target" / "manifest.json");
  // Collects every node id from the project's manifest.
  std::vector<std::string> all;
  for (const auto& [node_id, record] : manifest.at("nodes").as_object())
    all.push_back(node_id);
  // Adds only the deferral flag, so describe gets every node at once.
  all.insert(all.end(), {"--deferral-target-dir", state.string()});
  Json refused = run("describe", all);
  // The whole envelope must match: stdout is an empty string, and no records are returned.
  EXPECT_EQ(refused, foundation::parse_json(R"({"success": false, "stdout": "", )"
                                            R"("stderr": "All nodes selected, use dbt docs )"
                                            R"(generate instead"})"));
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

// Names reach the column query as quoted literals: a quote in a table name cannot change it.
TEST_F(Warehouse, DescribePoolOnPostgresWithAQuoteInATableName) {
  use_postgres("wh_describe");
  // The cast makes y text, so the answer shows two column types.
  write(project_ / "models" / "plain.sql", "select 1 as x, 'a'::text as y\n");
  // The alias contains a single quote, so the relation name has one.
  write(project_ / "models" / "quoted.sql", "{{ config(alias=\"it's\") }}\nselect 2 as z\n");
  // broken is not built, so the warehouse has no relation for it.
  dbt({"run", "-s", "plain", "quoted"});
  // Not in the catalog, so not written there.
  Json answer =
      run("describe", {"model.shop.quoted", "model.shop.plain", "model.shop.broken", "--no-update"},
          "postgres");
  ASSERT_TRUE(answer.at("success").as_bool()) << foundation::dumps(answer);
  Json got = described(answer);
  // z is found under the quoted name, and no SQL error arises from the quote.
  EXPECT_EQ(got[0], foundation::parse_json(R"(["", null, [{"name": "z", "type": "integer"}]])"));
  EXPECT_EQ(got[1], foundation::parse_json(R"(["", null, [{"name": "x", "type": "integer"}, )"
                                           R"({"name": "y", "type": "text"}]])"));
  // A missing relation on PostgreSQL is reported as having no columns, as a DatabaseError.
  EXPECT_EQ(got[2], foundation::parse_json(R"(["DatabaseError", "No columns found for )"
                                           R"(model.shop.broken in database.", null])"));
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

TEST_F(Warehouse, DescribeOtherWarehousesThroughTheirAdapters) {
  // The same failed record expected from three of the four warehouses.
  const char* failed = R"(["DatabaseError", "relation raw_orders does not exist", null])";
  struct Case {
    std::string dialect;
    std::string expected; // [[type, msg, columns] per node]
  };
  // The j delimiter is needed because the text contains )" after NUMBER(38,0, which would end a
  // plain R"( literal.
  const std::string listed = R"j(["", null, [{"name": "ORDER_ID", "type": "NUMBER(38,0)"}, )j"
                             R"j({"name": "Amount", "type": "FLOAT"}]])j";
  const Case cases[] = {
      {"snowflake", "[" + listed + ", " + failed + "]"},
      {"databricks", "[" + listed + ", " + failed + "]"},
      {"redshift", "[" + listed + ", " + failed + "]"},
      {"bigquery", R"([["", null, [{"name": "order_id", "type": "INTEGER"}, )"
                   R"({"name": "items", "type": "RECORD"}]], )"
                   R"(["FileNotFoundError", "Not found: Table p:shop.raw_orders", null]])"},
  };
  for (const auto& c : cases) {
    const std::map<std::string, std::optional<std::string>> env = {
        {"VELLUMARK_BRIDGE_STANDIN",
         std::string(VELLUMARK_FIXTURES_DIR) + "/warehouse/standin_adapter.py"},
        {"VELLUMARK_STANDIN_WAREHOUSE", c.dialect},
        {"VELLUMARK_STANDIN_FAIL_ON", "raw_orders"}};
    // The seed's name matches VELLUMARK_STANDIN_FAIL_ON, so its describe fails while customers
    // succeeds.
    Json answer = run("describe", {"model.shop.customers", "seed.shop.raw_orders"}, c.dialect, env);
    EXPECT_EQ(described(answer), foundation::parse_json(c.expected)) << c.dialect;
  }
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

// A dbt that cannot run the task is the whole operation's failure, not a record of each node,
// in this process (DuckDB) and from pool workers (PostgreSQL); the message says what --version
// asked for, what was found and where.
TEST_F(Warehouse, AMissingOrWrongDbtFailsTheWholeOperation) {
  // The dbt directory appears inside one expected message.
  const std::string dbt17 = dbt_bin(DBT17);
  struct Case {
    std::string name;
    std::string dialect;
    std::string version;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"no dbt in the interpreter",
       "duckdb",
       "1.7",
       {{"VELLUMARK_PYTHON", "/usr/bin/python3"}},
       {"dbt 1.5 runner not installed: --version 1.7 asks for dbt 1.7",
        "/usr/bin/python3 (set by VELLUMARK_PYTHON) has no dbt"}},
      {"no dbt in the workers' interpreter",
       "postgres",
       "1.7",
       {{"VELLUMARK_PYTHON", "/usr/bin/python3"}},
       {"dbt 1.5 runner not installed", "/usr/bin/python3 (set by VELLUMARK_PYTHON) has no dbt"}},
      {"dbt 1.7 asked to run as dbt 1.4",
       "duckdb",
       "1.4",
       {},
       {"--version 1.4 asks for dbt 1.4", dbt17 + "/dbt on PATH is dbt 1.7."}},
      {"no dbt executable at all",
       "duckdb",
       "1.4",
       {{"PATH", "/usr/bin:/bin"}},
       {"--version 1.4 asks for dbt 1.4, run as the dbt executable, but there is no dbt on PATH "
        "/usr/bin:/bin"}},
  };
  // Every case starts from the PostgreSQL profiles; DuckDB cases switch the target back.
  use_postgres("wh_missing_dbt");
  std::ifstream in(project_ / "profiles.yml");
  // Read once, so each case rewrites the file from the same text.
  const std::string postgres_profiles{std::istreambuf_iterator<char>(in), {}};
  for (const Case& c : cases) {
    // The case name appears with any failure inside the loop.
    SCOPED_TRACE(c.name);
    std::string profiles = postgres_profiles;
    if (c.dialect == "duckdb")
      profiles.replace(profiles.find("target: postgres"), 16, "target: duckdb");
    write(project_ / "profiles.yml", profiles);
    std::vector<std::string> args = {"validate", "model.shop.stg_orders", "model.shop.customers",
                                     "--no-recompile"};
    auto options = project_options(project_, DBT17);
    // Index 5 and index 7 of project_options' list are overwritten with the dialect and the
    // version.
    options[5] = c.dialect;
    options[7] = c.version;
    args.insert(args.end(), options.begin(), options.end());
    auto env = dbt_env(DBT17, project_);
    // Assignment here overrides any value dbt_env set, including PATH.
    for (const auto& [name, value] : c.env)
      env[name] = value;
    RunResult result = run_vellumark(args, env);
    // The process itself succeeds; the failure is reported inside the envelope.
    ASSERT_EQ(result.status, 0) << result.err;
    Json answer = parse_line(result.out);
    EXPECT_FALSE(answer.at("success").as_bool()) << result.out;
    // An empty stdout means no per-node records at all.
    EXPECT_EQ(answer.at("stdout"), Json(""));
    // Each piece is searched separately, so the message may hold more text around them.
    for (const std::string& piece : c.told)
      EXPECT_NE(answer.at("stderr").str().find(piece), std::string::npos) << result.out;
  }
  EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
}

// SIGTERM: the preview removes its own macro file. SIGKILL: the file stays until the next
// command opens the project.
TEST_F(Warehouse, AnEndedPreviewLeavesNoMacroFile) {
  // A 100000 by 100000 cross join keeps the preview running long enough to be signalled.
  write(project_ / "models" / "slow.sql",
        "select count(*) as n from range(100000) a, range(100000) b\n"
        "where a.range * b.range % 7 = 3\n");
  // Compiles the slow model first, so the preview only has to run it.
  ASSERT_TRUE(run("validate", {"model.shop.slow", "--recompile"}).at("success").as_bool());
  // Looks only for macro files ending in .vellumark.sql in macros.
  auto has_macro = [&] {
    for (const auto& entry : fs::directory_iterator(project_ / "macros"))
      if (entry.path().filename().string().ends_with(".vellumark.sql"))
        return true;
    return false;
  };
  // The same steps run for a catchable and an uncatchable signal.
  for (int sig : {SIGTERM, SIGKILL}) {
    // strsignal gives the signal's readable name for the trace.
    SCOPED_TRACE(strsignal(sig));
    foundation::ProcessOptions options;
    options.argv = {VELLUMARK_BINARY, "preview", "model.shop.slow"};
    auto more = project_options(project_, DBT17);
    options.argv.insert(options.argv.end(), more.begin(), more.end());
    options.env = dbt_env(DBT17, project_);
    // Started in the background so the test can watch the macro file and signal it.
    auto child = foundation::ChildProcess::start(options);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 ms for up to 60 s.
    while (!has_macro() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The signal is sent only once the file exists, so its removal is what gets tested.
    ASSERT_TRUE(has_macro());
    child.send_signal(sig);
    // A nullopt result means the child did not end within 60 seconds.
    auto result = child.wait_for(std::chrono::seconds(60));
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->returncode, 0);
    // After SIGKILL the file stays, and the next command that opens the project removes it.
    if (sig == SIGKILL) {
      EXPECT_TRUE(has_macro());
      EXPECT_TRUE(run("parse", {}).at("success").as_bool());
    }
    // For SIGTERM this runs right after the exit, so the preview itself must have removed its
    // file.
    EXPECT_EQ(leftovers(project_), std::vector<std::string>{});
  }
}

} // namespace
} // namespace vellumark::e2e
