// Wrappers around callables.
#pragma once
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/json_value.hpp"

namespace vellumark::foundation {

// std::cout's buffer as the process started with it.
std::streambuf* initial_stdout_buffer();

// The captured text followed by a result as it walks element by element: a list's items, a
// text's characters, a mapping's keys; any other result (null included) as a pair.
Json captured_answer(std::string captured, Json result);

// A wrapper of `func` that returns what `func` printed to std::cout during the call together
// with its result (see captured_answer; a void result counts as null). Only std::cout is
// captured, not the file behind it. Afterwards std::cout writes to the process's initial
// buffer, also when an inner wrapper or a failure of `func` ends the capture.
template <class F> auto capture_output(F func) {
  return [func = std::move(func)](auto&&... args) -> Json {
    std::ostringstream buffer;
    struct Restore {
      ~Restore() { std::cout.rdbuf(initial_stdout_buffer()); }
    } restore;
    std::cout.rdbuf(buffer.rdbuf());
    using Result = std::invoke_result_t<const F&, decltype(args)...>;
    if constexpr (std::is_void_v<Result>) {
      func(std::forward<decltype(args)>(args)...);
      std::cout.flush();
      return captured_answer(buffer.str(), Json());
    } else {
      Json result(func(std::forward<decltype(args)>(args)...));
      std::cout.flush();
      return captured_answer(buffer.str(), std::move(result));
    }
  };
}

} // namespace vellumark::foundation
