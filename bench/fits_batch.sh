#!/usr/bin/env bash
# fluxcombiner-fits combine of many pairs: one --batch process against a process a pair,
# and against IRAF's scombine (Debian iraf, iraf-noao) run within one IRAF cl, as a peer
# for comparison only (it resamples both spectra onto a common grid: not the same job).
# Usage: bench/fits_batch.sh [pairs, default 200] [rounds, default 3]
#
# Builds the bench configuration, writes the pairs of 2000-pixel float32 images with
# astropy, then in each round, side by side: the separate processes (one after another),
# --batch -j 1, --batch -j 4 and, where irafcl is installed, scombine of every pair in one
# cl session. Prints each round's seconds, then the medians and the ratios of the medians.
# A --batch output is checked against the separate run's bytes first.
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-200}
rounds=${2:-3}

cmake --preset bench >/dev/null
cmake --build --preset bench --target fluxcombiner-fits >/dev/null
fits=$PWD/build/bench/app/fluxcombiner-fits

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - "$pairs" <<'PY'
import sys
import numpy as np
from astropy.io import fits
rng = np.random.default_rng(1)
for k in range(int(sys.argv[1])):
    for name, crval in ((f"a{k}.fits", 4000.0), (f"b{k}.fits", 4000.37 + 0.01 * (k % 7))):
        hdu = fits.PrimaryHDU((1 + 0.1 * rng.standard_normal(2000)).astype(np.float32))
        h = hdu.header
        h["CRVAL1"], h["CRPIX1"], h["CDELT1"], h["CD1_1"] = crval, 1.0, 1.0, 1.0
        h["CTYPE1"], h["CUNIT1"], h["DC-FLAG"], h["BUNIT"] = "LINEAR", "Angstrom", 0, "adu"
        hdu.writeto(name)
PY
: > jobs.tsv
: > iraf.cl
echo "noao" >> iraf.cl
echo "onedspec" >> iraf.cl
for ((k = 0; k < pairs; k++)); do
  printf 'a%d.fits\tb%d.fits\tbatch%d.fits\n' "$k" "$k" "$k" >> jobs.tsv
  printf 'scombine ("a%d.fits,b%d.fits", "iraf%d.fits", combine="average", group="all", reject="none", first-, logfile="")\n' \
    "$k" "$k" "$k" >> iraf.cl
done
echo "logout" >> iraf.cl

"$fits" combine --batch jobs.tsv
"$fits" combine a0.fits b0.fits single0.fits
cmp batch0.fits single0.fits

seconds() {  # the wall-clock seconds of the command "$@"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
separate() {
  for ((k = 0; k < pairs; k++)); do "$fits" combine "a$k.fits" "b$k.fits" "single$k.fits"; done
}
scombine() {
  rm -f iraf*.fits
  HOME=$work USER=${USER:-bench} irafcl < iraf.cl >/dev/null 2>&1
}
have_iraf=0
command -v irafcl >/dev/null 2>&1 && have_iraf=1

declare -a t_sep t_b1 t_b4 t_iraf
printf '%-6s %12s %12s %12s %12s\n' round separate "batch -j1" "batch -j4" scombine
for ((r = 1; r <= rounds; r++)); do
  t_sep+=("$(seconds separate)")
  t_b1+=("$(seconds "$fits" combine --batch jobs.tsv -j 1)")
  t_b4+=("$(seconds "$fits" combine --batch jobs.tsv -j 4)")
  if ((have_iraf)); then t_iraf+=("$(seconds scombine)"); else t_iraf+=("nan"); fi
  printf '%-6s %12.3f %12.3f %12.3f %12s\n' "$r" "${t_sep[-1]}" "${t_b1[-1]}" "${t_b4[-1]}" "${t_iraf[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
m_sep=$(median "${t_sep[@]}")
m_b1=$(median "${t_b1[@]}")
m_b4=$(median "${t_b4[@]}")
echo "medians of $rounds rounds, $pairs pairs of 2000 pixels:"
printf '  separate processes %.3f s (%.2f ms a pair)\n' "$m_sep" "$(echo "$m_sep * 1000 / $pairs" | bc -l)"
printf '  --batch -j 1       %.3f s (%.2f ms a pair), separate / batch = %.2f\n' "$m_b1" \
  "$(echo "$m_b1 * 1000 / $pairs" | bc -l)" "$(echo "$m_sep / $m_b1" | bc -l)"
printf '  --batch -j 4       %.3f s (%.2f ms a pair), separate / batch = %.2f\n' "$m_b4" \
  "$(echo "$m_b4 * 1000 / $pairs" | bc -l)" "$(echo "$m_sep / $m_b4" | bc -l)"
if ((have_iraf)); then
  m_iraf=$(median "${t_iraf[@]}")
  printf '  IRAF scombine, one cl %.3f s (%.2f ms a pair): scombine / batch -j 1 = %.2f, scombine / batch -j 4 = %.2f\n' \
    "$m_iraf" "$(echo "$m_iraf * 1000 / $pairs" | bc -l)" "$(echo "$m_iraf / $m_b1" | bc -l)" \
    "$(echo "$m_iraf / $m_b4" | bc -l)"
fi
