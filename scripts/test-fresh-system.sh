#!/bin/bash
# Runs the README's demo command as a new user meets it: on a minimal Debian 12 with nothing
# but the base system (debootstrap, variant minbase) and no display, so run-demo.sh installs
# every package it needs itself, builds and runs the batch check on the demo, which must write
# its register. A package missing from the set-up list fails here, not on the user's machine.
# Skips, saying why, where the machine cannot make such a root (no root rights, no
# debootstrap, no mirror). RC_SKIP_FRESH_SYSTEM=1 skips it; RC_FRESH_SYSTEM_TESTS=1 also runs
# the README's test command there afterwards (without the sanitizer run; long).
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/debian-root.sh"

if [ "${RC_SKIP_FRESH_SYSTEM:-}" = 1 ]; then
  echo "Fresh-system check skipped (RC_SKIP_FRESH_SYSTEM=1)"
  exit 0
fi
why=$(root_unavailable)
if [ -n "$why" ]; then
  echo "Fresh-system check skipped: $why"
  exit 0
fi

started=$SECONDS
root_create fresh
root_copy_clone /root/reportcheck
step=$SECONDS
log=$RC_WORK/demo.log
status=0
root_run /bin/bash -c 'cd /root/reportcheck && ./scripts/run-demo.sh' >"$log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  tail -40 "$log"
  echo "Fresh system: run-demo.sh failed (exit $status)"
  exit 1
fi
grep -q '问题合计' "$log" || { tail -20 "$log"; echo "Fresh system: no summary"; exit 1; }
register=$(sed -n 's/^登记表已写入：//p' "$log" | tail -1)
[ -n "$register" ] && _root_sudo test -s "$RC_ROOT$register" || {
  tail -20 "$log"
  echo "Fresh system: the register was not written"
  exit 1
}
echo "Fresh system: run-demo.sh installed, built and wrote $register in $((SECONDS - step)) s" \
  "(all $((SECONDS - started)) s)"

if [ "${RC_FRESH_SYSTEM_TESTS:-}" = 1 ]; then
  step=$SECONDS
  root_run /bin/bash -c 'cd /root/reportcheck && RC_SKIP_SANITIZERS=1 RC_SKIP_FRESH_SYSTEM=1 RC_SKIP_ARM64=1 \
    ./scripts/run-tests.sh' >"$log" 2>&1 || { tail -60 "$log"; echo "Fresh system: run-tests.sh failed"; exit 1; }
  grep -E 'tests passed|Package checked' "$log"
  echo "Fresh system: run-tests.sh passed in $((SECONDS - step)) s"
fi
