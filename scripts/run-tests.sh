#!/bin/bash
# Installs what the tests need, builds, and runs the whole test suite (PostgreSQL included),
# builds and checks the Debian package, checks the set-up on a fresh Debian 12, checks the Windows
# build under wine against the Linux one (when the Windows dependency cache exists), then the whole
# suite once more built with AddressSanitizer, LeakSanitizer and UBSan.
# RC_SKIP_FRESH_SYSTEM=1 and RC_SKIP_SANITIZERS=1 skip those steps.
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
"$ROOT/scripts/check-format.sh"
build_project
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
# The Debian package, built and checked as a new user meets it.
"$ROOT/scripts/test-package.sh" "$BUILD"
# The demo command on a fresh Debian 12 (a throw-away root); says why when the machine cannot
# make one, and skips.
"$ROOT/scripts/test-fresh-system.sh"
# The Windows build under wine against this one; says so and skips without the dependency cache.
"$ROOT/scripts/test-windows.sh"

if [ "${RC_SKIP_SANITIZERS:-}" != 1 ]; then
  ASAN_BUILD=${BUILD}-asan
  cmake -S "$ROOT" -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DRC_SANITIZE=ON >/dev/null
  cmake --build "$ASAN_BUILD" -j"$(nproc)"
  cd "$ASAN_BUILD"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j"$(nproc)" "$@"
fi
