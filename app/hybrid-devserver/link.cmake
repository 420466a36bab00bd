# cpp-httplib is a shared library in Debian whose compile definitions
# (OpenSSL, zlib, brotli support) change its class layouts, so every user of
# the development server library takes both the library and the definitions
# from its pkg-config entry. Attached to the `devserver` library here, it
# reaches this program and the test programs that link the library.
if(TARGET devserver AND NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  target_link_libraries(devserver PUBLIC PkgConfig::HTTPLIB)
endif()
