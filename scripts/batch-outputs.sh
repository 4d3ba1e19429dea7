#!/bin/bash
# batch-outputs.sh OUT DEMO_DIR BATCH [EMULATOR]
# Checks a copy of the demo files of DEMO_DIR with the batch tool BATCH (run through EMULATOR
# when given), once with each engine, and leaves in OUT/<engine>/ what the check wrote: the
# register (.csv and .xls), --details, --summary, what it printed and the rows of TMP_CONTENT
# with their TMP_CONTENTDETAIL. Two builds that check alike leave identical folders
# (make-package.sh --parity compares them).
set -euo pipefail
out=$1 demo=$2 batch=$3 emulator=${4:-}
for engine in memory sql; do
  dir=$out/$engine
  work=$out/$engine.demo
  mkdir -p "$dir" "$work"
  cp "$demo"/demo.db "$demo"/statistics.ini "$demo"/checkRuler_1[1-4].xml "$work/"
  QT_QPA_PLATFORM=offscreen $emulator "$batch" --dir "$work" --engine "$engine" --no-history \
    --out "$dir/register.csv" --out "$dir/register.xls" --details "$dir/details.csv" \
    --summary "$dir/summary.json" >"$dir/stdout.txt"
  # The paths the tool prints are the run's own; the rest of what it says must agree.
  sed -i "s|$out|OUT|g" "$dir/stdout.txt"
  python3 - "$work/demo.db" >"$dir/TMP_CONTENT.txt" <<'PY'
import re, sqlite3, sys
# Each Finding in the order written, with its details; the GUIDs a run makes are masked.
guid = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")
db = sqlite3.connect(sys.argv[1])
for row in db.execute("SELECT c.*, d.* FROM TMP_CONTENT c LEFT JOIN TMP_CONTENTDETAIL d ON d.id = c.id "
                      "ORDER BY c.rowid"):
    print(guid.sub("GUID", repr(row)))
PY
  rm -rf "$work"
done
