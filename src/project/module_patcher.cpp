#include "project/module_patcher.hpp"

#include "project/child_run.hpp"
#include "project/source_patch_scope.hpp"

namespace vellumark::project {

ModulePatcher DBTProject::patch_module_temporarily(DialectModulePatchMap dialect_module_dict) {
  return ModulePatcher(std::move(dialect_module_dict));
}

std::optional<foundation::ProcessResult> ModuleWrappedMethod::operator()(DBTProject& self) const {
  const auto found = dialect_module_dict_.find(self.dialect);
  if (found == dialect_module_dict_.end() || found->second.empty()) {
    if (inner_)
      return (*inner_)(self);
    method_(self);
    return std::nullopt;
  }
  SourcePatchScope scope(found->second, [&self](const std::string& module) {
    return self.bridge().module_source(module);
  });
  // What the child needs, copied before the fork: the child never touches `self`, whose bridge
  // belongs to this process.
  const std::string root = self.dbt_root_path;
  const foundation::DBTDialect dialect = self.dialect;
  const foundation::DBTVersion version = self.version;
  const std::optional<std::string> target = self.target_path;
  const std::optional<std::string> deferral = self.deferral_target_path;
  const ProjectMethod& method = method_;
  foundation::ProcessResult result;
  try {
    result = run_in_child(
        [&] {
          self.abandon_bridge();
          DBTProject child(root, dialect, version, target, deferral);
          method(child);
        },
        scope);
  } catch (...) {
    scope.restore(); // a failed write-back replaces the error on its way
    throw;
  }
  scope.restore();
  return result;
}

} // namespace vellumark::project
