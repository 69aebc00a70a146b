# Header views and libtarsa's subsystem targets.
#
# No target is given src/ (or the project root) as an include path. Each one
# gets a view instead: a folder in the build tree holding one link per folder
# it may include from ("device" -> src/device, ...). An `#include "x/y.h"`
# of a folder outside the view is not found, so an include across the layer
# order fails the build where it is written.

# tarsa_header_view(NAME LINK...): makes ${TARSA_VIEWS_DIR}/NAME with each
# LINK as "folder=absolute path" and sets TARSA_VIEW_DIR in the caller to it.
# A view is remade on every configure, so a dropped link is gone. (Its old
# links are removed one by one: a link is removed, never what it points to.)
set(TARSA_VIEWS_DIR ${PROJECT_BINARY_DIR}/include-views)
function(tarsa_header_view name)
  set(dir ${TARSA_VIEWS_DIR}/${name})
  file(GLOB old_links LIST_DIRECTORIES true ${dir}/*)
  if(old_links)
    file(REMOVE ${old_links})
  endif()
  file(MAKE_DIRECTORY ${dir})
  foreach(link ${ARGN})
    string(REPLACE "=" ";" parts "${link}")
    list(GET parts 0 folder)
    list(GET parts 1 target_path)
    # A folder that does not exist yet (a subsystem being started) is linked
    # all the same: the link works as soon as the folder is made.
    file(CREATE_LINK ${target_path} ${dir}/${folder} SYMBOLIC)
  endforeach()
  set(TARSA_VIEW_DIR ${dir} PARENT_SCOPE)
endfunction()

# tarsa_subsystem(NAME [USES lower...] [LIBS external...]): one row of the
# layer map (src/CMakeLists.txt). NAME sees its own headers, those of the
# subsystems it USES and, through them, everything below those. Rows come
# lowest first: a subsystem may only use one written before it, so the map
# cannot hold a circle. Makes
#   tarsa_src_NAME          object library of src/NAME/*.cpp (none while empty),
#   tarsa_src_NAME_headers  interface target: the view (NAME and all below it),
#                           for the tests, benches and tools that read internals.
function(tarsa_subsystem name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;LIBS")
  set(sees ${name})
  foreach(lower ${arg_USES})
    get_property(lower_sees GLOBAL PROPERTY TARSA_SUBSYSTEM_SEES_${lower})
    if(NOT lower_sees)
      message(FATAL_ERROR "subsystem ${name} uses ${lower}, which is not a subsystem written above it")
    endif()
    list(APPEND sees ${lower_sees})
  endforeach()
  list(REMOVE_DUPLICATES sees)
  set_property(GLOBAL PROPERTY TARSA_SUBSYSTEM_SEES_${name} ${sees})
  set_property(GLOBAL APPEND PROPERTY TARSA_SUBSYSTEMS ${name})

  set(links)
  foreach(s ${sees})
    list(APPEND links "${s}=${PROJECT_SOURCE_DIR}/src/${s}")
  endforeach()
  tarsa_header_view(src-${name} ${links})
  add_library(tarsa_src_${name}_headers INTERFACE)
  target_include_directories(tarsa_src_${name}_headers INTERFACE ${TARSA_VIEW_DIR})
  target_link_libraries(tarsa_src_${name}_headers INTERFACE tarsabase Threads::Threads)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(tarsa_src_${name} OBJECT ${sources})
  set_target_properties(tarsa_src_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(tarsa_src_${name} PRIVATE tarsa_src_${name}_headers ${arg_LIBS})
  tarsa_target_defaults(tarsa_src_${name})
  set_property(GLOBAL APPEND PROPERTY TARSA_SUBSYSTEM_OBJECTS $<TARGET_OBJECTS:tarsa_src_${name}>)
endfunction()

# tarsa_use_internal(TARGET SUBSYSTEM...): TARGET links the internal archive
# and reads the internal headers of the SUBSYSTEMs named (and those below
# them), nothing else of src/.
function(tarsa_use_internal target)
  target_link_libraries(${target} PRIVATE tarsa_internal)
  foreach(s ${ARGN})
    if(NOT TARGET tarsa_src_${s}_headers)
      message(FATAL_ERROR "${target}: ${s} is not a subsystem of src/")
    endif()
    target_link_libraries(${target} PRIVATE tarsa_src_${s}_headers)
  endforeach()
endfunction()

# tarsa_write_layer_map(FILE): one line per subsystem, "name: what it sees".
function(tarsa_write_layer_map file)
  get_property(names GLOBAL PROPERTY TARSA_SUBSYSTEMS)
  set(text "")
  foreach(name ${names})
    get_property(sees GLOBAL PROPERTY TARSA_SUBSYSTEM_SEES_${name})
    list(JOIN sees " " sees)
    string(APPEND text "${name}: ${sees}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
