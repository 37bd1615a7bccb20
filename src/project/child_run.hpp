// A project operation run in a forked child of this process, while a source patch is in force.
#pragma once
#include <functional>

#include "foundation/process.hpp"
#include "project/source_patch_scope.hpp"

namespace vellumark::project {

// Runs `body` in a forked child process in a process group of its own, with its standard
// output and standard error captured; the result holds those texts and its exit status. The
// child ends with status 0 when `body` returns and 1, its error's text on standard error, when
// it throws. A signal held back by `scope` is passed
// on to the child's group (and SIGKILL follows when the group outlives it by 10 s).
// A forked child may only run C++ when this process has no other thread: a lock that another
// thread held at the fork stays locked in the child for ever. With one running (an output pump,
// the log shipper) this throws foundation::VellumarkError and starts nothing.
foundation::ProcessResult run_in_child(const std::function<void()>& body, SourcePatchScope& scope);

} // namespace vellumark::project
