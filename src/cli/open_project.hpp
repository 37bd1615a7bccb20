// The project model of a command, opened from the common project options.
#pragma once
#include <optional>
#include <string>

#include "cli/command_args.hpp"
#include "project/project.hpp"

namespace vellumark::cli {

// What a command loads when it opens the project.
struct ProjectLoad {
  std::optional<std::string> deferral_target_dir = std::nullopt;
  bool manifest = false; // manifest.json at once
  bool catalog = false;  // catalog.json at once
};

// A failure to open the project escapes the handler in every command: the process ends with the
// error report and no envelope.
project::DBTProject open_project(const ProjectArgs& args, const ProjectLoad& load = {});

} // namespace vellumark::cli
