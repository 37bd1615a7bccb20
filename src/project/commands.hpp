// dbt subcommands that take the deferral flags, and those that take no target-path flag.
#pragma once
#include <array>
#include <string_view>

namespace vellumark::project {

inline constexpr std::array<std::string_view, 5> DEFER_ELIGIBLE = {"run", "test", "build",
                                                                   "compile", "snapshot"};
inline constexpr std::array<std::string_view, 3> NOT_TARGET_ELIGIBLE = {"debug", "deps", "init"};

// Exact, case-sensitive membership of a dbt subcommand.
bool is_defer_eligible(std::string_view subcommand);
bool is_not_target_eligible(std::string_view subcommand);

} // namespace vellumark::project
