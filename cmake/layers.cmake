# Layers and their public surfaces.
#
# A layer is a folder of src/ built as one library, vellumark_<folder>. It may include headers of
# the layers below it only (vellumark_layer states which), and of those only the headers their
# CMakeLists.txt puts on its surface (vellumark_public_headers). Files inside one layer include
# each other freely. The check runs as the first step of every build: vellumark_include_check.

set(VELLUMARK_LAYERS_DIR ${CMAKE_CURRENT_LIST_DIR})

# vellumark_layer(<folder> [DEPENDS <lower folder>...])
# Builds src/<folder> and links it to the layers it stands on; declare lower layers first.
function(vellumark_layer layer)
  cmake_parse_arguments(L "" "" "DEPENDS" ${ARGN})
  set(below ${L_DEPENDS})
  foreach(dep IN LISTS L_DEPENDS)
    get_property(declared GLOBAL PROPERTY VELLUMARK_LAYER_LIST)
    if(NOT dep IN_LIST declared)
      message(FATAL_ERROR "layer ${layer} depends on ${dep}, which is not declared before it")
    endif()
    get_property(dep_below GLOBAL PROPERTY VELLUMARK_LAYER_BELOW_${dep})
    list(APPEND below ${dep_below})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_property(GLOBAL APPEND PROPERTY VELLUMARK_LAYER_LIST ${layer})
  set_property(GLOBAL PROPERTY VELLUMARK_LAYER_BELOW_${layer} ${below})
  set_property(GLOBAL PROPERTY VELLUMARK_LAYER_DEPENDS_${layer} ${L_DEPENDS})
  add_subdirectory(src/${layer})
  foreach(dep IN LISTS L_DEPENDS)
    target_link_libraries(vellumark_${layer} PUBLIC vellumark_${dep})
  endforeach()
  add_dependencies(vellumark_${layer} vellumark_include_check)
endfunction()

# vellumark_public_headers(vellumark_<folder> HEADERS <path under the folder>...)
# The headers other layers may include. Called in the layer's own CMakeLists.txt.
function(vellumark_public_headers library)
  cmake_parse_arguments(P "" "" "HEADERS" ${ARGN})
  get_filename_component(layer ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT library STREQUAL "vellumark_${layer}")
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: vellumark_public_headers(${library}) "
                        "belongs in src/${library}/CMakeLists.txt")
  endif()
  foreach(header IN LISTS P_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: the public header ${header} does not "
                          "exist under src/${layer}/; remove it from vellumark_public_headers "
                          "or correct its path")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY VELLUMARK_LAYER_SURFACE_${layer} ${P_HEADERS})
endfunction()

# vellumark_include_check(<source root>)
# Writes what the layers declared and checks every file of src/ against it before any library
# compiles; call it after the last vellumark_layer. The executables in src/ itself may include
# any layer's surface.
function(vellumark_include_check root)
  get_property(layers GLOBAL PROPERTY VELLUMARK_LAYER_LIST)
  set(rules "set(ROOT \"${root}\")\nset(LAYERS \"${layers}\")\n")
  set(inputs)
  foreach(layer IN LISTS layers)
    get_property(below GLOBAL PROPERTY VELLUMARK_LAYER_BELOW_${layer})
    get_property(depends GLOBAL PROPERTY VELLUMARK_LAYER_DEPENDS_${layer})
    get_property(surface GLOBAL PROPERTY VELLUMARK_LAYER_SURFACE_${layer})
    string(APPEND rules "set(BELOW_${layer} \"${below}\")\n"
                        "set(DEPENDS_${layer} \"${depends}\")\n"
                        "set(SURFACE_${layer} \"${surface}\")\n")
    file(GLOB_RECURSE layer_files CONFIGURE_DEPENDS ${root}/src/${layer}/*.hpp
         ${root}/src/${layer}/*.cpp)
    list(APPEND inputs ${layer_files})
  endforeach()
  file(GLOB top_files CONFIGURE_DEPENDS ${root}/src/*.hpp ${root}/src/*.cpp)
  list(APPEND inputs ${top_files})
  set(rules_file ${CMAKE_BINARY_DIR}/include_rules.cmake)
  file(CONFIGURE OUTPUT ${rules_file} CONTENT "${rules}")
  set(stamp ${CMAKE_BINARY_DIR}/include_check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${rules_file} -P ${VELLUMARK_LAYERS_DIR}/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs} ${rules_file} ${VELLUMARK_LAYERS_DIR}/check_includes.cmake
    COMMENT "Checking includes against the layers' public headers"
    VERBATIM)
  # Declared after the layers that depend on it: add_dependencies resolves names late.
  add_custom_target(vellumark_include_check ALL DEPENDS ${stamp})
endfunction()
