// dbt subcommands that take the deferral flags, and those that take no target-path flag.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::project {

inline constexpr std::array<std::string_view, 5> DEFER_ELIGIBLE = {"run", "test", "build",
                                                                   "compile", "snapshot"};
inline constexpr std::array<std::string_view, 3> NOT_TARGET_ELIGIBLE = {"debug", "deps", "init"};

// Before 1.5 only these subcommands take "--target-path" (dbt rejects it anywhere else, as
// with "run-operation"); the others read the target directory from DBT_TARGET_PATH.
inline constexpr std::array<std::string_view, 7> TARGET_PATH_FLAG_BEFORE_1_5 = {
    "run", "compile", "docs", "test", "seed", "parse", "build"};

// Exact, case-sensitive membership of a dbt subcommand.
bool is_defer_eligible(std::string_view subcommand);
bool is_not_target_eligible(std::string_view subcommand);
// Whether dbt before 1.5 accepts "--target-path" after this command ("docs" only as
// "docs generate").
bool takes_target_path_flag_before_1_5(const std::vector<std::string>& command);

} // namespace vellumark::project
