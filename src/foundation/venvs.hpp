// Runs an operation against a fresh isolated Python package environment with its own pip.
#pragma once
#include <string>
#include <utility>

namespace vellumark::foundation {

// Creates "tests/my_venv_<nanoseconds>" under the working directory with `python3 -m venv`
// (pip included) and returns the relative interpreter path ".../bin/python". The directory is
// left in place. Throws VellumarkError when the environment cannot be created.
std::string create_isolated_environment();

// create_venv_and_run(func)(args...) calls func(interpreter path, args...) in a new
// environment and returns what func returns.
template <class F> auto create_venv_and_run(F func) {
  return [func = std::move(func)](auto&&... args) {
    const std::string python = create_isolated_environment();
    return func(python, std::forward<decltype(args)>(args)...);
  };
}

} // namespace vellumark::foundation
