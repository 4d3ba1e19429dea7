#!/bin/bash
# Installs what the tests need, builds, and runs the whole test suite (PostgreSQL included),
# builds and checks the Debian package, checks the set-up on a fresh Debian 12 and the arm64
# package, checks the Windows build under wine against the Linux one (when the Windows dependency
# cache exists), then the whole suite once more built with AddressSanitizer, LeakSanitizer and
# UBSan. RC_SKIP_FRESH_SYSTEM=1, RC_SKIP_ARM64=1 and RC_SKIP_SANITIZERS=1 skip those steps.
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
"$ROOT/scripts/check-format.sh"
build_project
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
# The Debian package, built and checked as a new user meets it.
"$ROOT/scripts/test-package.sh" "$BUILD"
# In throw-away Debian 12 roots, side by side: the demo command on a fresh system, and the
# arm64 package with its batch check under qemu-user against this build's. Each says why when
# the machine cannot make such a root, and skips.
"$ROOT/scripts/test-fresh-system.sh" >"$BUILD/fresh-system.log" 2>&1 &
fresh=$!
arm64=0
"$ROOT/scripts/test-arm64.sh" "$BUILD" || arm64=$?
fresh_status=0
wait "$fresh" || fresh_status=$?
cat "$BUILD/fresh-system.log"
if [ "$arm64" != 0 ] || [ "$fresh_status" != 0 ]; then exit 1; fi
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
