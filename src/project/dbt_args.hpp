// dbt's global arguments, handed to dbt's adapter layer when a warehouse connection is opened.
#pragma once
#include <optional>
#include <string>

#include "foundation/json_value.hpp"

namespace vellumark::project {

// Frozen once built: the fields are private and have no setters.
class DBTArgs {
public:
  DBTArgs(std::string profiles_dir, std::string project_dir,
          std::optional<std::string> profile = std::nullopt,
          std::optional<std::string> target = std::nullopt,
          foundation::Json vars = foundation::Json::object(),
          std::optional<int> threads = std::nullopt);

  const std::string& profiles_dir() const { return profiles_dir_; }
  const std::string& project_dir() const { return project_dir_; }
  const std::optional<std::string>& profile() const { return profile_; }
  const std::optional<std::string>& target() const { return target_; }
  const foundation::Json& vars() const { return vars_; }
  const std::optional<int>& threads() const { return threads_; }

  // The six fields by name, absent ones as null; `vars` is a deep copy, so a change made through
  // the namespace never reaches the record.
  foundation::Json to_namespace() const;

private:
  std::string profiles_dir_;
  std::string project_dir_;
  std::optional<std::string> profile_;
  std::optional<std::string> target_;
  foundation::Json vars_;
  std::optional<int> threads_;
};

} // namespace vellumark::project
