# Debian packages with CPack (cpack -G DEB in the build folder):
#
#   libtarsa<SOVERSION>   runtime: the shared libraries (libtarsa, libtarsabase, libtarsa_sim)
#   libtarsa-dev          headers, CMake package, pkg-config file, the .so links
#   tarsa-tools           tarsactl, tarsa-sim and the examples' programs
#
# The runtime package is named after the libraries' SONAME major version, so
# a new major version installs beside the old one. Dependencies on Debian's
# libraries come from dpkg-shlibdeps; the runtime package carries a shlibs
# file so that programs built against it depend on it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarsa)
set(CPACK_PACKAGE_VENDOR "tarsa")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Host library of the Tarsa laser-line 3D vision sensor")
set(CPACK_PACKAGE_CONTACT "tarsa developers <tarsa@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are found in the build tree (the packages that carry
# them are made in the same run); the tools' dependency on them is the
# component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src ${PROJECT_BINARY_DIR}/sim)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(TARSA_RUNTIME_PACKAGE libtarsa${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TARSA_RUNTIME_PACKAGE})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Host library of the Tarsa laser-line 3D vision sensor: discovery, commands, results (shared libraries)")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtarsa-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
# The headers include libjpeg/libpng for nothing; the CMake package finds Threads only.
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Development files of the tarsa library: headers, CMake package (find_package(tarsa)) and pkg-config file")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tarsa-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "tarsactl (find, inspect and drive Tarsa devices), the device simulator tarsa-sim and the example programs")

include(CPack)
