#!/bin/bash
# Builds the Debian package: build/reportcheck_<version>_amd64.deb. Install it with
#   sudo apt install ./build/reportcheck_*.deb
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}" dpkg-dev
build_project
cmake --build "$BUILD" --target package
ls "$BUILD"/reportcheck_*_amd64.deb
