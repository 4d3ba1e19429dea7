#!/bin/bash
# Fails when a tracked C++ file drifts from .clang-format, naming the files.
set -euo pipefail
cd "$(dirname "$0")/.."
drift=()
while IFS= read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || drift+=("$f")
done < <(git ls-files '*.cpp' '*.h')
if [ ${#drift[@]} -gt 0 ]; then
  echo "Formatting differs from .clang-format in ${#drift[@]} file(s) (fix with clang-format -i):"
  printf '  %s\n' "${drift[@]}"
  exit 1
fi
echo "Formatting: every C++ file follows .clang-format"
