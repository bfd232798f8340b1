# Helpers shared by the folder build files.

# quillmere_library(<name> <dir> [DEPS ...]): an object library of every .cc
# file in <dir> (not recursive). Object libraries put every object into the
# executables that name them, which the loadable module needs: it resolves
# host operations against the executable at load time, including ones the
# executable itself never calls. An empty folder yields an INTERFACE library,
# so later work only adds files.
function(quillmere_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cc)
  if(sources)
    add_library(${name} OBJECT ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# quillmere_link_host(<target>): links the whole host into an executable
# and exports its symbols to the modules it loads.
function(quillmere_link_host target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE ${QUILLMERE_HOST_LIBS})
endfunction()
