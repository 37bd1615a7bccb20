// Profile access and temporary profile patching: the original bytes come back on every way
// out, the lock serialises patchers, and a backup repairs what a killed process left.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/error.hpp"
#include "foundation/yaml_load.hpp"
#include "project/project.hpp"
#include "project/yaml_mapping_editor.hpp"
#include "test_project_dir.hpp"

namespace vellumark::project {
namespace {

using foundation::DBTDialect;
using foundation::DBTVersion;
using foundation::Json;
using foundation::parse_yaml;

// Carries a comment and a trailing "# active" so the tests can check that a patch rewrites only
// the value it changes. It has three outputs, each of a different type.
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

// Project root with dbt_project.yml and a private profiles.yml. It clears DBT_PROFILES_DIR so the
// root's own profiles.yml is the one found.
struct Fixture {
  testing::TempDir root;
  testing::ScopedEnv no_profiles_dir{"DBT_PROFILES_DIR", std::nullopt};

  // The target substitution lets one fixture start on any of the three outputs.
  explicit Fixture(const std::string& target = "dev") {
    root.write("dbt_project.yml", "name: shop\nprofile: shop\n");
    std::string text = PROFILES;
    // 11 is the length of "target: dev", so only that text is replaced and "   # active" after it
    // stays.
    text.replace(text.find("target: dev"), 11, "target: " + target);
    root.write("profiles.yml", text);
    ::chmod(root.file("profiles.yml").c_str(), 0600);
    // Bytes as written at mode 0600, the reference every restore is compared against.
    original = root.read("profiles.yml");
  }
  DBTProject project(DBTDialect dialect = DBTDialect::POSTGRES) {
    return DBTProject(root.path(), dialect, DBTVersion::v1_7);
  }
  std::string profiles() const { return root.read("profiles.yml"); }
  // Parses the file as it is now on disk and returns the output named by shop.target, so it shows
  // what a patch has written.
  Json active_output() const {
    Json doc = parse_yaml(profiles());
    return doc.at("shop").at("outputs").at(doc.at("shop").at("target").str());
  }
  bool backup_exists() const {
    return std::filesystem::exists(root.file("profiles.yml.vellumark.bak"));
  }
  // Masks with 07777 so only permission, setuid, setgid and sticky bits are compared.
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
  // Returns the whole parsed profiles document together with the active output.
  auto [document, output] = project.get_profile_target();
  EXPECT_EQ(output.at("schema").str(), "main");
  EXPECT_TRUE(document.contains("shop"));
  // get_db stores the database name from the active output in project.db rather than returning it.
  project.get_db();
  EXPECT_EQ(*project.db, Json("warehouse"));

  // A whole document written back reads as the same document, with the file's mode kept.
  document["shop"].set("target", Json("nos"));
  // update_profile takes a whole document. The check parses the file back instead of comparing
  // bytes, and expects mode 0600 to stay.
  project.update_profile(document);
  EXPECT_EQ(parse_yaml(f.profiles()), document);
  EXPECT_EQ(f.mode(), 0600u);
  EXPECT_EQ(project.get_profile_target().second.at("path").str(), "x.db");

  testing::TempDir elsewhere;
  testing::ScopedEnv dir("DBT_PROFILES_DIR", elsewhere.path());
  EXPECT_EQ(project.get_profiles_dir(), elsewhere.path());
  // Once DBT_PROFILES_DIR points at an empty directory it wins over the project root. Reading the
  // profile then throws filesystem_error instead of falling back.
  EXPECT_THROW(project.get_profile_target(), std::filesystem::filesystem_error);
}

TEST(ProfileAccess, MissingFilesAndKeys) {
  testing::TempDir root;
  testing::TempDir home;
  testing::ScopedEnv no_dir("DBT_PROFILES_DIR", std::nullopt);
  // HOME points at an empty directory, so no ~/.dbt/profiles.yml can be found either.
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
    // Finding profiles.yml is not enough: without dbt_project.yml the profile name cannot be
    // known.
    EXPECT_STREQ(error.what(), "No dbt project yml found");
  }
  root.write("dbt_project.yml", "name: shop\nprofile: other\n");
  // The profile named by dbt_project.yml must exist as a top-level key of profiles.yml.
  EXPECT_THROW(project.get_profile_target(), YamlKeyError);
  root.write("dbt_project.yml", "name: shop\nprofile: shop\n");
  root.write("profiles.yml", "shop:\n  target: dev\n  outputs:\n    dev:\n      type: x\n");
  // The output has a type but no database key, so get_db fails.
  EXPECT_THROW(project.get_db(), foundation::VellumarkError);
}

TEST(ProfileAccess, DirectoryChoiceAndDatabaseName) {
  testing::TempDir root;
  testing::TempDir home;
  testing::ScopedEnv no_dir("DBT_PROFILES_DIR", std::nullopt);
  testing::ScopedEnv fake_home("HOME", home.path());
  root.write("dbt_project.yml", "name: shop\nprofile: shop\n");
  DBTProject project(root.path(), DBTDialect::POSTGRES, DBTVersion::v1_7);
  home.write(".dbt/profiles.yml", PROFILES);
  // With no profiles.yml in the root, the directory falls back to HOME/.dbt.
  EXPECT_EQ(project.get_profiles_dir(), home.path() + "/.dbt");
  root.write("profiles.yml", PROFILES);
  EXPECT_EQ(project.get_profiles_dir(), root.path()); // the project's own comes first
  {
    testing::ScopedEnv empty("DBT_PROFILES_DIR", std::string());
    // A set but empty DBT_PROFILES_DIR is still taken, giving an empty directory string.
    EXPECT_EQ(project.get_profiles_dir(), "");
  }

  struct Case {
    const char* name;
    std::string output; // the active output's entries
    std::optional<Json> db;
  };
  // Database lookup rules: project is taken before database, a null project still counts as found,
  // and dbname is accepted. With none of the three, get_db throws and db stays empty.
  const std::vector<Case> cases = {
      {"project_before_database", "      database: d\n      project: p\n", Json("p")},
      {"database", "      database: d\n", Json("d")},
      {"null_is_taken", "      project: ~\n      database: d\n", Json()},
      {"libpq_name", "      dbname: d2\n", Json("d2")},
      {"none", "      schema: s\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    root.write("profiles.yml",
               "shop:\n  target: dev\n  outputs:\n    dev:\n      type: postgres\n" + c.output);
    // A fresh project per case, because get_db keeps its first result, as shown below.
    DBTProject fresh(root.path(), DBTDialect::POSTGRES, DBTVersion::v1_7);
    if (!c.db) {
      try {
        fresh.get_db();
        FAIL() << "no error";
      } catch (const foundation::VellumarkError& error) {
        EXPECT_STREQ(error.what(), "No database name found in profile target");
      }
      EXPECT_FALSE(fresh.db.has_value());
      continue;
    }
    fresh.get_db();
    EXPECT_EQ(*fresh.db, *c.db);
  }

  // Read once: a second call reads no file; a forced read does, and a failed one keeps `db`.
  root.write("profiles.yml", PROFILES);
  project.get_db();
  std::filesystem::remove(root.file("profiles.yml"));
  std::filesystem::remove(home.file(".dbt/profiles.yml"));
  // Both profile files are gone, yet this call succeeds: the cached db is reused without reading.
  project.get_db();
  EXPECT_EQ(*project.db, Json("warehouse"));
  // get_db(true) forces a reread, which fails here and leaves the cached value untouched.
  EXPECT_THROW(project.get_db(true), foundation::VellumarkError);
  EXPECT_EQ(*project.db, Json("warehouse"));
}

TEST(ProfileAccess, WholeProfileWrittenThroughASymbolicLink) {
  Fixture f;
  testing::TempDir shared;
  shared.write("profiles.yml", f.original);
  std::filesystem::remove(f.root.file("profiles.yml"));
  std::filesystem::create_symlink(shared.file("profiles.yml"), f.root.file("profiles.yml"));
  DBTProject project = f.project();
  auto [document, output] = project.get_profile_target();
  document["shop"].set("target", Json("nos"));
  // Writing through a link must update the link's target and keep profiles.yml a symbolic link.
  project.update_profile(document);
  EXPECT_TRUE(std::filesystem::is_symlink(f.root.file("profiles.yml")));
  EXPECT_EQ(parse_yaml(shared.read("profiles.yml")), document);
}

TEST(ProfilePatch, WhichKeyAPatchWrites) {
  using Keys = std::vector<std::pair<std::string, std::optional<Json>>>;
  // A copy of SCHEMA_HELPER with every value set to "ci". In the BigQuery case it writes dataset
  // and leaves the existing schema alone.
  ProfilePatchTable schema_ci = SCHEMA_HELPER;
  schema_ci.fill_values(Json("ci"));
  // Main key absent, two alternatives: the patch writes the first alternative in list order
  // (alt1), even though alt2 comes first in the file.
  ProfilePatchTable alternatives(
      {{"postgres",
        {{"main_key", KeyPatch{Json("v"), std::vector<std::string>{"alt1", "alt2"}, false}}}}});
  // The third field is true: k is added although the listed alternative schema exists, and schema
  // keeps its value.
  ProfilePatchTable added_first(
      {{"postgres", {{"k", KeyPatch{Json("v"), std::vector<std::string>{"schema"}, true}}}}});
  struct Case {
    const char* name;
    DBTDialect dialect;
    const ProfilePatchTable* table;
    std::string output; // the active output's entries
    Keys expected;      // during the patch; nullopt: absent
  };
  const std::vector<Case> cases = {
      {"bigquery_dataset_before_schema",
       DBTDialect::BIGQUERY,
       &schema_ci,
       "      dataset: d\n      schema: s\n",
       {{"dataset", Json("ci")}, {"schema", Json("s")}}},
      {"first_alternative_in_list_order",
       DBTDialect::POSTGRES,
       &alternatives,
       "      alt2: two\n      alt1: one\n",
       {{"main_key", std::nullopt}, {"alt1", Json("v")}, {"alt2", Json("two")}}},
      {"add_if_missing_adds",
       DBTDialect::BIGQUERY,
       &MAXIMUM_BYTES_BILLED,
       "      schema: s\n",
       {{"maximum_bytes_billed", Json(1)}, {"schema", Json("s")}}},
      {"add_if_missing_before_alternatives",
       DBTDialect::POSTGRES,
       &added_first,
       "      schema: s\n",
       {{"k", Json("v")}, {"schema", Json("s")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.root.write("profiles.yml",
                 "shop:\n  target: dev\n  outputs:\n    dev:\n      type: x\n" + c.output);
    std::string original = f.profiles();
    DBTProject project = f.project(c.dialect);
    // Called in three steps: the table gives a wrapper, the wrapper wraps the lambda, and the
    // result is called with the project. The lambda runs while the file is patched.
    DBTProject::patch_profile_temporarily (*c.table)([&](DBTProject&) {
      Json output = f.active_output();
      for (const auto& [key, value] : c.expected) {
        SCOPED_TRACE(key);
        const Json* found = output.find(key);
        ASSERT_EQ(found != nullptr, value.has_value());
        if (value) {
          EXPECT_EQ(*found, *value);
        }
      }
    })(project);
    // Once the wrapped call returns, the file is byte for byte what it was before.
    EXPECT_EQ(f.profiles(), original);
  }
}

TEST(ProfilePatch, PatchesOnlyTheValueAndRestoresTheBytes) {
  struct Case {
    const char* name;
    std::string target;
    DBTDialect dialect;
    const char* changed_key; // the key that holds the new schema during the scope
    bool dataset_added;
  };
  // Covers an output that has schema, one without it (duckdb, where it is added) and a BigQuery
  // output that already has schema.
  const std::vector<Case> cases = {
      {"existing_schema", "dev", DBTDialect::POSTGRES, "schema", false},
      {"missing_schema_is_added", "nos", DBTDialect::DUCKDB, "schema", false},
      {"bigquery_alternative_key", "bq", DBTDialect::BIGQUERY, "schema", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.target);
    DBTProject project = f.project(c.dialect);
    // Receives the project and the forwarded arguments. Returning extra + 1 lets the caller prove
    // that both the arguments and the return value pass through the wrapper (41 in, 42 out).
    auto check = [&](DBTProject& self, const std::optional<std::string>& schema, int extra) {
      Json output = f.active_output();
      EXPECT_EQ(output.at(c.changed_key), Json(*schema));
      EXPECT_EQ(output.contains("dataset"), c.dataset_added);
      // A backup sits beside the file while patched, and the mode stays 0600.
      EXPECT_TRUE(f.backup_exists());
      EXPECT_EQ(f.mode(), 0600u);
      EXPECT_EQ(&self, &project);
      // Every byte outside the value is the same: the comments are still there.
      EXPECT_NE(f.profiles().find("# credentials: keep private"), std::string::npos);
      EXPECT_NE(f.profiles().find("target: " + c.target + "   # active"), std::string::npos);
      return extra + 1;
    };
    // The string given to set_schema_temporarily names the argument, as the error message in the
    // next test shows. The schema travels as the second argument.
    int answer = DBTProject::set_schema_temporarily("clone_schema")(check)(
        project, std::optional<std::string>("ci_42"), 41);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(f.profiles(), f.original);
    EXPECT_FALSE(f.backup_exists());
    // After the scope the backup is gone and so is the lock file.
    EXPECT_FALSE(std::filesystem::exists(f.root.file("profiles.yml.vellumark.lock")));
    EXPECT_EQ(f.mode(), 0600u);
  }
}

TEST(ProfilePatch, RestoresAfterAnErrorAndRefusesAMissingSchema) {
  Fixture f;
  DBTProject project = f.project();
  auto failing = [](DBTProject&, const std::optional<std::string>&) -> int {
    throw std::runtime_error("boom");
  };
  // An exception from the operation still restores the original bytes, and the exception reaches
  // the caller.
  EXPECT_THROW(DBTProject::set_schema_temporarily("slim_ci_schema")(failing)(
                   project, std::optional<std::string>("x")),
               std::runtime_error);
  EXPECT_EQ(f.profiles(), f.original);
  EXPECT_FALSE(f.backup_exists());
  // The active output cannot be found: the operation does not run and nothing is written.
  f.root.write("dbt_project.yml", "name: shop\nprofile: other\n");
  bool ran = false;
  // The profile lookup fails before anything is written, so the operation never runs.
  EXPECT_THROW(
      DBTProject::set_schema_temporarily("s")([&](DBTProject&, const std::optional<std::string>&) {
        ran = true;
      })(project, std::optional<std::string>("x")),
      YamlKeyError);
  EXPECT_FALSE(ran);
  EXPECT_EQ(f.profiles(), f.original);
  EXPECT_FALSE(f.backup_exists());
  f.root.write("dbt_project.yml", "name: shop\nprofile: shop\n");
  // A profile made read-only is not patched, and nothing is left behind for the next start.
  ::chmod(f.root.file("profiles.yml").c_str(), 0400);
  // With profiles.yml at 0400 the patch throws filesystem_error, leaves the bytes alone and leaves
  // no backup or .patched file.
  EXPECT_THROW(
      DBTProject::set_schema_temporarily("s")(failing)(project, std::optional<std::string>("x")),
      std::filesystem::filesystem_error);
  EXPECT_EQ(f.profiles(), f.original);
  EXPECT_FALSE(f.backup_exists());
  EXPECT_FALSE(std::filesystem::exists(f.root.file("profiles.yml.vellumark.patched")));
  ::chmod(f.root.file("profiles.yml").c_str(), 0600);
  try {
    // A missing schema is refused with the argument name in the message.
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
  // The inner patch restores exactly what it found, the outer patch, so nested scopes unwind like
  // a stack.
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
  // The table has a row only for BigQuery, so under Snowflake nothing applies.
  ProfilePatchTable table = MAXIMUM_BYTES_BILLED; // BigQuery only
  auto mtime = std::filesystem::last_write_time(f.root.file("profiles.yml"));
  // The operation still runs and its result comes back, but the file keeps its modification time
  // and no lock is made.
  bool ran =
      DBTProject::patch_profile_temporarily(table)([](DBTProject&) { return true; })(project);
  EXPECT_TRUE(ran);
  EXPECT_EQ(std::filesystem::last_write_time(f.root.file("profiles.yml")), mtime);
  EXPECT_FALSE(std::filesystem::exists(f.root.file("profiles.yml.vellumark.lock")));
}

// Runs `body` in a forked child and answers its wait status.
template <class Body> int in_child(Body body) {
  // The child calls _exit so it skips exit handlers and never returns into the test runner. The
  // parent gets the raw wait status.
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(ProfilePatch, TerminationSignalMidScopeRestoresTheBytes) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Fixture f;
    int status = in_child([&] {
      DBTProject project = f.project();
      // The signal is raised inside the scope. The test requires that the child still dies by that
      // same signal and that the bytes, backup state and mode are restored.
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
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "profiles.yml is a symbolic link" : "profiles.yml is a file");
    Fixture f;
    testing::TempDir shared;
    std::string real = f.root.file("profiles.yml");
    if (linked) {
      real = shared.file("profiles.yml");
      shared.write("profiles.yml", f.original);
      ::chmod(real.c_str(), 0600);
      std::filesystem::remove(f.root.file("profiles.yml"));
      std::filesystem::create_symlink(real, f.root.file("profiles.yml"));
    }
    int status = in_child([&] {
      DBTProject project = f.project();
      // SIGKILL cannot be handled, so the patched file and its backup stay behind.
      DBTProject::set_schema_temporarily("s")([](DBTProject&, const std::optional<std::string>&) {
        ::raise(SIGKILL);
      })(project, std::optional<std::string>("ci"));
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(f.active_output().at("schema").str(), "ci");
    // The backup lies beside the real file, which is the link target when profiles.yml is a link.
    EXPECT_TRUE(std::filesystem::exists(real + ".vellumark.bak"));
    // Constructing the project repairs the file: original bytes, no backup, no lock, mode 0600,
    // and a link is still a link.
    DBTProject next = f.project(); // the next start
    EXPECT_EQ(f.profiles(), f.original);
    EXPECT_FALSE(std::filesystem::exists(real + ".vellumark.bak"));
    EXPECT_FALSE(std::filesystem::exists(real + ".vellumark.lock"));
    EXPECT_EQ(f.mode(), 0600u);
    EXPECT_EQ(std::filesystem::is_symlink(f.root.file("profiles.yml")), linked);
  }
}

// Another user may plant links at the names the patch uses beside profiles.yml; the patch must
// neither write through them nor turn profiles.yml into one.
TEST(ProfilePatch, PlantedLinksAreNeverFollowed) {
  struct Case {
    const char* name;
    const char* planted;
    bool patch_refused;
  };
  // Only a planted lock makes the patch refuse, which the child turns into exit 7. With the other
  // names planted the patch goes on and SIGTERM ends the child.
  const Case cases[] = {
      {"restore copy at a signal", "profiles.yml.vellumark-restore", false},
      {"lock file", "profiles.yml.vellumark.lock", true},
      {"backup", "profiles.yml.vellumark.bak", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    testing::TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    std::filesystem::create_symlink(victim, f.root.file(c.planted));
    int status = in_child([&] {
      DBTProject project = f.project();
      try {
        DBTProject::set_schema_temporarily("s")([](DBTProject&, const std::optional<std::string>&) {
          ::raise(SIGTERM);
        })(project, std::optional<std::string>("ci"));
      } catch (const std::exception&) {
        ::_exit(7);
      }
    });
    if (c.patch_refused) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 7);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    // Nothing may be created through the link, and profiles.yml must not be replaced by a link.
    EXPECT_FALSE(std::filesystem::exists(victim));
    EXPECT_FALSE(std::filesystem::is_symlink(f.root.file("profiles.yml")));
    EXPECT_EQ(f.profiles(), f.original);
    EXPECT_EQ(f.mode(), 0600u);
  }
}

// A file edited after a killed patch is the user's: the stale backup must not overwrite it.
TEST(ProfilePatch, EditAfterAKilledPatchIsKept) {
  Fixture f;
  int status = in_child([&] {
    DBTProject project = f.project();
    DBTProject::set_schema_temporarily("s")([](DBTProject&, const std::optional<std::string>&) {
      ::raise(SIGKILL);
    })(project, std::optional<std::string>("ci"));
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  std::string edited = f.profiles() + "# the user's own line\n";
  // The user edits the killed patch's output, so it no longer matches what the patch wrote.
  f.root.write("profiles.yml", edited);

  // The next start keeps the edited file and moves the stale backup to a name with a suffix after
  // .bak., holding the original bytes.
  DBTProject next = f.project(); // the next start
  EXPECT_EQ(f.profiles(), edited);
  EXPECT_FALSE(f.backup_exists());
  bool set_aside = false;
  for (const auto& entry : std::filesystem::directory_iterator(f.root.path())) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("profiles.yml.vellumark.bak.")) {
      set_aside = true;
      EXPECT_EQ(f.root.read(name), f.original);
    }
  }
  EXPECT_TRUE(set_aside);
}

// Run as root on another user's profile, the patch must leave it that user's, with its mode and
// its hard links, whichever way the scope ends.
TEST(ProfilePatch, OwnerModeAndHardLinksStay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the file to another user";
  }
  // Every combination of ending (normally or by SIGTERM) and having a second hard link.
  for (auto [by_signal, hard_link] : {std::pair{false, false}, std::pair{false, true},
                                      std::pair{true, false}, std::pair{true, true}}) {
    SCOPED_TRACE(std::string(by_signal ? "ended by SIGTERM" : "ended normally") +
                 (hard_link ? ", with a hard link" : ""));
    Fixture f;
    const std::string path = f.root.file("profiles.yml");
    // 4321 and 4322 are ids other than root's, so the file belongs to someone else.
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (hard_link) {
      std::filesystem::create_hard_link(path, f.root.file("profiles-link.yml"));
    }
    struct stat before {};
    ::stat(path.c_str(), &before);
    // The inode is compared only when a hard link exists. A changed inode would mean the file was
    // replaced rather than written in place, which would cut the link.
    auto same_file = [&] {
      struct stat now {};
      ::stat(path.c_str(), &now);
      return (!hard_link || now.st_ino == before.st_ino) && now.st_uid == 4321u &&
             now.st_gid == 4322u && (now.st_mode & 07777) == 0640u;
    };
    int status = in_child([&] {
      DBTProject project = f.project();
      DBTProject::set_schema_temporarily("s")([&](DBTProject&, const std::optional<std::string>&) {
        // Checked while patched: exit code 5 reports a lost owner, mode or link.
        if (!same_file() || f.active_output().at("schema").str() != "ci") {
          ::_exit(5);
        }
        if (by_signal) {
          ::raise(SIGTERM);
        }
      })(project, std::optional<std::string>("ci"));
    });
    if (by_signal) {
      ASSERT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "owner, mode or link lost while patched";
    }
    EXPECT_TRUE(same_file());
    EXPECT_EQ(f.profiles(), f.original);
    if (hard_link) {
      // Written in place, so the other link name sees the restored bytes too.
      EXPECT_EQ(f.root.read("profiles-link.yml"), f.original);
    }
  }
}

TEST(ProfilePatch, SecondPatcherWaitsForTheFirst) {
  Fixture f;
  int ready[2];
  // The child writes one byte from inside its scope, so the parent starts its own patch only while
  // the child holds the lock.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    DBTProject project = f.project();
    // Sleeps 300 ms while patched, so the second patcher arrives while the first is still active.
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
  // Neither process leaves a lock behind.
  EXPECT_FALSE(std::filesystem::exists(f.root.file("profiles.yml.vellumark.lock")));
}

} // namespace
} // namespace vellumark::project
