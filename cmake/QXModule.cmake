# qx_add_module(NAME SOURCES ... LIBS ...)
# Builds a plug-in module: a shared library with its own copy of the frame that
# exports exactly the four QXDll entry points (the version script hides the rest,
# including weak template instantiations from the standard library).
function(qx_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/frame/QXDllExports.cpp ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qxframe qx_warnings)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module-exports.map)
  if(NOT GAS_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
