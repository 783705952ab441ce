#!/usr/bin/env bash
# cmake/install_packages.sh against stand-ins for dpkg-query, id, sudo and apt-get: what it
# installs and how (as root, through sudo), the one message where nothing can install,
# silence where everything is installed, and the packages of each need as the list says.
# usage: install_packages_test.sh SOURCE-DIR
set -uo pipefail
source_dir=$1
script=$source_dir/cmake/install_packages.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The stand-ins: INSTALLED lists what dpkg-query calls installed, UID_IS what id -u says,
# SUDO is "yes" (sudo -n works), or "no"; apt-get and sudo note their arguments in $work/log.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
for package in "$@"; do
  case " $INSTALLED " in *" $package "*) echo "$package ii" ;; esac
done
EOF
cat >"$work/bin/id" <<'EOF'
#!/bin/bash
echo "$UID_IS"
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/bin/bash
[ "$SUDO" = yes ] || exit 1
[ "$1 $2" = "-n true" ] && exit 0
echo "sudo $*" >>"$LOG"
exec env "$@"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $* (DEBIAN_FRONTEND=$DEBIAN_FRONTEND)" >>"$LOG"
EOF
chmod +x "$work/bin/"*

# Runs the script with the stand-ins first on PATH; sets status, out, err and log.
run() {
  : >"$work/log"
  env PATH="$work/bin:/usr/bin:/bin" LOG="$work/log" INSTALLED="$installed" UID_IS="$uid" \
    SUDO="$sudo" FLUXCOMBINER_SETUP_NAME=setup bash "$script" "$@" \
    </dev/null >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  log=$(cat "$work/log")
}

# The list's own packages of a need, read here independently of the script.
listed() { awk -v need="$1" '!/^#/ && NF >= 2 { n = split($2, needs, ",");
  for (i = 1; i <= n; i++) if (needs[i] == need) { print $1; break } }' "$source_dir/packages"; }

build=$(listed build | tr '\n' ' ')
build=${build% }
[ -n "$build" ] || fail "the list has no packages for the need build"

# Every package installed: nothing printed, nothing run, whoever runs it.
for uid in 0 1000; do
  installed="$build" sudo=no
  run build
  [ "$status $out$err$log" = "0 " ] ||
    fail "all installed, uid $uid: status $status, out '$out', err '$err', ran '$log'"
done

# Root: apt-get itself, for the missing packages only, in the list's order.
installed="${build%% *}" uid=0 sudo=no
missing=${build#* }
run build
[ "$status" = 0 ] || fail "root: status $status ($err)"
[ "$out" = "setup: installing $missing" ] || fail "root: printed '$out'"
expected="apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
apt-get install -y -qq --no-install-recommends $missing (DEBIAN_FRONTEND=noninteractive)"
[ "$log" = "$expected" ] || fail "root: ran '$log'"

# A user with sudo: the same, through sudo.
installed="" uid=1000 sudo=yes
run build
[ "$status" = 0 ] || fail "sudo: status $status ($err)"
[ "$out" = "setup: installing $build" ] || fail "sudo: printed '$out'"
case $log in
  "sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq"*"sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $build"*) ;;
  *) fail "sudo: ran '$log'" ;;
esac

# A user who cannot install: one message with every missing package and the install line,
# nothing run, a failure.
installed="" uid=1000 sudo=no
run build
expected="setup: these Debian packages are missing: $build
setup: only root can install them; as root, run:
  apt-get install --no-install-recommends $build"
[ "$status" = 1 ] || fail "no way to install: status $status"
[ "$err" = "$expected" ] || fail "no way to install: said '$err'"
[ -z "$out$log" ] || fail "no way to install: printed '$out', ran '$log'"

# The needs as the list gives them; all of them; a need the list does not have.
for need in build test fluxcombiner-fits python-module:test; do
  installed="" uid=0 sudo=no
  run --list "$need"
  [ "$out" = "$(listed "$need")" ] || fail "--list $need gave '$out'"
done
run --list all
[ "$out" = "$(awk '!/^#/ && NF >= 2 { print $1 }' "$source_dir/packages")" ] ||
  fail "--list all gave '$out'"
installed="$build"
run --missing build test
[ "$out" = "$(listed test)" ] || fail "--missing build test gave '$out'"
run build no-such-need
[ "$status" = 2 ] && [[ $err == *"no-such-need"* ]] && [ -z "$log" ] ||
  fail "an unknown need: status $status, said '$err'"

[ "$failures" -eq 0 ] && echo "install_packages.sh: every case passed"
exit $((failures > 0))
