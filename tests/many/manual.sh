#!/usr/bin/env bash
# The manual page of fluxcombiner-many: groff finds nothing to warn about, and rendered by
# man for a terminal of 80 columns every line fits.
# Usage: manual.sh TOOL FLUXCOMBINER-MANY PAGE
source "$(dirname "$0")/common.sh"
page=${paths[2]}

check "groff gives no warning" test -z "$(groff -man -ww -z "$page" 2>&1)"
MANWIDTH=80 man -l "$page" 2>man.err | col -b >rendered
check "man renders the page" test -s rendered -a ! -s man.err
check "every line fits 80 columns" test "$(wc -L <rendered)" -le 80
check "the options are all described" \
  test "$(grep -c -E '^ {7}(-j N|--joblog FILE|--per-job K|--sshloginfile FILE|-h, --help)' rendered)" = 5
finish
