#!/bin/bash
# Installs what the tests need, builds, and runs the whole test suite (PostgreSQL included).
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_project
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
