#!/bin/bash
# Installs what the program needs, builds, and starts it on the embedded demo database.
# Without a display it runs the batch check on the demo instead and writes the register.
source "$(dirname "$0")/common.sh"
install_packages "${PACKAGES[@]}"
# Only what the demo needs: the window, the batch tool and the demo files beside them.
build_project reportcheck reportcheck-batch rc_demo_files
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD/bin/reportcheck"
fi
echo "没有图形显示（DISPLAY 未设置）：改为在演示数据库上运行批量校核。"
# The tool prints the summary and the path of the register it wrote.
exec "$BUILD/bin/reportcheck-batch" --dir "$BUILD/bin" --out "$(mktemp -d)/报表校核情况.xls"
