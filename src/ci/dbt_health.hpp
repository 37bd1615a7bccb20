// Puts a dbt project through debug, deps, parse and docs generation in turn, printing progress
// and dbt's output, and stops with an error at the first step that fails.
#pragma once
#include <iostream>

#include "project/project.hpp"

namespace vellumark::ci {

void run_dbt_health_check(project::DBTProject& dbt_project, std::ostream& out = std::cout);

} // namespace vellumark::ci
