#!/usr/bin/env bash
# Installs the Debian packages that the named needs call for (see the file `packages` at
# the root) and that are not installed yet, with apt-get: directly as root, otherwise
# through sudo. Prints nothing where everything is installed already. Where neither can
# install, it names every missing package and the install line, and fails at once.
#
# usage: cmake/install_packages.sh [--list | --missing] NEED...
#   NEED       a need of the list's second column, or `all` for every package
#   --list     prints the packages of the needs, one a line, and installs nothing
#   --missing  prints those that are not installed, one a line, and installs nothing
set -euo pipefail

list_file="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/packages"
me=${FLUXCOMBINER_SETUP_NAME:-$(basename "$0")}

mode=install
case ${1-} in
  --list | --missing) mode=${1#--}; shift ;;
esac
if [ $# -eq 0 ]; then
  echo "usage: cmake/install_packages.sh [--list | --missing] NEED..." >&2
  exit 2
fi

# The packages of the needs, in the file's order, each once.
known=()
wanted=()
while read -r package needs _; do
  case $package in '' | '#'*) continue ;; esac
  IFS=, read -ra package_needs <<<"$needs"
  known+=("${package_needs[@]}")
  for need in "${package_needs[@]}"; do
    for asked in "$@"; do
      if [ "$need" = "$asked" ] || [ "$asked" = all ]; then
        wanted+=("$package")
        continue 3
      fi
    done
  done
done <"$list_file"
for asked in "$@"; do
  case " all ${known[*]} " in
    *" $asked "*) ;;
    *) echo "$me: no package in $list_file is needed by '$asked'" >&2; exit 2 ;;
  esac
done

if [ "$mode" = list ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# dpkg-query names each installed package with its state ("ii" once installed), and
# says nothing of a package it does not know.
declare -A state=()
while read -r package abbrev; do
  state[$package]=$abbrev
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for package in "${wanted[@]}"; do
  [ "${state[$package]-}" = ii ] || missing+=("$package")
done

if [ "$mode" = missing ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -gt 0 ] || exit 0

install_line="apt-get install --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=(env)
elif command -v sudo >/dev/null 2>&1 &&
     { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
  as_root=(sudo)
else
  cat >&2 <<EOF
$me: these Debian packages are missing: ${missing[*]}
$me: only root can install them; as root, run:
  $install_line
EOF
  exit 1
fi

echo "$me: installing ${missing[*]}"
# The packages are named above, so debconf asks nothing.
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
