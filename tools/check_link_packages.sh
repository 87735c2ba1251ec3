#!/usr/bin/env bash
# Checks that every library file a build's programs link comes from a Debian
# package that the install lists name, or that one of those depends on: a file
# that is on this machine only because something else installed it would make the
# set-up fail on a fresh one (as libblas.so did).
#   check_link_packages.sh DIR -- PACKAGE...
# DIR: a build directory, or one target's CMakeFiles/NAME.dir; every link.txt
# below it is read. Prints one line per file no listed package brings; status 1 then.
set -euo pipefail

usage() { echo "usage: check_link_packages.sh DIR -- PACKAGE..."; }
case "${1:-}" in -h|--help) usage; exit 0 ;; esac
[ $# -ge 3 ] && [ "$2" = "--" ] || { usage >&2; exit 2; }
dir="$1"; shift 2
[ -d "$dir" ] || { echo "check_link_packages: no directory $dir" >&2; exit 2; }
command -v dpkg-query >/dev/null || { echo "check_link_packages: needs dpkg (Debian)" >&2; exit 2; }

# The listed packages and everything they depend on, as installed.
allowed="$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "$@" 2>/dev/null | grep -v '^ ' | tr -d '<>' | sort -u)"

# Every library file named on a link line: absolute paths, and -lNAME as the
# compiler finds it.
mapfile -t links < <(find "$dir" -name link.txt -print)
[ ${#links[@]} -gt 0 ] || { echo "check_link_packages: no link.txt below $dir (not built?)" >&2; exit 2; }
files="$(cat "${links[@]}" | tr ' ' '\n' | sort -u | while read -r word; do
  case "$word" in
    /*.so|/*.so.*|/*.a) echo "$word" ;;
    -l*) "${CXX:-c++}" -print-file-name="lib${word#-l}.so" ;;
  esac
done | sort -u)"

# The package that owns a file: the file itself, or the links that lead to it,
# one step at a time (libblas.so is a link through /etc/alternatives, owned by no
# package, to the one that libblas-dev installs).
owner() {
  local path="$1" package
  for _ in 1 2 3 4 5 6; do
    if package="$(dpkg-query -S "$path" 2>/dev/null | grep -v '^diversion' | head -n 1)"; then
      echo "${package%%: *}" | tr ',' '\n' | sed 's/^ *//; s/:.*//'
      return 0
    fi
    [ -L "$path" ] || break
    local next
    next="$(readlink "$path")"
    case "$next" in /*) path="$next" ;; *) path="$(dirname "$path")/$next" ;; esac
  done
  return 1
}

status=0
checked=0
while read -r file; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  if ! packages="$(owner "$file")"; then
    echo "check_link_packages: $file belongs to no package"
    status=1
    continue
  fi
  if ! grep -qxF -f <(echo "$packages") <<<"$allowed"; then
    echo "check_link_packages: $file comes from $(echo $packages), which the install lists do not bring"
    status=1
  fi
done <<<"$files"
[ $status -eq 0 ] && echo "check_link_packages: the $checked library files linked below $dir all come from the listed packages"
exit $status
