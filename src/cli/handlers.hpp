// The command handlers that the command table names; each reads its typed arguments and prints
// its own answer.
#pragma once
#include "cli/command_args.hpp"

namespace vellumark::cli {

void lineage(const LineageArgs& args);
void validate(const ValidateArgs& args);
void describe(const DescribeArgs& args);
void preview(const PreviewArgs& args);
void parse(const ProjectOnlyArgs& args);
void compile(const CompileArgs& args);
void docs_generate(const ProjectOnlyArgs& args);
void get(const PassThroughArgs& args);
void write_yaml(const WriteYamlArgs& args);
void dbt(const PassThroughArgs& args);
void install_dbt(const InstallDbtArgs& args);
void ci(const CiArgs& args);
void refresh(const CiArgs& args);
void slim_ci(const SlimCiArgs& args);

} // namespace vellumark::cli
