#!/usr/bin/env bash
# Checks that every library file a build's programs link comes from a Debian
# package that the install lists name, or that one of those depends on: a file
# that is on this machine only because something else installed it would make the
# set-up fail on a fresh one (as libblas.so did). A file reached through Debian's
# alternatives passes when a listed package provides the same alternative, whichever
# provider this machine has chosen.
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

# The packages that own a file: the file itself, or the links that lead to it,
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

# The alternatives (update-alternatives) that the links leading to a file pass
# through, one name a line: /etc/alternatives/libblas.so-x86_64-linux-gnu gives
# libblas.so-x86_64-linux-gnu.
alternatives_on_the_way() {
  local path="$1"
  for _ in 1 2 3 4 5 6; do
    [ -L "$path" ] || break
    local next
    next="$(readlink "$path")"
    case "$next" in /*) path="$next" ;; *) path="$(dirname "$path")/$next" ;; esac
    case "$path" in /etc/alternatives/*) echo "${path#/etc/alternatives/}" ;; esac
  done
}

# The packages that own some provider of the alternatives on the way to a file:
# a machine may have chosen another provider (OpenBLAS for libblas.so) than the
# one the install lists bring, and the link works with either.
alternative_owners() {
  local name provider
  alternatives_on_the_way "$1" | while read -r name; do
    update-alternatives --list "$name" 2>/dev/null | while read -r provider; do
      owner "$provider" || true
    done
  done
}

status=0
checked=0
through_alternatives=()
while read -r file; do
  [ -n "$file" ] || continue
  checked=$((checked + 1))
  if ! packages="$(owner "$file")"; then
    echo "check_link_packages: $file belongs to no package"
    status=1
    continue
  fi
  grep -qxF -f <(echo "$packages") <<<"$allowed" && continue
  # Another provider of the same alternative, which a listed package brings, will do.
  providers="$(alternative_owners "$file" | sort -u)"
  if [ -n "$providers" ] && grep -qxF -f <(echo "$providers") <<<"$allowed"; then
    through_alternatives+=("$file ($(echo $packages) chosen here, $(grep -xF -f <(echo "$providers") <<<"$allowed" | head -n 1) listed)")
    continue
  fi
  echo "check_link_packages: $file comes from $(echo $packages), which the install lists do not bring"
  status=1
done <<<"$files"
for chosen in "${through_alternatives[@]}"; do
  echo "check_link_packages: $chosen: another provider of the same alternative"
done
[ $status -eq 0 ] && echo "check_link_packages: the $checked library files linked below $dir all come from the listed packages"
exit $status
