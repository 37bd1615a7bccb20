// The typed arguments of each command handler. The command table binds every option to one
// field here, so a handler reads fields, never values looked up by name. A field's member
// initialiser is its option's default: an option left out takes the value its field holds in a
// value-initialised struct, and the help pages show that value. Required options have none.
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
  bool operator==(const ProjectArgs&) const = default;
};

// Depths and limits are whole numbers; values beyond `int` are saturated when bound.
struct LineageArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  int predecessor_depth = 1;
  int successor_depth = 1;
  std::vector<std::string> filter;
  bool table_only = false;
  bool operator==(const LineageArgs&) const = default;
};

struct ValidateArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  bool only_check_database = true;
  bool recompile = true;
  std::optional<std::string> deferral_target_dir;
  bool operator==(const ValidateArgs&) const = default;
};

struct DescribeArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  bool update = true;
  std::optional<std::string> deferral_target_dir;
  bool operator==(const DescribeArgs&) const = default;
};

struct PreviewArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  bool recompile = true;
  int limit = 100;
  std::optional<std::string> deferral_target_dir;
  bool operator==(const PreviewArgs&) const = default;
};

// parse and docs-generate.
struct ProjectOnlyArgs {
  ProjectArgs project;
  bool operator==(const ProjectOnlyArgs&) const = default;
};

struct CompileArgs {
  std::vector<std::string> node_ids;
  ProjectArgs project;
  int predecessor_depth = 0;
  int successor_depth = 0;
  std::optional<std::string> deferral_target_dir;
  bool operator==(const CompileArgs&) const = default;
};

// get and dbt: the words the command does not declare, in command-line order.
struct PassThroughArgs {
  std::vector<std::string> extra_args;
  ProjectArgs project;
  bool operator==(const PassThroughArgs&) const = default;
};

struct WriteYamlArgs {
  std::string yaml_file_path;
  std::optional<std::string> data;
  std::optional<std::string> file;
  bool operator==(const WriteYamlArgs&) const = default;
};

struct InstallDbtArgs {
  foundation::DBTDialect dialect{};
  foundation::DBTVersion version{};
  bool operator==(const InstallDbtArgs&) const = default;
};

// ci and refresh.
struct CiArgs {
  std::string org_id;
  std::string github_token;
  std::string token;
  bool operator==(const CiArgs&) const = default;
};

struct SlimCiArgs {
  ProjectArgs project;
  std::string artifacts_dir_main;
  std::string pr_id;
  bool retry = false;
  std::optional<std::string> artifacts_dir_last_run;
  bool operator==(const SlimCiArgs&) const = default;
};

} // namespace vellumark::cli
