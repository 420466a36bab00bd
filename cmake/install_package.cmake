# The embeddable package: `cmake --install BUILD --component dev` puts the
# two libraries, their headers (and the generated record headers), a CMake
# package (find_package(hybrid) with hybrid::host and hybrid::layer) and a
# pkg-config file (hybrid.pc) below the prefix. ./run install uses it with
# the optimised build.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(host PROPERTIES EXPORT_NAME host)
set_target_properties(hybrid PROPERTIES EXPORT_NAME layer)
install(TARGETS host hybrid EXPORT hybridTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(tree host hybrid)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${tree}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${tree}
          COMPONENT dev FILES_MATCHING PATTERN "*.h")
endforeach()
if(HYBRID_PROTOS)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/generated/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT dev FILES_MATCHING PATTERN "*.pb.h")
endif()

set(HYBRID_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/hybrid)
install(EXPORT hybridTargets NAMESPACE hybrid:: DESTINATION ${HYBRID_PACKAGE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/hybridConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/hybridConfig.cmake INSTALL_DESTINATION ${HYBRID_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/hybridConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/hybridConfig.cmake ${CMAKE_BINARY_DIR}/package/hybridConfigVersion.cmake
        DESTINATION ${HYBRID_PACKAGE_DIR} COMPONENT dev)

# pkg-config: the prefix is filled in at install time (cmake --install --prefix).
install(CODE "
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/package/hybrid.pc.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/hybrid.pc\" @ONLY)
" COMPONENT dev)
