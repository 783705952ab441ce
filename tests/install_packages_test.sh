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
# SUDO is "yes" (sudo -n works), "password" (sudo -v asks, and takes the password where
# PASSWORD is "right") or "no"; apt-get and sudo note their arguments in $work/log, sudo -v
# also what the script had printed by then, and apt-get prints lines as apt-get -q does.
mkdir "$work/bin" "$work/no-sudo"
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
case $SUDO:$1 in
  yes:-n) exit 0 ;;
  yes:*) ;;
  password:-v) echo "sudo -v, after: $(cat "$OUT")" >>"$LOG"; [ "$PASSWORD" = right ] || exit 1
    echo validated >"$LOG.sudo"; exit 0 ;;
  password:-n) exit 1 ;;
  password:*) [ -e "$LOG.sudo" ] || exit 1 ;;
  *) exit 1 ;;
esac
echo "sudo $*" >>"$LOG"
exec env "$@"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $* (DEBIAN_FRONTEND=$DEBIAN_FRONTEND)" >>"$LOG"
if [ "$1" = install ]; then
  printf '%s\n' 'Reading package lists...' 'Get:1 http://deb.debian.org/debian bookworm/main amd64 g++ amd64 [1 kB]' \
    'Fetched 1 kB in 0s (10 kB/s)' 'Unpacking g++ (4:12.2.0-3) ...' 'Setting up g++ (4:12.2.0-3) ...' \
    'Processing triggers for man-db (2.11.2-2) ...'
fi
EOF
chmod +x "$work/bin/"*
# A PATH with no sudo: the stand-ins but sudo, and the programs the script calls.
for program in dpkg-query id apt-get; do ln -s "$work/bin/$program" "$work/no-sudo/$program"; done
for program in bash env cat grep dirname basename; do
  ln -s "$(command -v "$program")" "$work/no-sudo/$program"
done

# Runs the script with the stand-ins first on PATH (that of $path, where set), standard
# input from /dev/null or, where $terminal is "yes", a terminal; sets status, out, err and
# log.
run() {
  : >"$work/log"
  rm -f "$work/log.sudo"
  local command=(env PATH="${path:-$work/bin:/usr/bin:/bin}" LOG="$work/log" OUT="$work/out"
    INSTALLED="$installed" UID_IS="$uid" SUDO="$sudo" PASSWORD="${password-}"
    FLUXCOMBINER_SETUP_NAME=setup bash "$script" "$@")
  if [ "${terminal-}" = yes ]; then
    # script(1) gives the command a terminal for its standard input.
    script -qec "$(printf '%q ' "${command[@]}") >'$work/out' 2>'$work/err'" /dev/null \
      </dev/null >/dev/null 2>&1
    status=$?
  else
    "${command[@]}" </dev/null >"$work/out" 2>"$work/err"
    status=$?
  fi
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

# Root: apt-get itself, for the missing packages only, in the list's order, its progress
# shown: a line for each package fetched, unpacked and set up.
installed="${build%% *}" uid=0 sudo=no
missing=${build#* }
count=$(wc -w <<<"$missing")
run build
[ "$status" = 0 ] || fail "root: status $status ($err)"
progress="setup: apt-get update: the package lists
setup: apt-get install: $count packages and what they depend on, fetched, unpacked and set up
Get:1 http://deb.debian.org/debian bookworm/main amd64 g++ amd64 [1 kB]
Unpacking g++ (4:12.2.0-3) ...
Setting up g++ (4:12.2.0-3) ...
setup: installed $missing"
expected="setup: installing with apt-get the Debian packages missing for build (see the file packages): $missing
$progress"
[ "$out" = "$expected" ] || fail "root: printed '$out'"
expected="apt-get update -qq (DEBIAN_FRONTEND=noninteractive)
apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends $missing (DEBIAN_FRONTEND=noninteractive)"
[ "$log" = "$expected" ] || fail "root: ran '$log'"

# A user with sudo that asks no password: the same, through sudo.
installed="" uid=1000 sudo=yes
count=$(wc -w <<<"$build")
run build test
[ "$status" = 0 ] || fail "sudo: status $status ($err)"
[[ $out == "setup: installing with apt-get, through sudo, the Debian packages missing for build, test (see the file packages): $build $(listed test | tr '\n' ' ' | sed 's/ $//')
setup: apt-get update: the package lists"* ]] || fail "sudo: printed '$out'"
case $log in
  "sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq"*"sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 --no-install-recommends $build"*) ;;
  *) fail "sudo: ran '$log'" ;;
esac

# A user whose sudo asks for a password, on a terminal: what is installed and why is said
# before sudo asks; the right password installs, a wrong one is a refusal that says what
# happened, with nothing installed.
announce="setup: installing with apt-get, through sudo, the Debian packages missing for build (see the file packages): $build; sudo may ask for your password"
installed="" uid=1000 sudo=password terminal=yes password=right
run build
[ "$status" = 0 ] || fail "sudo with a password: status $status ($err)"
[[ $log == "sudo -v, after: $announce"$'\n'"sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq"* ]] ||
  fail "sudo with a password: ran '$log'"
[[ $out == "$announce"$'\n'"setup: apt-get update: the package lists"*"setup: installed $build" ]] ||
  fail "sudo with a password: printed '$out'"
password=wrong
run build
expected="setup: these Debian packages are missing: $build
setup: sudo did not let this account install them (no password given, a wrong one, or an account that may not use sudo); nothing was installed. As root, or with sudo, run:
  apt-get install --no-install-recommends $build"
[ "$status" = 1 ] || fail "a wrong password: status $status"
[ "$out" = "$announce" ] || fail "a wrong password: printed '$out'"
[ "$err" = "$expected" ] || fail "a wrong password: said '$err'"
[ "$log" = "sudo -v, after: $announce" ] || fail "a wrong password: ran '$log'"
terminal=no password=

# A user who cannot install: one message with every missing package and the install line,
# nothing run, a failure. Without a terminal, sudo that needs a password cannot ask; without
# sudo, only root can install.
for case in "password:only root can install them, or sudo, which needs a password here and has no terminal to ask on; as root, run:" \
            "no:only root can install them (sudo is not installed); as root, run:"; do
  installed="" uid=1000 sudo=${case%%:*}
  [ "$sudo" = no ] && path=$work/no-sudo
  run build
  expected="setup: these Debian packages are missing: $build
setup: ${case#*:}
  apt-get install --no-install-recommends $build"
  [ "$status" = 1 ] || fail "no way to install (sudo $sudo): status $status"
  [ "$err" = "$expected" ] || fail "no way to install (sudo $sudo): said '$err'"
  [ -z "$out$log" ] || fail "no way to install (sudo $sudo): printed '$out', ran '$log'"
  path=
done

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
