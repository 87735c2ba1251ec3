#!/usr/bin/env bash
# Runs the README's set-up commands on fresh Debian 12 systems: minimal roots
# (debootstrap --variant=minbase bookworm) entered with chroot, each with a clone
# of this repository's committed HEAD in /root/smile.
#   bash tools/check_fresh_debian.sh WORK_DIR [ROOT...]
# ROOT (both unless named):
#   fresh     `bash tools/setup.sh run` (it builds, then ends at "failed to open
#             display": a root has no X display) and `cmake --install` after it,
#             then `bash tools/setup.sh test` and `cmake --install` once more
#   openblas  libopenblas-dev installed first (a second provider of libblas.so and
#             liblapack.so), then `bash tools/setup.sh test`
# Needs root, debootstrap and Debian's mirror (DEBIAN_MIRROR, default
# http://deb.debian.org/debian). WORK_DIR/base, the bare system, is made once and
# copied for each root; each root's output goes to WORK_DIR/ROOT.log. SMILE_JOBS
# is handed to the set-up. About 20 minutes a root. Not part of the test command.
set -euo pipefail

usage="usage: bash tools/check_fresh_debian.sh WORK_DIR [fresh] [openblas]"
case "${1:-}" in
-h|--help) echo "$usage"; sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
""|-*) echo "$usage" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$1"
work="$(cd "$1" && pwd)"
shift
roots=("$@")
[ ${#roots[@]} -gt 0 ] || roots=(fresh openblas)
for name in "${roots[@]}"; do
  case "$name" in fresh|openblas) ;; *) echo "check_fresh_debian: unknown root '$name'" >&2; echo "$usage" >&2; exit 2 ;; esac
done
[ "$(id -u)" -eq 0 ] || { echo "check_fresh_debian: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "check_fresh_debian: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"

if [ ! -e "$work/base/.complete" ]; then
  echo "check_fresh_debian: debootstrap --variant=minbase bookworm $work/base"
  rm -rf "$work/base"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/base.log" 2>&1 ||
    { tail -5 "$work/base.log"; exit 1; }
  touch "$work/base/.complete"
fi

mounted=()
unmount_all() {
  local m
  for m in "${mounted[@]}"; do umount -R "$m" 2>/dev/null || umount -R -l "$m" 2>/dev/null || true; done
  mounted=()
}
trap unmount_all EXIT

# in_root ROOT COMMAND: COMMAND run by bash inside ROOT as root, in a clean
# environment (no DISPLAY), from the clone.
in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${SMILE_JOBS:+SMILE_JOBS=$SMILE_JOBS} bash -c "cd /root/smile && $2"
}

# installs_program ROOT: the README's install line, into a scratch prefix: the
# program alone in bin/, the eight pictures in share/smile-detector/.
installs_program() {
  in_root "$1" 'rm -rf /tmp/prefix && cmake --install build --prefix /tmp/prefix >/dev/null &&
    [ "$(ls /tmp/prefix/bin)" = smile-detector ] && [ "$(ls /tmp/prefix/share/smile-detector | wc -l)" -eq 8 ] &&
    echo "check_fresh_debian: installed: $(cd /tmp/prefix && find . -type f | sort | tr "\n" " ")"'
}

check_root() {
  local name="$1" root="$work/$1"
  echo "check_fresh_debian: $name: a copy of the bare system in $root"
  rm -rf "$root"
  cp -a "$work/base" "$root" && cp /etc/resolv.conf "$root/etc/resolv.conf" &&
    git clone -q --no-local "$here" "$root/root/smile" || return 1
  mount -t proc proc "$root/proc" && mounted+=("$root/proc") &&
    mount -t sysfs sys "$root/sys" && mounted+=("$root/sys") &&
    mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounted+=("$root/dev") || return 1
  local started=$SECONDS
  case "$name" in
  fresh)
    # `run` ends at GLUT's "failed to open display" (status 1) once it has built.
    local status=0
    in_root "$root" 'bash tools/setup.sh run' >"$root.run.log" 2>&1 || status=$?
    if [ "$status" -ne 1 ] || ! grep -q "failed to open display" "$root.run.log"; then
      echo "check_fresh_debian: $name: FAIL: setup.sh run (status $status): $(tail -5 "$root.run.log")"
      return 1
    fi
    echo "check_fresh_debian: $name: setup.sh run built and started the program ($((SECONDS - started)) s): $(grep "failed to open display" "$root.run.log")"
    grep '^setup: leaving out' "$root.run.log" || true
    installs_program "$root" || { echo "check_fresh_debian: $name: FAIL: cmake --install after run"; return 1; }
    ;;
  openblas)
    in_root "$root" 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libopenblas-dev >/dev/null' ||
      { echo "check_fresh_debian: $name: FAIL: apt-get install libopenblas-dev"; return 1; }
    echo "check_fresh_debian: $name: libopenblas-dev installed; libblas.so is $(in_root "$root" 'readlink -f /usr/lib/x86_64-linux-gnu/libblas.so')"
    ;;
  esac
  started=$SECONDS
  if ! in_root "$root" 'bash tools/setup.sh test' >"$root.log" 2>&1; then
    echo "check_fresh_debian: $name: FAIL: setup.sh test: $(tail -5 "$root.log")"
    return 1
  fi
  echo "check_fresh_debian: $name: setup.sh test passed ($((SECONDS - started)) s): $(tail -n 1 "$root.log")"
  grep '^check_link_packages:' "$root.log" || true
  if [ "$name" = fresh ]; then
    installs_program "$root" || { echo "check_fresh_debian: $name: FAIL: cmake --install after test"; return 1; }
  fi
  unmount_all
}

status=0
for name in "${roots[@]}"; do
  check_root "$name" || status=1
  unmount_all
done
[ $status -eq 0 ] && echo "check_fresh_debian: ok: ${roots[*]}"
exit $status
