#!/bin/bash
# The Windows build against the Linux one, under wine: builds the project for Windows with the
# dependency cache (scripts/build-windows.sh --project), installs the setup program silently
# into a wine prefix, and checks that
#   - the Windows reportcheck-demo.exe writes the same demo database (table by table) and the
#     same statistics.ini and rule files as the Linux reportcheck-demo;
#   - the installed reportcheck-batch.exe, on a copy of the same demo, fills TMP_CONTENT (and the
#     other work tables) with the same rows and writes byte-identical --details and --summary.
# Without the cache it says so and skips (exit 0): building the cache is its own command,
# scripts/build-windows.sh --deps. Uses the Linux build in $RC_BUILD_DIR (default build/).
source "$(dirname "$0")/common.sh"

CACHE=${RC_WIN_CACHE:-/var/cache/reportcheck-win64}
WIN_BUILD=${RC_WIN_BUILD_DIR:-$ROOT/build-win64}
ORGS=${RC_WIN_TEST_ORGS:-600}
SEED=2013

if ! "$ROOT/scripts/build-windows.sh" --ready 2>/dev/null; then
  echo "Windows parity check SKIPPED: no Windows dependency cache in $CACHE."
  echo "  Build it once with: scripts/build-windows.sh --deps   (Qt takes about 55 CPU-minutes)"
  exit 0
fi
install_packages "${WIN_PACKAGES[@]}"
for tool in reportcheck-demo reportcheck-batch; do
  [ -x "$BUILD/bin/$tool" ] || { echo "no Linux build in $BUILD (run scripts/run-tests.sh)" >&2; exit 1; }
done

t0=$SECONDS
"$ROOT/scripts/build-windows.sh" --project
build_s=$((SECONDS - t0))

WORK=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; [ -n "${RC_WIN_KEEP:-}" ] || rm -rf "$WORK"' EXIT
export WINEPREFIX=$CACHE/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
unset DISPLAY
t0=$SECONDS
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The installer, as a user would run it, silently into a folder of this run.
mkdir -p "$WORK/install"
# An earlier run cut off before its uninstall leaves its registration behind; the installer would
# try to run that installation's (removed) uninstaller and stop.
wine reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\reportcheck' /f >/dev/null 2>&1 || true
setup=$(ls "$WIN_BUILD"/reportcheck-*-win64-setup.exe)
wine "$setup" /S "/D=$(winpath "$WORK/install")" >/dev/null 2>&1
[ -f "$WORK/install/reportcheck-batch.exe" ] || { echo "the installer put no reportcheck-batch.exe into $WORK/install" >&2; exit 1; }
for f in reportcheck.exe reportcheck-demo.exe sqldrivers/qsqlite.dll sqldrivers/qsqlodbc.dll \
  platforms/qwindows.dll Uninstall.exe; do
  [ -f "$WORK/install/$f" ] || { echo "the installation lacks $f" >&2; exit 1; }
done
# The start-menu entry the installer promises (per user or for all users, as wine places it).
shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name '报表审核系统.lnk' -print -quit)
[ -n "$shortcut" ] || { echo "the installer made no start-menu entry 报表审核系统" >&2; exit 1; }
install_s=$((SECONDS - t0))

fail=0
check() { # what, command...
  local what=$1
  shift
  if "$@"; then echo "  same: $what"; else echo "  DIFFERENT: $what"; fail=1; fi
}

echo "Windows parity check under wine ($(wine --version)), $ORGS organizations, seed $SEED:"
t0=$SECONDS
"$BUILD/bin/reportcheck-demo" "$WORK/linux" --orgs "$ORGS" --seed "$SEED" >/dev/null
wine "$WORK/install/reportcheck-demo.exe" "$(winpath "$WORK/windows")" --orgs "$ORGS" --seed "$SEED" >/dev/null
check "demo database" python3 "$ROOT/scripts/compare-tables.py" "$WORK/linux/demo.db" "$WORK/windows/demo.db"
for f in statistics.ini checkRuler_11.xml checkRuler_12.xml checkRuler_13.xml checkRuler_14.xml; do
  check "demo $f" cmp "$WORK/linux/$f" "$WORK/windows/$f"
done

# Both batch tools check copies of the Linux demo.
cp -a "$WORK/linux" "$WORK/batch-linux"
cp -a "$WORK/linux" "$WORK/batch-windows"
"$BUILD/bin/reportcheck-batch" --dir "$WORK/batch-linux" --details "$WORK/batch-linux/details.csv" \
  --summary "$WORK/batch-linux/summary.json" >"$WORK/linux.out" 2>&1 || { cat "$WORK/linux.out"; exit 1; }
d=$(winpath "$WORK/batch-windows")
wine "$WORK/install/reportcheck-batch.exe" --dir "$d" --details "$d\\details.csv" \
  --summary "$d\\summary.json" >"$WORK/windows.out" 2>&1 || { cat "$WORK/windows.out"; fail=1; }
check "TMP_CONTENT and the other work tables" python3 "$ROOT/scripts/compare-tables.py" \
  "$WORK/batch-linux/demo.db" "$WORK/batch-windows/demo.db" TMP_CONTENT TMP_CONTENTDETAIL \
  TMP_FORMULA TMP_FORMULAELEMENT
check "--details" cmp "$WORK/batch-linux/details.csv" "$WORK/batch-windows/details.csv"
check "--summary" cmp "$WORK/batch-linux/summary.json" "$WORK/batch-windows/summary.json"
# The uninstaller takes away what the installer put there, the start-menu entry included.
wine "$WORK/install/Uninstall.exe" /S "_?=$(winpath "$WORK/install")" >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
check "uninstaller removed the programs" test ! -e "$WORK/install/reportcheck-batch.exe"
check "uninstaller removed the start-menu entry" test ! -e "$shortcut"

echo "Problems in the register: $(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM TMP_CONTENT").fetchone()[0])' "$WORK/batch-linux/demo.db")"
echo "Times: Windows build and installer ${build_s} s, wine set-up and install ${install_s} s, checks $((SECONDS - t0)) s"
[ $fail -eq 0 ] && echo "Windows parity check passed" || echo "Windows parity check FAILED"
exit $fail
