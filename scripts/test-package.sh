#!/bin/bash
# Builds the Debian package from BUILD_DIR and checks it as a new user meets it: lintian
# without errors, the desktop entry and the AppStream metainfo valid, and the unpacked
# programs writing a demo into ~/.config/reportcheck/ of a temporary home and checking it.
# RC_RUN names an emulator for the programs of a package of another architecture
# (RC_RUN=qemu-aarch64-static for arm64).
set -euo pipefail
build=$(cd "${1:?usage: test-package.sh BUILD_DIR}" && pwd)
run=${RC_RUN:-}
rm -f "$build"/reportcheck_*.deb
cmake --build "$build" --target package >"$build/package.log" 2>&1 || { cat "$build/package.log"; exit 1; }
deb=$(ls "$build"/reportcheck_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "Package: $deb"
# The name, the control file and the programs agree on the architecture.
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "reportcheck_${version}_${arch}.deb" ] || { echo "package name is not for $arch"; exit 1; }

# Dependencies come from the shared libraries the programs link.
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "no shlibs dependencies"; exit 1; }
tmp=$(mktemp -d /tmp/rc-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
status=0
lintian --fail-on error "$deb" >"$tmp/lintian.txt" 2>&1 || status=$?
grep -v 'root privileges' "$tmp/lintian.txt" || true
[ "$status" = 0 ] || { echo "lintian reports errors"; exit 1; }
dpkg-deb -x "$deb" "$tmp/root"
desktop-file-validate "$tmp"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$tmp"/root/usr/share/metainfo/*.metainfo.xml
for size in 16 32 48 256; do
  test -s "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/reportcheck.png"
done
for page in reportcheck reportcheck-batch reportcheck-passwd reportcheck-demo; do
  zcat "$tmp/root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH'
done

case $arch in
amd64) machine=X86-64 ;;
arm64) machine=AArch64 ;;
*) machine="" ;;
esac
for tool in reportcheck reportcheck-batch reportcheck-passwd reportcheck-demo; do
  [ -z "$machine" ] || readelf -h "$tmp/root/usr/bin/$tool" | grep -q "Machine:.*$machine" ||
    { echo "$tool is not a program for $arch"; exit 1; }
done

# A new user: nothing but the package and a home.
mkdir -p "$tmp/home"
export HOME=$tmp/home
unset XDG_CONFIG_HOME REPORTCHECK_DIR REPORTCHECK_LOGPASSWORD
export QT_QPA_PLATFORM=offscreen
bin=$tmp/root/usr/bin
for tool in reportcheck reportcheck-batch reportcheck-passwd reportcheck-demo; do
  $run "$bin/$tool" --version | grep -qx "$tool $version" || { echo "$tool --version is not $version"; exit 1; }
done
$run "$bin/reportcheck-demo" "$HOME/.config/reportcheck" --orgs 60 >/dev/null
$run "$bin/reportcheck-batch" --out "$tmp/登记表.xls" --out "$tmp/登记表.csv" >"$tmp/batch.out"
grep -q '问题合计' "$tmp/batch.out"
test -s "$tmp/登记表.xls"
[ "$(wc -l <"$tmp/登记表.csv")" -gt 1 ]
echo "Package checked: $(tail -1 "$tmp/batch.out")"
