# Cross build for arm64 on a Debian amd64 system with Debian's multiarch packages
# (crossbuild-essential-arm64, pkgconf:arm64 and the -dev libraries as :arm64):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
# scripts/make-package.sh --arch arm64 does it in a throw-away Debian 12 root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
# Every program the build runs (the demo writer, the icon painter) and the tests run through
# qemu-user; the arm64 loader and libraries stand in / as multiarch puts them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
