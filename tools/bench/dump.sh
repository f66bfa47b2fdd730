#!/usr/bin/env bash
# Benchmark of the dump conversion: generated dumps of 100 MB and 1 GB in the dump tool's XML layout, converted
# by dump2pgsql under Wine, beside native `xmllint --stream --noout` (libxml2 only parsing) on the same file in
# the same run. Figures to keep: conversion throughput at least 0.8 of xmllint's, and the peak working set of the
# 1 GB conversion within 16 MB of the 100 MB one.
#   tools/bench/dump.sh BUILD_DIR [SIZES_MB...]   (default sizes: 100 1024)
set -euo pipefail

build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1024)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$build/bin/dump2pgsql.exe
[ -f "$exe" ] || { echo "dump2pgsql.exe not built in $build/bin" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "xmllint is missing (Debian package libxml2-utils)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ot-dump-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

figure() { sed -n "s#^$1: \([0-9.]*\).*#\1#p" "$2" | tr -d '\r'; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a < b) }'; }

# Best of two runs of each, alternating, so a moment of load from elsewhere on the machine weighs less.
convert() { # convert DUMP [NAME [SWITCHES]]: keeps the faster conversion's figures in $work/NAME.txt (default conv)
  local kept=$work/${2:-conv}.txt
  # shellcheck disable=SC2086 # the switches are words of their own
  wine "$exe" "Z:$1" "Z:$work/out.sql" ${3:-} >"$work/try.txt" 2>"$work/try.err" \
    || { cat "$work/try.err" "$work/try.txt" >&2; exit 1; }
  if [ ! -f "$kept" ] || faster "$(figure seconds "$work/try.txt")" "$(figure seconds "$kept")"; then
    mv "$work/try.txt" "$kept"
  fi
  rm -f "$work/out.sql"
}
xmllint_seconds= # the faster xmllint run: elapsed and processor seconds
xmllint_cpu=
parse() { # parse DUMP
  local figures
  figures=$( { TIMEFORMAT='%R %U %S'; time xmllint --stream --noout "$1"; } 2>&1 )
  read -r elapsed user system <<<"$figures"
  if faster "$elapsed" "$xmllint_seconds"; then
    xmllint_seconds=$elapsed
    xmllint_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')
  fi
}

printf '== dump conversion benchmark (dump2pgsql under Wine against native xmllint --stream; best of 2 runs each)\n'
printf '%8s %12s %10s %7s %13s %10s %9s %13s\n' "dump MB" "xmllint MB/s" "conv MB/s" "ratio" "xmllint cpu s" \
  "conv cpu s" "cpu ratio" "conv peak MB"
declare -A peak window_rates
for size in "${sizes[@]}"; do
  dump=$work/dump-$size.xml
  python3 "$here/make-dump.py" "$dump" "$size"
  bytes=$(stat -c %s "$dump")
  rm -f "$work/conv.txt" "$work/window.txt" "$work/progress.txt"
  xmllint_seconds=
  for _ in 1 2; do
    parse "$dump"
    convert "$dump"
    # With a window, as the Updater has one, without and with the Updater's progress line on it.
    convert "$dump" window /window
    convert "$dump" progress "/window /progress"
  done
  window_rates[$size]="$(figure "MB/s" "$work/window.txt") MB/s without, $(figure "MB/s" "$work/progress.txt") MB/s with"
  conv_rate=$(figure "MB/s" "$work/conv.txt")
  conv_cpu=$(figure "cpu seconds" "$work/conv.txt")
  conv_peak=$(figure "peak working set" "$work/conv.txt")
  peak[$size]=$conv_peak
  awk -v s="$size" -v b="$bytes" -v x="$xmllint_seconds" -v xc="$xmllint_cpu" -v c="$conv_rate" -v cc="$conv_cpu" \
    -v cp="$conv_peak" 'BEGIN { xr = (x > 0 ? b / 1048576 / x : 0)
      printf "%8s %12.2f %10.2f %7.2f %13.2f %10.2f %9.2f %13.1f\n", s, xr, c, (xr > 0 ? c / xr : 0), xc, cc,
        (cc > 0 ? xc / cc : 0), cp / 1048576 }'
  rm -f "$dump"
done
if [ -n "${peak[100]:-}" ] && [ -n "${peak[1024]:-}" ]; then
  awk -v a="${peak[100]}" -v b="${peak[1024]}" \
    'BEGIN { printf "peak working set, 1 GB minus 100 MB dump: %.1f MB (target: at most 16 MB)\n", (b - a) / 1048576 }'
fi
for size in "${sizes[@]}"; do
  printf 'conversion of the %s MB dump with a window, as the Updater has one, and the progress line on it: %s\n' \
    "$size" "${window_rates[$size]}"
done
printf 'ratio: conversion throughput / xmllint throughput by elapsed time; cpu ratio: the same by processor time\n'
printf '(which a busy machine disturbs less). targets: ratio at least 0.8, conversion at least 75 MB/s (2.5 times\n'
printf 'the 30 MB/s of the platform reader XmlLite alone; the previous converter on it reached about a third of\n'
printf 'the expat one: 3.5 against 1.2 processor seconds for the same 100 MB dump, same script written)\n'
