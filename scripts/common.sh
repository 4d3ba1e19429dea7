# Shared by the set-up scripts: Debian packages and the build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${RC_BUILD_DIR:-$ROOT/build}

PACKAGES=(build-essential cmake pkg-config python3
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc libgl-dev
  libxml2-dev libxlsxwriter-dev zlib1g-dev libsqlite3-dev unixodbc unixodbc-dev libfreexl-dev libminizip-dev
  fonts-wqy-microhei)
# LibreOffice opens the exported workbooks as a spreadsheet program of another maker would;
# debootstrap makes the throw-away Debian roots of the fresh-system and arm64 checks.
TEST_PACKAGES=(postgresql-15 odbc-postgresql xvfb xauth poppler-utils python3-xlrd python3-openpyxl
  libreoffice-calc-nogui dpkg-dev lintian desktop-file-utils appstream clang-format debootstrap)
# The Windows build (scripts/build-windows.sh) and its check under wine.
WIN_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  nsis wine wine64 dpkg-dev tcl ninja-build perl ccache)

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# build_project [TARGET...]: everything, or only the targets named.
build_project() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" ${1:+--target "$@"}
}
