// Makes sure that the dbt adapter package of one dialect is installed at one dbt minor version
// in the environment that holds dbt.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dialect.hpp"

namespace vellumark::project {

// How setup_dbt ended. Installed: no error text and a fixed message as output. Not installed:
// the failed install run's standard error and standard output.
struct InstallOutcome {
  bool installed = false;
  std::string error_text;
  std::string output_text;
  friend bool operator==(const InstallOutcome&, const InstallOutcome&) = default;
};

bool is_dbt_installed(foundation::DBTDialect dialect, foundation::DBTVersion version);

InstallOutcome setup_dbt(foundation::DBTDialect dialect, foundation::DBTVersion version);

// "dbt-<dialect> <version>": how the installer's messages name the adapter release.
std::string adapter_release(foundation::DBTDialect dialect, foundation::DBTVersion version);

// The first line of `pip list` output that mentions `package` decides: its last field is the
// installed version, whose first two dot-separated parts must equal those of `version`.
bool listed_version_matches(std::string_view list_output, std::string_view package,
                            std::string_view version);

// The lines of `pip freeze` output that begin with "dbt-", whole and in order.
std::vector<std::string> dbt_freeze_lines(std::string_view freeze_output);

} // namespace vellumark::project
