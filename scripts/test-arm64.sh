#!/bin/bash
# test-arm64.sh BUILD_DIR: the arm64 package, cross-built in a throw-away Debian 12 root
# (make-package.sh --arch arm64), and the parity of its batch check under qemu-user with the
# amd64 build in BUILD_DIR on the same demo files. Skips, saying why, where the machine cannot
# make such a root (no root rights, no debootstrap, no mirror). RC_SKIP_ARM64=1 skips it.
set -euo pipefail
here=$(dirname "$0")
build=$(cd "${1:?usage: test-arm64.sh BUILD_DIR}" && pwd)
if [ "${RC_SKIP_ARM64:-}" = 1 ]; then
  echo "arm64 package and parity check skipped (RC_SKIP_ARM64=1)"
  exit 0
fi
why=$(source "$here/debian-root.sh" && root_unavailable)
if [ -n "$why" ]; then
  echo "arm64 package and parity check skipped: $why"
  exit 0
fi
RC_BUILD_DIR=$build exec "$here/make-package.sh" --arch arm64 --parity "$build"
