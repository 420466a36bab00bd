# The functions other CMake code uses to put files into the demo content
# (included by the top-level CMakeLists.txt before any program is defined;
# demo/CMakeLists.txt makes the content from what they collected, once the
# whole project is configured). See demo/README.md.
#
#   hybrid_demo_add_build_file(VERSIONS 1.0.0 1.0.1 | ALL  DEST ABH/GameMain.dll.bytes
#                              SOURCE <file> [DEPENDS <target>...])
#       puts SOURCE at DEST into the resource builds of those versions (the
#       local resource tree: ABH/ hot-code files, MAB/ bundles, config/...);
#       a file added to a version that is not ALL differs between builds, so
#       the release lists it where it changes. Later calls for the same DEST
#       and version win.
#   hybrid_demo_add_data_file(DEST Scenes/Splash.scene.json SOURCE <file> [DEPENDS <target>...])
#       puts SOURCE at DEST into the data folder.
#
# HYBRID_DEMO_PLACEHOLDER_MODULES (ON by default): the pipeline puts text
# placeholders for the hot-update module (ABH/GameMain.dll.bytes, one
# content for 1.0.0 and 1.0.1, another for 1.0.2); set it OFF where the real
# demo modules are added instead.

set(HYBRID_DEMO_VERSIONS 1.0.0 1.0.1 1.0.2)
option(HYBRID_DEMO_PLACEHOLDER_MODULES "Put placeholder hot-update modules into the demo builds" ON)
set(HYBRID_DEMO_SERVER "127.0.0.1:18080" CACHE STRING "host:port the demo's server version files name")

function(hybrid_demo_add_build_file)
  cmake_parse_arguments(ARG "" "DEST;SOURCE" "VERSIONS;DEPENDS" ${ARGN})
  if(NOT ARG_DEST OR NOT ARG_SOURCE OR NOT ARG_VERSIONS)
    message(FATAL_ERROR "hybrid_demo_add_build_file needs VERSIONS, DEST and SOURCE")
  endif()
  if(ARG_DEST MATCHES "(^/|\\.\\.|\\\\)")
    message(FATAL_ERROR "hybrid_demo_add_build_file: DEST ${ARG_DEST} must be a path inside the build")
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  string(REPLACE ";" "," versions "${ARG_VERSIONS}")
  set_property(GLOBAL APPEND PROPERTY HYBRID_DEMO_BUILD_FILES "${versions}|${ARG_DEST}|${source}")
  set_property(GLOBAL APPEND PROPERTY HYBRID_DEMO_SOURCES ${source})
  set_property(GLOBAL APPEND PROPERTY HYBRID_DEMO_TARGETS ${ARG_DEPENDS})
endfunction()

function(hybrid_demo_add_data_file)
  cmake_parse_arguments(ARG "" "DEST;SOURCE" "DEPENDS" ${ARGN})
  if(NOT ARG_DEST OR NOT ARG_SOURCE)
    message(FATAL_ERROR "hybrid_demo_add_data_file needs DEST and SOURCE")
  endif()
  if(ARG_DEST MATCHES "(^/|\\.\\.|\\\\)")
    message(FATAL_ERROR "hybrid_demo_add_data_file: DEST ${ARG_DEST} must be a path inside the data folder")
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY HYBRID_DEMO_DATA_FILES "${ARG_DEST}|${source}")
  set_property(GLOBAL APPEND PROPERTY HYBRID_DEMO_SOURCES ${source})
  set_property(GLOBAL APPEND PROPERTY HYBRID_DEMO_TARGETS ${ARG_DEPENDS})
endfunction()
