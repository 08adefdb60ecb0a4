# Cross-building for 64-bit Arm (Debian's arm64) on an x86-64 Debian machine,
# with Debian's cross compiler and the :arm64 multiarch -dev packages that
# `scripts/install-deps --arm64` installs. Used by the arm64 preset.
#
# Multiarch needs no sysroot: the arm64 libraries live in
# /usr/lib/aarch64-linux-gnu beside the build machine's, and the headers in
# /usr/include are shared (a Multi-Arch: same package ships the same headers
# for every architecture).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# No CMAKE_FIND_ROOT_PATH: with CMAKE_LIBRARY_ARCHITECTURE set, find_library
# and find_package look in /usr/lib/aarch64-linux-gnu, never in the build
# machine's /usr/lib/x86_64-linux-gnu; programs (node, npm, pkg-config) are
# the build machine's.

# pkg-config reads the arm64 .pc files only. libola-dev:arm64 cannot be
# installed beside the build machine's OLA daemon (it depends on ola:arm64,
# which conflicts with ola), so a .pc file of this folder describes the
# installed libola1:arm64 instead; a real libola-dev:arm64 comes first.
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig:${CMAKE_CURRENT_LIST_DIR}/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test binaries (and gtest's discovery) run under user-mode emulation.
find_program(PLASMA_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${PLASMA_QEMU_AARCH64}")
