// Temporary patches of the active output of profiles.yml. The patch changes only the bytes of
// the values it writes (or inserts the keys it adds); the original bytes come back on every way
// out, SIGINT, SIGTERM and SIGHUP included. A lock file beside profiles.yml keeps two processes
// from patching it at once (the second waits), and a backup beside it lets the next start repair a
// file that a killed process left patched.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "project/profile_helpers.hpp"

namespace vellumark::project {

class DBTProject;

class ProfilePatchScope {
public:
  // Patches `project`'s active output with the table's row for its dialect; a dialect without a
  // row (or with an empty one) leaves profiles.yml untouched.
  ProfilePatchScope(DBTProject& project, const ProfilePatchTable& table);
  // Restores without throwing; a failed restore leaves the backup for the next start.
  ~ProfilePatchScope();
  ProfilePatchScope(const ProfilePatchScope&) = delete;
  ProfilePatchScope& operator=(const ProfilePatchScope&) = delete;

  // Restores now and throws when that fails.
  void finish();
  bool patched() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

// Puts back the original profiles.yml that a killed process left patched: when a backup lies
// beside `profiles_yml` and no live process holds the lock. Answers whether it repaired.
bool repair_interrupted_profile_patch(const std::string& profiles_yml, bool wait_for_lock);

// The wrapping operation of patch_profile_temporarily.
class ProfilePatcher {
public:
  explicit ProfilePatcher(ProfilePatchTable table) : table_(std::move(table)) {}
  const ProfilePatchTable& table() const { return table_; }

  // The wrapper takes the project and then the arguments of `method`.
  template <class F> auto operator()(F method) const {
    return [table = table_, method = std::move(method)](DBTProject& self, auto&&... args) {
      ProfilePatchScope scope(self, table);
      using Result = std::invoke_result_t<F&, DBTProject&, decltype(args)...>;
      if constexpr (std::is_void_v<Result>) {
        method(self, std::forward<decltype(args)>(args)...);
        scope.finish();
      } else {
        Result result = method(self, std::forward<decltype(args)>(args)...);
        scope.finish();
        return result;
      }
    };
  }

private:
  ProfilePatchTable table_;
};

// The wrapping operation of set_schema_temporarily.
class SchemaSwitcher {
public:
  explicit SchemaSwitcher(std::string schema_arg_name)
      : schema_arg_name_(std::move(schema_arg_name)) {}
  const std::string& schema_arg_name() const { return schema_arg_name_; }

  // A copy of SCHEMA_HELPER with every value set to `schema`; nullopt throws
  // std::invalid_argument "<schema_arg_name> argument is required".
  ProfilePatchTable table_for(const std::optional<std::string>& schema) const;

  // The wrapper takes the project, then the schema, then the other arguments of `func`, and
  // calls `func` with all of them.
  template <class F> auto operator()(F func) const {
    return [switcher = *this, func = std::move(func)](
               DBTProject& project, const std::optional<std::string>& schema, auto&&... rest) {
      ProfilePatcher patcher(switcher.table_for(schema));
      return patcher(func)(project, schema, std::forward<decltype(rest)>(rest)...);
    };
  }

private:
  std::string schema_arg_name_;
};

} // namespace vellumark::project
