// Profile access and temporary profile patching: the original bytes come back on every way
// out, the lock serialises patchers, and a backup repairs what a killed process left.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/error.hpp"
#include "project/project.hpp"
#include "project/yaml_text.hpp"
#include "test_project_dir.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;

const std::string PROFILES = "# credentials: keep private\n"
                             "shop:\n"
                             "  target: dev   # active\n"
                             "  outputs:\n"
                             "    dev:\n"
                             "      type: postgres\n"
                             "      password: \"{{ env_var('PW') }}\"\n"
                             "      database: warehouse\n"
                             "      schema: main\n"
                             "    nos:\n"
                             "      type: duckdb\n"
                             "      path: x.db\n"
                             "    bq:\n"
                             "      type: bigquery\n"
                             "      project: gcp-proj\n"
                             "      schema: only_schema\n";

struct Fixture {
  testing::TempDir root;
  testing::ScopedEnv no_profiles_dir{"DBT_PROFILES_DIR", std::nullopt};

  explicit Fixture(const std::string& target = "dev") {
    root.write("dbt_project.yml", "name: shop\nprofile: shop\n");
    std::string text = PROFILES;
    text.replace(text.find("target: dev"), 11, "target: " + target);
    root.write("profiles.yml", text);
    ::chmod(root.file("profiles.yml").c_str(), 0600);
    original = root.read("profiles.yml");
  }
  DBTProject project(DBTDialect dialect = DBTDialect::POSTGRES) {
    return DBTProject(root.path(), dialect, DBTVersion::v1_7);
  }
  std::string profiles() const { return root.read("profiles.yml"); }
  Json active_output() const {
    Json doc = parse_yaml(profiles());
    return doc.at("shop").at("outputs").at(doc.at("shop").at("target").str());
  }
  bool backup_exists() const {
    return std::filesystem::exists(root.file("profiles.yml.vellumark.bak"));
  }
  mode_t mode() const {
    struct stat info {};
    ::stat(root.file("profiles.yml").c_str(), &info);
    return info.st_mode & 07777;
  }

  std::string original;
};

TEST(ProfileAccess, ProfilesDirectoryTargetAndDatabase) {
  Fixture f;
  DBTProject project = f.project();
  EXPECT_EQ(project.get_profiles_dir(), f.root.path());
  auto [document, output] = project.get_profile_target();
  EXPECT_EQ(output.at("schema").str(), "main");
  EXPECT_TRUE(document.contains("shop"));
  project.get_db();
  EXPECT_EQ(*project.db, Json("warehouse"));

  // A whole document written back reads as the same document, with the file's mode kept.
  document["shop"].set("target", Json("nos"));
  project.update_profile(document);
  EXPECT_EQ(parse_yaml(f.profiles()), document);
  EXPECT_EQ(f.mode(), 0600u);
  EXPECT_EQ(project.get_profile_target().second.at("path").str(), "x.db");

  testing::TempDir elsewhere;
  testing::ScopedEnv dir("DBT_PROFILES_DIR", elsewhere.path());
  EXPECT_EQ(project.get_profiles_dir(), elsewhere.path());
  EXPECT_THROW(project.get_profile_target(), std::filesystem::filesystem_error);
}

TEST(ProfileAccess, MissingFilesAndKeys) {
  testing::TempDir root;
  testing::TempDir home;
  testing::ScopedEnv no_dir("DBT_PROFILES_DIR", std::nullopt);
  testing::ScopedEnv fake_home("HOME", home.path());
  DBTProject project(root.path(), DBTDialect::POSTGRES, DBTVersion::v1_7);
  try {
    project.get_profile_target();
    FAIL() << "no error";
  } catch (const foundation::VellumarkError& error) {
    EXPECT_STREQ(error.what(), "Could not find profiles.yml file");
  }
  root.write("profiles.yml", PROFILES);
  try {
    project.get_profile_target();
    FAIL() << "no error";
  } catch (const foundation::VellumarkError& error) {
    EXPECT_STREQ(error.what(), "No dbt project yml found");
  }
  root.write("dbt_project.yml", "name: shop\nprofile: other\n");
  EXPECT_THROW(project.get_profile_target(), YamlKeyError);
  root.write("dbt_project.yml", "name: shop\nprofile: shop\n");
  root.write("profiles.yml", "shop:\n  target: dev\n  outputs:\n    dev:\n      type: x\n");
  EXPECT_THROW(project.get_db(), foundation::VellumarkError);
}

TEST(ProfilePatch, PatchesOnlyTheValueAndRestoresTheBytes) {
  struct Case {
    const char* name;
    std::string target;
    DBTDialect dialect;
    const char* changed_key; // the key that holds the new schema during the scope
    bool dataset_added;
  };
  const std::vector<Case> cases = {
      {"existing_schema", "dev", DBTDialect::POSTGRES, "schema", false},
      {"missing_schema_is_added", "nos", DBTDialect::DUCKDB, "schema", false},
      {"bigquery_alternative_key", "bq", DBTDialect::BIGQUERY, "schema", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.target);
    DBTProject project = f.project(c.dialect);
    auto check = [&](DBTProject& self, const std::optional<std::string>& schema, int extra) {
      Json output = f.active_output();
      EXPECT_EQ(output.at(c.changed_key), Json(*schema));
      EXPECT_EQ(output.contains("dataset"), c.dataset_added);
      EXPECT_TRUE(f.backup_exists());
      EXPECT_EQ(f.mode(), 0600u);
      EXPECT_EQ(&self, &project);
      // Every byte outside the value is the same: the comments are still there.
      EXPECT_NE(f.profiles().find("# credentials: keep private"), std::string::npos);
      EXPECT_NE(f.profiles().find("target: " + c.target + "   # active"), std::string::npos);
      return extra + 1;
    };
    int answer = DBTProject::set_schema_temporarily("clone_schema")(check)(
        project, std::optional<std::string>("ci_42"), 41);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(f.profiles(), f.original);
    EXPECT_FALSE(f.backup_exists());
    EXPECT_EQ(f.mode(), 0600u);
  }
}

TEST(ProfilePatch, RestoresAfterAnErrorAndRefusesAMissingSchema) {
  Fixture f;
  DBTProject project = f.project();
  auto failing = [](DBTProject&, const std::optional<std::string>&) -> int {
    throw std::runtime_error("boom");
  };
  EXPECT_THROW(DBTProject::set_schema_temporarily("slim_ci_schema")(failing)(
                   project, std::optional<std::string>("x")),
               std::runtime_error);
  EXPECT_EQ(f.profiles(), f.original);
  EXPECT_FALSE(f.backup_exists());
  try {
    DBTProject::set_schema_temporarily("slim_ci_schema")(failing)(project, std::nullopt);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "slim_ci_schema argument is required");
  }
}

TEST(ProfilePatch, NestedPatchesRestoreAsAStack) {
  Fixture f;
  DBTProject project = f.project();
  auto inner = [&](DBTProject& self, const std::optional<std::string>&) {
    EXPECT_EQ(f.active_output().at("schema").str(), "inner");
    (void)self;
  };
  auto outer = [&](DBTProject& self, const std::optional<std::string>&) {
    std::string before_inner = f.profiles();
    DBTProject::set_schema_temporarily("s")(inner)(self, std::optional<std::string>("inner"));
    EXPECT_EQ(f.profiles(), before_inner);
    EXPECT_EQ(f.active_output().at("schema").str(), "outer");
  };
  DBTProject::set_schema_temporarily("s")(outer)(project, std::optional<std::string>("outer"));
  EXPECT_EQ(f.profiles(), f.original);
}

TEST(ProfilePatch, DialectWithoutRowLeavesTheFileAlone) {
  Fixture f;
  DBTProject project = f.project(DBTDialect::SNOWFLAKE);
  ProfilePatchTable table = MAXIMUM_BYTES_BILLED; // BigQuery only
  auto mtime = std::filesystem::last_write_time(f.root.file("profiles.yml"));
  bool ran =
      DBTProject::patch_profile_temporarily(table)([](DBTProject&) { return true; })(project);
  EXPECT_TRUE(ran);
  EXPECT_EQ(std::filesystem::last_write_time(f.root.file("profiles.yml")), mtime);
  EXPECT_FALSE(std::filesystem::exists(f.root.file("profiles.yml.vellumark.lock")));
}

// Runs `body` in a forked child and answers its wait status.
template <class Body> int in_child(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(ProfilePatch, SigtermOrSigintMidScopeRestoresTheBytes) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Fixture f;
    int status = in_child([&] {
      DBTProject project = f.project();
      DBTProject::set_schema_temporarily("s")(
          [sig](DBTProject&, const std::optional<std::string>&) {
            ::raise(sig);
            ::_exit(3); // not reached: the signal ends the process
          })(project, std::optional<std::string>("ci"));
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(f.profiles(), f.original);
    EXPECT_FALSE(f.backup_exists());
    EXPECT_EQ(f.mode(), 0600u);
  }
}

TEST(ProfilePatch, SigkillMidScopeIsRepairedAtTheNextStart) {
  Fixture f;
  int status = in_child([&] {
    DBTProject project = f.project();
    DBTProject::set_schema_temporarily("s")([](DBTProject&, const std::optional<std::string>&) {
      ::raise(SIGKILL);
    })(project, std::optional<std::string>("ci"));
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(f.active_output().at("schema").str(), "ci");
  EXPECT_TRUE(f.backup_exists());
  DBTProject next = f.project(); // the next start
  EXPECT_EQ(f.profiles(), f.original);
  EXPECT_FALSE(f.backup_exists());
  EXPECT_EQ(f.mode(), 0600u);
}

TEST(ProfilePatch, SecondPatcherWaitsForTheFirst) {
  Fixture f;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    DBTProject project = f.project();
    DBTProject::set_schema_temporarily("s")([&](DBTProject&, const std::optional<std::string>&) {
      ::write(ready[1], "x", 1);
      ::usleep(300000);
    })(project, std::optional<std::string>("first"));
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  DBTProject project = f.project();
  std::string seen_schema;
  DBTProject::set_schema_temporarily("s")([&](DBTProject&, const std::optional<std::string>&) {
    seen_schema = f.active_output().at("schema").str();
  })(project, std::optional<std::string>("second"));
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Had the second patcher not waited, it would have saved the first one's patch as original.
  EXPECT_EQ(seen_schema, "second");
  EXPECT_EQ(f.profiles(), f.original);
  EXPECT_TRUE(WIFEXITED(status));
}

} // namespace
} // namespace vellumark::project
