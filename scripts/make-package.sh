#!/bin/bash
# Builds the Debian package for this machine: build/reportcheck_<version>_<arch>.deb. Install it with
#   sudo apt install ./build/reportcheck_*.deb
#
#   make-package.sh --arch arm64 [--parity AMD64_BUILD_DIR]
# cross-builds build-arm64/reportcheck_<version>_arm64.deb instead, in a throw-away Debian 12
# root (debootstrap) with Debian's multiarch packages, so the machine's own packages stay as
# they are. The build runs its programs under qemu-user, and the package gets the checks of
# scripts/test-package.sh there. --parity also runs the arm64 reportcheck-batch on the demo
# files of an amd64 build and fails unless both write the same check results.
source "$(dirname "$0")/common.sh"

arch=""
parity=""
while [ $# -gt 0 ]; do
  case $1 in
  --arch) arch=${2:?--arch needs an architecture}; shift 2 ;;
  --parity) parity=$(cd "${2:?--parity needs the amd64 build folder}" && pwd); shift 2 ;;
  *) echo "usage: make-package.sh [--arch arm64 [--parity AMD64_BUILD_DIR]]" >&2; exit 2 ;;
  esac
done

if [ -z "$arch" ] || [ "$arch" = "$(dpkg --print-architecture)" ]; then
  [ -z "$parity" ] || { echo "make-package.sh: --parity goes with --arch arm64" >&2; exit 2; }
  install_packages "${PACKAGES[@]}" dpkg-dev
  build_project
  cmake --build "$BUILD" --target package
  ls "$BUILD"/reportcheck_*_"$(dpkg --print-architecture)".deb
  exit 0
fi

[ "$arch" = arm64 ] || { echo "make-package.sh: only arm64 is cross-built, not $arch" >&2; exit 2; }
source "$ROOT/scripts/debian-root.sh"
why=$(root_unavailable)
[ -z "$why" ] || { echo "make-package.sh: cannot make a Debian root: $why" >&2; exit 1; }
out=${RC_BUILD_DIR:-$ROOT/build}-$arch
qemu=qemu-aarch64-static
started=$SECONDS
step=$SECONDS
lap() {
  echo "  $1: $((SECONDS - step)) s"
  step=$SECONDS
}

# The set-up list, with the libraries for the target; the tools (compiler, cmake, moc) stay
# the machine's own.
packages=(qemu-user-static ccache dpkg-dev lintian desktop-file-utils appstream)
for p in "${PACKAGES[@]}"; do
  case $p in
  build-essential) packages+=(build-essential "crossbuild-essential-$arch") ;;
  pkg-config) packages+=(pkgconf "pkgconf:$arch") ;;
  cmake | python3 | fonts-*) packages+=("$p") ;;
  *) packages+=("$p:$arch") ;;
  esac
done

root_create "cross-$arch"
lap "Debian root"
# Recommends stay out: binfmt-support among them would register qemu with the running kernel.
root_run /bin/sh -c "dpkg --add-architecture $arch && apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${packages[*]}" \
  >"$RC_WORK/install.log" 2>&1 || { tail -30 "$RC_WORK/install.log"; exit 1; }
lap "packages"
root_copy_clone /root/reportcheck
root_bind_cache "ccache-$arch" var/cache/ccache
cc="CCACHE_DIR=/var/cache/ccache CCACHE_MAXSIZE=2G"
# The package is stripped, so no debug information is compiled; the code is -O2 as on amd64.
root_run /bin/sh -c "cd /root/reportcheck && export $cc &&
  cmake -S . -B build-$arch -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRC_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -DNDEBUG' -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$arch.cmake >/dev/null &&
  cmake --build build-$arch -j$(nproc)" >"$RC_WORK/build.log" 2>&1 ||
  { tail -30 "$RC_WORK/build.log"; exit 1; }
lap "cross build"
root_run /bin/sh -c "cd /root/reportcheck && RC_RUN=$qemu scripts/test-package.sh build-$arch"
lap "package and its checks"
mkdir -p "$out"
rm -f "$out"/reportcheck_*_"$arch".deb
cp "$RC_ROOT"/root/reportcheck/build-"$arch"/reportcheck_*_"$arch".deb "$out/"

if [ -n "$parity" ]; then
  # One demo written by each build's demo writer with the same options: the same files. The
  # amd64 one is then checked by both builds' batch tool, with each engine: the same results.
  demo=(--orgs 2000 --seed 2013)
  "$parity/bin/reportcheck-demo" "$RC_WORK/demo" "${demo[@]}" >/dev/null
  _root_sudo mkdir -p "$RC_ROOT/root/parity"
  _root_sudo cp -r "$RC_WORK/demo" "$RC_ROOT/root/parity/demo"
  root_run "$qemu" "/root/reportcheck/build-$arch/bin/reportcheck-demo" "/root/parity/demo-$arch" "${demo[@]}" >/dev/null
  for f in $(ls "$RC_WORK/demo"); do
    cmp "$RC_WORK/demo/$f" "$RC_ROOT/root/parity/demo-$arch/$f" ||
      { echo "Parity: the $arch demo writer wrote another $f"; exit 1; }
  done
  "$ROOT/scripts/batch-outputs.sh" "$RC_WORK/amd64" "$RC_WORK/demo" "$parity/bin/reportcheck-batch"
  root_run /root/reportcheck/scripts/batch-outputs.sh "/root/parity/$arch" /root/parity/demo \
    "/root/reportcheck/build-$arch/bin/reportcheck-batch" "$qemu"
  diff -r "$RC_WORK/amd64" "$RC_ROOT/root/parity/$arch" || { echo "Parity: the $arch check differs from amd64"; exit 1; }
  # The demo's test under the emulator: the pinned tables written in its own process; the
  # slots that start programs skip, naming why.
  root_run /bin/sh -c "cd /root/reportcheck && export $cc && cmake -S . -B build-$arch -DRC_BUILD_TESTS=ON >/dev/null &&
    cmake --build build-$arch -j$(nproc) --target tst_demo >/dev/null &&
    cd build-$arch && ctest -R '^tst_demo\$' --output-on-failure -V" >"$RC_WORK/tst_demo.log" 2>&1 ||
    { tail -40 "$RC_WORK/tst_demo.log"; echo "Parity: tst_demo fails on $arch"; exit 1; }
  grep -m1 -o 'Totals: .*' "$RC_WORK/tst_demo.log" | sed "s/^/Parity: tst_demo on $arch under $qemu: /"
  echo "Parity on a demo of ${demo[*]}: the $arch demo writer wrote the same $(ls "$RC_WORK/demo" | wc -l) files;" \
    "its reportcheck-batch the same $(ls "$RC_WORK/amd64/memory" | tr '\n' ' ')with both engines"
  lap "parity"
fi
echo "Package for $arch: $(ls "$out"/reportcheck_*_"$arch".deb) (all $((SECONDS - started)) s)"
