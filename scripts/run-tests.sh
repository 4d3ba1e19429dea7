#!/bin/bash
# Installs what the tests need, builds, and runs the whole test suite (PostgreSQL included),
# then the tree and chooser tests once more under AddressSanitizer and LeakSanitizer.
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_project
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"

if [ "${RC_SKIP_SANITIZERS:-}" != 1 ]; then
  ASAN_BUILD=${BUILD}-asan
  cmake -S "$ROOT" -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DRC_SANITIZE=ON >/dev/null
  cmake --build "$ASAN_BUILD" -j"$(nproc)" --target reportcheck-passwd tst_fasttree tst_chooser tst_chooser_window
  cd "$ASAN_BUILD"
  ctest --output-on-failure -j"$(nproc)" -R 'pg_server|tst_fasttree|tst_chooser'
fi
