#!/bin/bash
# Installs what the tests need, builds, and runs the whole test suite (PostgreSQL included),
# builds and checks the Debian package, then the whole suite once more built with
# AddressSanitizer, LeakSanitizer and UBSan.
# RC_SKIP_SANITIZERS=1 skips the second run.
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
"$ROOT/scripts/check-format.sh"
build_project
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
# The Debian package, built and checked as a new user meets it.
"$ROOT/scripts/test-package.sh" "$BUILD"

if [ "${RC_SKIP_SANITIZERS:-}" != 1 ]; then
  ASAN_BUILD=${BUILD}-asan
  cmake -S "$ROOT" -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DRC_SANITIZE=ON >/dev/null
  cmake --build "$ASAN_BUILD" -j"$(nproc)"
  cd "$ASAN_BUILD"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j"$(nproc)" "$@"
fi
