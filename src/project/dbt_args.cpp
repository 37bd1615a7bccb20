/*
 * Builds the fixed record of dbt's global arguments and turns it into one JSON object keyed by
 * field name. The object is built fresh on each call, so repeated calls give independent copies.
 */
#include "project/dbt_args.hpp"

#include <utility>

namespace vellumark::project {

using foundation::Json;

DBTArgs::DBTArgs(std::string profiles_dir, std::string project_dir,
                 std::optional<std::string> profile, std::optional<std::string> target, Json vars,
                 std::optional<int> threads)
    : profiles_dir_(std::move(profiles_dir)), project_dir_(std::move(project_dir)),
      profile_(std::move(profile)), target_(std::move(target)), vars_(std::move(vars)),
      threads_(threads) {}

Json DBTArgs::to_namespace() const {
  auto optional_text = [](const std::optional<std::string>& value) {
    // An unset profile or target becomes a default-constructed Json rather than an empty string,
    // so a reader of the namespace can tell "not given" apart from an empty name.
    return value ? Json(*value) : Json();
  };
  // Json copies deeply, so the namespace owns its own `vars`.
  return Json::object({{"profiles_dir", profiles_dir_},
                       {"project_dir", project_dir_},
                       {"profile", optional_text(profile_)},
                       {"target", optional_text(target_)},
                       {"vars", vars_},
                       {"threads", threads_ ? Json(*threads_) : Json()}});
}

} // namespace vellumark::project
