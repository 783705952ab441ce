#!/bin/sh
# The manual page, rendered for an 80-column terminal, fits it: no line is longer.
# Usage: man_page_width.sh PAGE
set -eu
rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$1" 2>&1 | col -bx)
printf '%s\n' "$rendered" | awk -v page="$1" '
  length($0) > 80 { print page ": line " NR " has " length($0) " columns: " $0; bad = 1 }
  /warning/ { print page ": " $0; bad = 1 }
  END { exit bad }'
