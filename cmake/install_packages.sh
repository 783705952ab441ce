#!/usr/bin/env bash
# Installs the Debian packages that the named needs call for (see the file `packages` at
# the root) and that are not installed yet, with apt-get: directly as root, otherwise
# through sudo. Prints nothing where everything is installed already. Otherwise it first
# says what it installs and for which needs (before sudo may ask for a password), then
# shows apt-get's progress, a line for each package fetched, unpacked and set up. Where
# neither root nor sudo can install (sudo refused, or has no terminal to ask for a
# password on), it says so, naming every missing package and the install line, and fails.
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
# What is installed and why, said before anything can ask for a password.
needs=$(printf '%s, ' "$@")
what="the Debian packages missing for ${needs%, } (see the file packages): ${missing[*]}"
refuse() {
  echo "$me: these Debian packages are missing: ${missing[*]}" >&2
  echo "$me: $1" >&2
  echo "  $install_line" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  as_root=(env)
  echo "$me: installing with apt-get $what"
elif ! command -v sudo >/dev/null 2>&1; then
  refuse "only root can install them (sudo is not installed); as root, run:"
elif sudo -n true 2>/dev/null; then
  as_root=(sudo)
  echo "$me: installing with apt-get, through sudo, $what"
elif [ -t 0 ]; then
  as_root=(sudo)
  echo "$me: installing with apt-get, through sudo, $what; sudo may ask for your password"
  if ! sudo -v; then
    refuse "sudo did not let this account install them (no password given, a wrong one, or an account that may not use sudo); nothing was installed. As root, or with sudo, run:"
  fi
else
  refuse "only root can install them, or sudo, which needs a password here and has no terminal to ask on; as root, run:"
fi

# The progress: apt-get's lines for each package fetched, unpacked and set up.
progress() { grep --line-buffered -E '^(Get:[0-9]+ |Unpacking |Setting up )' || true; }
echo "$me: apt-get update: the package lists"
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get update -qq
echo "$me: apt-get install: ${#missing[@]} packages and what they depend on, fetched, unpacked and set up"
# The packages are named above, so debconf asks nothing.
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends "${missing[@]}" | progress
echo "$me: installed ${missing[*]}"
