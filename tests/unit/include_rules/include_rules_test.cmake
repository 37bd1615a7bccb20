# cmake -DFIXTURE=<tree> -DLAYERS_DIR=<cmake/> -DSCRATCH=<dir> -P include_rules_test.cmake
# Builds a copy of a four-layer tree (base <- mid, side <- top), each case with one more file,
# and checks that the build passes, or fails with the message that names the file, the header
# and what to change where.
cmake_minimum_required(VERSION 3.25)
set(failures)

# include_case(<name> [FILE <path> TEXT <content>] [ARGS <configure args>] [EXPECT <text>...])
# No EXPECT: the build must pass. Otherwise it must fail and its output hold every text.
function(include_case name)
  cmake_parse_arguments(C "" "FILE;TEXT" "ARGS;EXPECT" ${ARGN})
  set(tree ${SCRATCH}/${name})
  file(REMOVE_RECURSE ${tree})
  file(COPY ${FIXTURE}/ DESTINATION ${tree}/source)
  if(C_FILE)
    file(WRITE ${tree}/source/${C_FILE} "${C_TEXT}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${tree}/source -B ${tree}/build -G Ninja
            -DVELLUMARK_CMAKE_DIR=${LAYERS_DIR} ${C_ARGS}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree}/build
                    RESULT_VARIABLE result OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
    string(APPEND output "${build_output}")
  endif()
  set(problems)
  if(NOT C_EXPECT AND NOT result EQUAL 0)
    list(APPEND problems "the build failed")
  elseif(C_EXPECT AND result EQUAL 0)
    list(APPEND problems "the build passed")
  endif()
  foreach(text IN LISTS C_EXPECT)
    string(FIND "${output}" "${text}" found)
    if(found EQUAL -1)
      list(APPEND problems "no \"${text}\" in the output")
    endif()
  endforeach()
  if(problems)
    string(REPLACE ";" "; " problems "${problems}")
    list(APPEND failures "${name}: ${problems}\n--- output:\n${output}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

set(bad "// A line before the include.\n\n")

# Private headers of one's own layer and public headers of any lower layer.
include_case(clean_tree)
include_case(private_header_of_a_lower_layer
  FILE src/top/extra.cpp TEXT "${bad}#include \"mid/inner/deep.hpp\"\n"
  EXPECT "src/top/extra.cpp:3 includes \"mid/inner/deep.hpp\", which is not a public header "
         "add\n    inner/deep.hpp\n  to vellumark_public_headers(vellumark_mid HEADERS ...) in "
         "src/mid/CMakeLists.txt")
include_case(header_of_a_higher_layer
  FILE src/base/extra.hpp TEXT "${bad}#include \"mid/api.hpp\"\n"
  EXPECT "src/base/extra.hpp:3 includes \"mid/api.hpp\", but layer base does not stand on mid"
         "base may include only from no other layer")
include_case(header_of_a_layer_beside
  FILE src/mid/extra.cpp TEXT "${bad}#include \"side/api.hpp\"\n"
  EXPECT "src/mid/extra.cpp:3 includes \"side/api.hpp\", but layer mid does not stand on side"
         "mid may include only from base (vellumark_layer(mid DEPENDS base)")
include_case(program_includes_a_private_header
  FILE src/main.cpp TEXT "${bad}#include \"mid/inner/deep.hpp\"\n"
  EXPECT "src/main.cpp:3 includes \"mid/inner/deep.hpp\", which is not a public header")
include_case(surface_names_a_missing_header
  ARGS -DEXTRA_PUBLIC_HEADERS=gone.hpp
  EXPECT "the public header gone.hpp does not exist under src/base/")

if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
