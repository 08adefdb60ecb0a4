# The Debian packages, made by CPack from the install components of
# cmake/PlasmaInstall.cmake (`make package`, `make package-arm64`):
#   modehost                 the program, the plasma plug-in in the plug-in
#                            folder, the man page
#   libplasma-framework-dev  the framework's headers, its static library and
#                            the CMake package (find_package(plasma))
# Built with CMAKE_INSTALL_PREFIX=/usr (the package and arm64 presets), so
# that the library folder is Debian's lib/<triplet>.
#
# Library dependencies come from the binaries (dpkg-shlibdeps); what they
# cannot show is named here.

# What only the packages carry: documentation in Debian's places. Debian
# wants man pages and changelogs compressed with gzip -9n.
set(_pkg_doc "${CMAKE_INSTALL_DATADIR}/doc")
set(_pkg_out "${PROJECT_BINARY_DIR}/package")
set(PLASMA_PLUGIN_DIR "${CMAKE_INSTALL_FULL_LIBDIR}/plasma")
configure_file(docs/man/modehost.1 "${_pkg_out}/modehost.1" @ONLY)
string(TIMESTAMP _pkg_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(PLASMA_PACKAGE_MAINTAINER "plasma developers <plasma@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")
foreach(_pkg modehost libplasma-framework-dev)
  file(WRITE "${_pkg_out}/${_pkg}/changelog.Debian"
       "${_pkg} (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n"
       "  * Built from the project's sources with CPack.\n\n"
       " -- ${PLASMA_PACKAGE_MAINTAINER}  ${_pkg_date}\n")
endforeach()
find_program(PLASMA_GZIP gzip REQUIRED)
set(_pkg_gz
  "${_pkg_out}/modehost.1.gz"
  "${_pkg_out}/modehost/changelog.Debian.gz"
  "${_pkg_out}/libplasma-framework-dev/changelog.Debian.gz")
add_custom_command(OUTPUT ${_pkg_gz}
  COMMAND ${PLASMA_GZIP} -9nkf "${_pkg_out}/modehost.1"
          "${_pkg_out}/modehost/changelog.Debian" "${_pkg_out}/libplasma-framework-dev/changelog.Debian"
  DEPENDS "${_pkg_out}/modehost.1" "${_pkg_out}/modehost/changelog.Debian"
          "${_pkg_out}/libplasma-framework-dev/changelog.Debian"
  COMMENT "Compressing the packages' man page and changelogs")
add_custom_target(plasma_package_docs ALL DEPENDS ${_pkg_gz})

install(FILES "${_pkg_out}/modehost.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT modehost)
install(FILES "${_pkg_out}/modehost/changelog.Debian.gz" docs/packaging/copyright
        DESTINATION ${_pkg_doc}/modehost COMPONENT modehost)
install(FILES "${_pkg_out}/libplasma-framework-dev/changelog.Debian.gz" docs/packaging/copyright
              docs/writing-a-mode.md
        DESTINATION ${_pkg_doc}/libplasma-framework-dev COMPONENT dev)
# The show's systemd unit template (host/show/CMakeLists.txt) is in the
# modehost component too; the user documentation goes to the docs folder
# the unit names (the presets make it share/doc/modehost).
install(FILES docs/modehost.md docs/layouts.md docs/sending.md docs/studio.md docs/shows.md
              docs/mqtt.md docs/packages.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT modehost)

# Debian's architecture name for the one being built for; CPack would ask
# dpkg, which names the build machine's.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(_pkg_arch arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_pkg_arch amd64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _pkg_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plasma)
set(CPACK_PACKAGE_VENDOR "plasma developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${PLASMA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL modehost dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${_pkg_arch}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps reads the target architecture's libraries with that
# architecture's objdump, both chosen by DEB_HOST_ARCH.
set(CPACK_PROJECT_CONFIG_FILE "${_pkg_out}/CPackProjectConfig.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "set(ENV{DEB_HOST_ARCH} ${_pkg_arch})\n")

set(CPACK_DEBIAN_MODEHOST_PACKAGE_NAME modehost)
set(CPACK_DEBIAN_MODEHOST_PACKAGE_SECTION misc)
# A show's schedule reads the system's time zones (Abseil, from
# /usr/share/zoneinfo), which no library link shows. `modehost send --ola`
# talks to the OLA daemon; everything else works without it.
set(CPACK_DEBIAN_MODEHOST_PACKAGE_DEPENDS tzdata)
set(CPACK_DEBIAN_MODEHOST_PACKAGE_RECOMMENDS ola)
set(CPACK_COMPONENT_MODEHOST_DESCRIPTION
  "lighting-mode host with the plasma mode
modehost loads a lighting-mode plug-in the way a lighting-control host does,
lays lights out and shows what the mode paints: as pictures, live in the
terminal or in a browser in 3-D, or on real lights through the OLA daemon and
Open Pixel Control controllers. It checks and measures modes too.
.
The plasma mode comes with it: modehost render plasma --out plasma.gif")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libplasma-framework-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The framework's headers include mapbox's variant; a mode is built with
# CMake and checked with modehost.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS libmapbox-variant-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "cmake, g++, modehost (= ${PROJECT_VERSION}-1)")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "framework for writing lighting-mode plug-ins
The headers, the static library and the CMake package of the mode framework:
find_package(plasma) gives plasma::framework and add_mode_plugin(), which make
a plug-in that modehost and lighting-control hosts load.")

include(CPack)
