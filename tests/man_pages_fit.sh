#!/usr/bin/env bash
# Every manual page in the given directory renders without formatter warnings into lines
# that fit 80 columns, as `man -l PAGE | col -b` shows it at MANWIDTH=80. Exits 77 (the
# test is then reported as skipped) where man or col is not installed.
# Usage: man_pages_fit.sh DOC_DIR
set -uo pipefail
doc_dir=$1
for tool in man col; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: '$tool' is not installed (Debian package man-db, which brings groff-base and col)"
    exit 77
  fi
done

shopt -s nullglob
pages=("$doc_dir"/*.[1-9])
if [ ${#pages[@]} -eq 0 ]; then
  echo "no manual pages in $doc_dir"
  exit 1
fi

status=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for page in "${pages[@]}"; do
  # A clean environment: no pager, no options from the user's MANOPT or MANROFFOPT. The C
  # locale renders plain ASCII, so a line's length in bytes is its width in columns;
  # col -bx removes overstrikes and writes blanks for tabs.
  if ! text=$(env -i PATH="$PATH" LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>"$errors" |
              col -bx); then
    echo "$page: man -l failed"
    cat "$errors"
    status=1
    continue
  fi
  if [ -s "$errors" ]; then
    echo "$page: the formatter warned:"
    cat "$errors"
    status=1
  fi
  if [ -z "$text" ]; then
    echo "$page: renders as nothing"
    status=1
    continue
  fi
  wide=$(awk 'length($0) > 80 { printf "  line %d, %d columns: %s\n", NR, length($0), $0 }' \
           <<<"$text")
  if [ -n "$wide" ]; then
    echo "$page: lines wider than 80 columns:"
    echo "$wide"
    status=1
  fi
done
[ $status -eq 0 ] && echo "${#pages[@]} manual page(s) fit 80 columns"
exit $status
