# Sourced by the scripts that work in a throw-away Debian 12 root (debootstrap, variant
# minbase): making it, running commands in it, removing it. Nothing of it stays on the
# machine: the root lives under /var/tmp, outside the clone, and goes with its mounts when
# the script ends, however it ends.

RC_ROOT_SUITE=bookworm
RC_ROOT=""
RC_WORK="" # scratch space on the machine's side (logs), removed with the root
RC_ROOT_BINDS=() # cache folders bound into the root, unmounted before it goes
# Kept between runs, outside the clone, so a second run neither bootstraps nor downloads again:
# the bootstrapped base system as a tarball (made again when older than RC_ROOT_CACHE_DAYS),
# and per kind of root the packages apt fetched, its lists and the compiler cache.
# `rm -rf` of the folder is always safe.
RC_ROOT_CACHE=${RC_ROOT_CACHE:-/var/cache/reportcheck-roots}
RC_ROOT_CACHE_DAYS=${RC_ROOT_CACHE_DAYS:-7}

# The Debian mirror this machine's apt uses (one-line or deb822 sources), so the root is made
# from where the machine already fetches; empty lets debootstrap choose.
root_mirror() {
  local f
  {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -r "$f" ] && sed -E 's/\[[^]]*\]//' "$f" | awk -v s="$RC_ROOT_SUITE" '$1 == "deb" && $3 == s { print $2 }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      # deb822: the URIs of a stanza whose Suites hold the plain suite, signed by Debian's keys.
      [ -r "$f" ] && awk -v s="$RC_ROOT_SUITE" 'BEGIN { RS = ""; FS = "\n" }
        { uri = ""; ok = 0; key = 1
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^URIs:/) { split($i, a, " "); uri = a[2] }
            if ($i ~ /^Suites:/) { n = split($i, b, " "); for (j = 2; j <= n; j++) if (b[j] == s) ok = 1 }
            if ($i ~ /^Signed-By:/ && $i !~ /debian-archive-keyring/) key = 0
          }
          if (ok && key && uri != "") print uri }' "$f"
    done
  } | head -1
}

# Why this machine cannot make a root, or nothing when it can.
root_unavailable() {
  [ "$(id -u)" = 0 ] || sudo -n true 2>/dev/null || { echo "needs root or sudo without a password"; return; }
  command -v debootstrap >/dev/null || { echo "debootstrap is not installed"; return; }
  local mirror
  mirror=$(root_mirror)
  python3 - "${mirror:-http://deb.debian.org/debian}" "$RC_ROOT_SUITE" <<'EOF' || echo "the Debian mirror cannot be reached"
import sys, urllib.request
urllib.request.urlopen(f"{sys.argv[1].rstrip('/')}/dists/{sys.argv[2]}/Release", timeout=20).read(1)
EOF
}

_root_sudo() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo -n "$@"; fi
}

# Unmounts what root_create mounted and deletes the root; safe to call twice.
root_remove() {
  [ -n "$RC_ROOT" ] && [ -d "$RC_ROOT" ] || return 0
  local m i
  # Downloads the archive no longer has leave the cache.
  [ ${#RC_ROOT_BINDS[@]} -eq 0 ] || root_run apt-get -qq autoclean >/dev/null 2>&1 || true
  for ((i = ${#RC_ROOT_BINDS[@]} - 1; i >= 0; i--)); do
    m=${RC_ROOT_BINDS[i]}
    if mountpoint -q "$RC_ROOT/$m"; then _root_sudo umount "$RC_ROOT/$m" || _root_sudo umount -l "$RC_ROOT/$m"; fi
  done
  RC_ROOT_BINDS=()
  for m in dev/pts dev/shm sys proc; do
    if mountpoint -q "$RC_ROOT/$m"; then _root_sudo umount "$RC_ROOT/$m" || _root_sudo umount -l "$RC_ROOT/$m"; fi
  done
  # Never delete through a mount that is left.
  if findmnt -rn -o TARGET | grep -q "^$RC_ROOT/"; then
    echo "The root $RC_ROOT still has mounts; left in place" >&2
    return 1
  fi
  _root_sudo rm -rf --one-file-system "$RC_ROOT"
  RC_ROOT=""
  [ -z "$RC_WORK" ] || rm -rf "$RC_WORK"
  RC_WORK=""
}

# root_create NAME: a fresh minimal Debian 12 in /var/tmp/rc-NAME.XXXXXX, with /proc, /sys,
# /dev/pts and /dev/shm mounted, name resolution, and no services started by packages; apt's
# downloads and lists are those of the last root of that NAME. Sets RC_ROOT and RC_WORK;
# removes both on exit of the calling script.
root_create() {
  local mirror started=$SECONDS base=$RC_ROOT_CACHE/$RC_ROOT_SUITE-minbase.tar
  mirror=$(root_mirror)
  RC_ROOT=$(mktemp -d "/var/tmp/rc-$1.XXXXXX")
  RC_WORK=$(mktemp -d "/tmp/rc-$1-work.XXXXXX")
  trap 'root_remove' EXIT
  trap 'exit 130' INT TERM
  _root_sudo mkdir -p "$RC_ROOT_CACHE"
  if [ -n "$(find "$base" -mtime -"$RC_ROOT_CACHE_DAYS" 2>/dev/null)" ]; then
    echo "Unpacking a minimal Debian 12 root (bootstrapped $(date -r "$base" +%F)) in $RC_ROOT ..."
    _root_sudo tar -xpf "$base" -C "$RC_ROOT"
  else
    echo "Making a minimal Debian 12 root in $RC_ROOT ..."
    _root_sudo debootstrap --variant=minbase "$RC_ROOT_SUITE" "$RC_ROOT" $mirror >"$RC_WORK/debootstrap.log" 2>&1 || {
      tail -20 "$RC_WORK/debootstrap.log"
      return 1
    }
    # Written aside and renamed, so a root made beside this one never unpacks half a tarball.
    _root_sudo rm -f "$RC_ROOT/var/cache/apt/archives/"*.deb
    _root_sudo tar -cpf "$base.$$" -C "$RC_ROOT" . && _root_sudo mv -f "$base.$$" "$base"
  fi
  _root_sudo mount -t proc proc "$RC_ROOT/proc"
  _root_sudo mount -t sysfs -o ro sysfs "$RC_ROOT/sys"
  _root_sudo mount -t tmpfs tmpfs "$RC_ROOT/dev/shm"
  _root_sudo mount -t devpts -o newinstance,ptmxmode=0666 devpts "$RC_ROOT/dev/pts"
  _root_sudo cp -L /etc/resolv.conf "$RC_ROOT/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' | _root_sudo tee "$RC_ROOT/usr/sbin/policy-rc.d" >/dev/null
  _root_sudo chmod 755 "$RC_ROOT/usr/sbin/policy-rc.d"
  # The root is thrown away: dpkg need not sync every file it writes (most of the install time).
  echo force-unsafe-io | _root_sudo tee "$RC_ROOT/etc/dpkg/dpkg.cfg.d/rc-unsafe-io" >/dev/null
  root_bind_cache "apt-$1/archives" var/cache/apt/archives
  root_bind_cache "apt-$1/lists" var/lib/apt/lists
  echo "Root made in $((SECONDS - started)) s"
}

# root_bind_cache NAME PATH: the cache folder NAME (made when missing) bound at PATH in the
# root, so what is written there stays for the next root.
root_bind_cache() {
  _root_sudo mkdir -p "$RC_ROOT_CACHE/$1" "$RC_ROOT/$2"
  _root_sudo mount --bind "$RC_ROOT_CACHE/$1" "$RC_ROOT/$2"
  RC_ROOT_BINDS+=("$2")
}

# root_run CMD...: runs CMD as root in the root with a clean environment and no display.
root_run() {
  _root_sudo chroot "$RC_ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# root_copy_clone DEST: the clone's files as git knows them (tracked and new ones, edits
# included, no build folders) into DEST inside the root.
root_copy_clone() {
  _root_sudo mkdir -p "$RC_ROOT/$1"
  if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | _root_sudo tar -xf - -C "$RC_ROOT/$1"
  else
    tar -C "$ROOT" --exclude='./build*' -cf - . | _root_sudo tar -xf - -C "$RC_ROOT/$1"
  fi
}
