# cmake -DRULES=<include_rules.cmake> -P check_includes.cmake
# Fails, naming every offending line, when a file of src/<layer>/ includes a header of another
# layer that stands above it or beside it, or one that is not on that layer's public surface.
# The rules file (written by vellumark_include_check) sets ROOT, LAYERS and, per layer,
# BELOW_<layer>, DEPENDS_<layer> and SURFACE_<layer>.
cmake_minimum_required(VERSION 3.25)
if(NOT RULES)
  message(FATAL_ERROR "usage: cmake -DRULES=<include_rules.cmake> -P check_includes.cmake")
endif()
include(${RULES})

# The line of `file` that holds `text`, as "path:line".
function(where file text out)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" offset)
  string(SUBSTRING "${content}" 0 ${offset} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines count)
  math(EXPR line "${count} + 1")
  file(RELATIVE_PATH relative ${ROOT} ${file})
  set(${out} "${relative}:${line}" PARENT_SCOPE)
endfunction()

set(faults)
# Checks the files of `owner` (a layer, or "" for the programs in src/ itself), which may
# include from the layers in `allowed`.
function(check_files owner allowed files)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(directive IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${directive}")
      string(REGEX MATCH "^[^/]+" layer "${header}")
      if(NOT layer IN_LIST LAYERS OR layer STREQUAL owner)
        continue()
      endif()
      string(LENGTH "${layer}/" prefix)
      string(SUBSTRING "${header}" ${prefix} -1 inside)
      where(${file} "${directive}" at)
      if(NOT layer IN_LIST allowed)
        string(REPLACE ";" ", " lower "${allowed}")
        if(lower STREQUAL "")
          set(lower "no other layer")
        endif()
        string(REPLACE ";" " " depends "${DEPENDS_${owner}}")
        string(CONCAT fault
               "Include rule broken: ${at} includes \"${header}\", but layer ${owner} does "
               "not stand on ${layer}.\n  ${owner} may include only from ${lower} "
               "(vellumark_layer(${owner} DEPENDS ${depends}) in CMakeLists.txt). Move what it "
               "needs into a layer below ${owner}, or this code up into one that stands on "
               "${layer}.\n")
        list(APPEND faults "${fault}")
      elseif(NOT inside IN_LIST SURFACE_${layer})
        string(CONCAT fault
               "Include rule broken: ${at} includes \"${header}\", which is not a public "
               "header of layer ${layer}.\n  Include one of ${layer}'s public headers instead, "
               "or, if users of ${layer} need this one, add\n    ${inside}\n  to "
               "vellumark_public_headers(vellumark_${layer} HEADERS ...) in "
               "src/${layer}/CMakeLists.txt.\n")
        list(APPEND faults "${fault}")
      endif()
    endforeach()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE files ${ROOT}/src/${layer}/*.hpp ${ROOT}/src/${layer}/*.cpp)
  check_files(${layer} "${BELOW_${layer}}" "${files}")
endforeach()
file(GLOB programs ${ROOT}/src/*.hpp ${ROOT}/src/*.cpp)
check_files("" "${LAYERS}" "${programs}")

if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} include(s) break the layers' rules; see above.")
endif()
