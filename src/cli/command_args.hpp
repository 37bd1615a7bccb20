// The typed arguments of each command handler. The command table binds every option to one
// field here, so a handler reads fields, never values looked up by name.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/dialect.hpp"

namespace vellumark::cli {

// The four options that locate a dbt project and say which dbt and warehouse it uses.
struct ProjectArgs {
  std::string project_dir;
  std::string target_dir;
  foundation::DBTDialect dialect{};
  foundation::DBTVersion version{};
};

// Depths and limits are whole numbers; values beyond `int` are saturated when bound.
struct LineageArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  int predecessor_depth = 0;
  int successor_depth = 0;
  std::vector<std::string> filter;
  bool table_only = false;
};

struct ValidateArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  bool only_check_database = false;
  bool recompile = false;
  std::optional<std::string> deferral_target_dir;
};

struct DescribeArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  bool update = false;
  std::optional<std::string> deferral_target_dir;
};

struct PreviewArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  bool recompile = false;
  int limit = 0;
  std::optional<std::string> deferral_target_dir;
};

// parse and docs-generate.
struct ProjectOnlyArgs {
  ProjectArgs project;
};

struct CompileArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  int predecessor_depth = 0;
  int successor_depth = 0;
  std::optional<std::string> deferral_target_dir;
};

// get and dbt: the words the command does not declare, in command-line order.
struct PassThroughArgs {
  std::vector<std::string> extra_args;
  ProjectArgs project;
};

struct WriteYamlArgs {
  std::string yaml_file_path;
  std::optional<std::string> data;
  std::optional<std::string> file;
};

struct InstallDbtArgs {
  foundation::DBTDialect dialect{};
  foundation::DBTVersion version{};
};

// ci and refresh.
struct CiArgs {
  std::string org_id;
  std::string github_token;
  std::string token;
};

struct SlimCiArgs {
  ProjectArgs project;
  std::string artifacts_dir_main;
  std::string pr_id;
  bool retry = false;
  std::optional<std::string> artifacts_dir_last_run;
};

} // namespace vellumark::cli
