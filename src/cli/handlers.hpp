// The command handlers that the command table names; each reads its parameters from the
// parsed arguments and prints its own answer.
#pragma once
#include "cli/command_args.hpp"

namespace vellumark::cli {

void lineage(const CommandArgs& args);
void validate(const CommandArgs& args);
void describe(const CommandArgs& args);
void preview(const CommandArgs& args);
void parse(const CommandArgs& args);
void compile(const CommandArgs& args);
void docs_generate(const CommandArgs& args);
void get(const CommandArgs& args);
void write_yaml(const CommandArgs& args);
void dbt(const CommandArgs& args);
void install_dbt(const CommandArgs& args);
void ci(const CommandArgs& args);
void refresh(const CommandArgs& args);
void slim_ci(const CommandArgs& args);

} // namespace vellumark::cli
