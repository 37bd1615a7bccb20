// DBTProject::patch_module_temporarily: a project method wrapped so that it runs, in a child
// process, against dbt's source files patched for the project's dialect.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/process.hpp"
#include "project/project.hpp"

namespace vellumark::project {

// A project method as the child runs it: its arguments are bound into the callable.
using ProjectMethod = std::function<void(DBTProject&)>;

// The wrapper that patch_module_temporarily makes for one method.
class ModuleWrappedMethod {
public:
  ModuleWrappedMethod(DialectModulePatchMap dialect_module_dict, ProjectMethod method)
      : dialect_module_dict_(std::move(dialect_module_dict)), method_(std::move(method)) {}
  // A wrapper around another wrapper: without patches for the dialect the inner wrapper runs
  // (and may patch); with patches the child runs the innermost method.
  ModuleWrappedMethod(DialectModulePatchMap dialect_module_dict, const ModuleWrappedMethod& inner)
      : dialect_module_dict_(std::move(dialect_module_dict)), method_(inner.method_),
        inner_(std::make_shared<const ModuleWrappedMethod>(inner)) {}

  // For a dialect without patches the wrapped operation runs here and the answer is its own
  // (nullopt for a plain method). Otherwise
  // the table's modules are patched, a child process builds its own project model from the
  // constructor values of `self` (so its dbt is loaded from the patched files) and runs the
  // method on it, the files are written back, and the answer is the child's texts and exit
  // status. An error of the method in the child shows only in those; an error writing the
  // files back takes the place of the answer or of the error already on its way.
  std::optional<foundation::ProcessResult> operator()(DBTProject& self) const;

  // The method itself, under however many wrappers: the child runs it with none of them.
  const ProjectMethod& wrapped() const { return method_; }

private:
  DialectModulePatchMap dialect_module_dict_;
  ProjectMethod method_;
  std::shared_ptr<const ModuleWrappedMethod> inner_;
};

// The wrapping operation made by DBTProject::patch_module_temporarily.
class ModulePatcher {
public:
  explicit ModulePatcher(DialectModulePatchMap dialect_module_dict)
      : dialect_module_dict_(std::move(dialect_module_dict)) {}

  ModuleWrappedMethod operator()(ProjectMethod method) const {
    return {dialect_module_dict_, std::move(method)};
  }
  ModuleWrappedMethod operator()(const ModuleWrappedMethod& wrapper) const {
    return {dialect_module_dict_, wrapper};
  }

private:
  DialectModulePatchMap dialect_module_dict_;
};

} // namespace vellumark::project
