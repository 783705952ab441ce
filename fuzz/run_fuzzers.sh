#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time on a copy of its seed corpus.
# A crash, a sanitizer report, a leak or a hang (an input running past 10 s) fails.
# Usage: fuzz/run_fuzzers.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
targets="free_read fast_read run"
# FITS import, where CFITSIO is found and fluxcombiner-fits is built.
[ -x build/fuzz/fuzz/fuzz_fits_import ] && targets="$targets fits_import"
for target in $targets; do
  mkdir -p "$work/$target/corpus"
  cp fuzz/corpus/$target/* "$work/$target/corpus/"
  echo "== fuzz_$target for ${seconds}s"
  if (cd "$work/$target" && "$OLDPWD/build/fuzz/fuzz/fuzz_$target" "$work/$target/corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
        -print_final_stats=1 >log 2>&1); then
    grep -E '^stat::number_of_executed_units|^Done' "$work/$target/log" || true
  else
    status=1
    tail -n 60 "$work/$target/log"
    for artifact in "$work/$target"/crash-* "$work/$target"/leak-* "$work/$target"/timeout-* \
                    "$work/$target"/oom-*; do
      [ -e "$artifact" ] || continue
      echo "-- $artifact:"
      od -c "$artifact" | head -n 40
    done
  fi
done
exit $status
