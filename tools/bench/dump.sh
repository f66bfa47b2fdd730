#!/usr/bin/env bash
# Benchmark of the dump conversion: generated dumps of 100 MB and 1 GB in the dump tool's XML layout, converted
# by dump2pgsql, beside the platform reader alone reading the same file (a read loop with no output).
# Figures to keep: conversion throughput / reader throughput close to 1 (at least 0.7), and the peak working
# set of the 1 GB conversion within 16 MB of the 100 MB one.
#   tools/bench/dump.sh BUILD_DIR [SIZES_MB...]   (default sizes: 100 1024)
set -euo pipefail

build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1024)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$build/bin/dump2pgsql.exe
[ -f "$exe" ] || { echo "dump2pgsql.exe not built in $build/bin" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ot-dump-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

figure() { sed -n "s#^$1: \([0-9.]*\).*#\1#p" "$2" | tr -d '\r'; }

# Best of two runs of each, alternating, so a moment of load from elsewhere on the machine weighs less.
run() { # run OUT ARGS...: keeps the run with the shorter time in OUT
  local out=$1
  shift
  wine "$exe" "$@" >"$work/try.txt" 2>"$work/try.err" || { cat "$work/try.err" "$work/try.txt" >&2; exit 1; }
  if [ ! -f "$out" ] || awk -v a="$(figure seconds "$work/try.txt")" -v b="$(figure seconds "$out")" 'BEGIN { exit !(a < b) }'; then
    mv "$work/try.txt" "$out"
  fi
}

printf '== dump conversion benchmark (dump2pgsql under Wine; best of 2 runs each)\n'
printf '%8s %10s %10s %7s %9s %9s %10s %12s %12s\n' "dump MB" "read MB/s" "conv MB/s" "ratio" "read cpu" "conv cpu" "cpu ratio" \
  "read peak MB" "conv peak MB"
declare -A peak
for size in "${sizes[@]}"; do
  dump=$work/dump-$size.xml
  python3 "$here/make-dump.py" "$dump" "$size"
  rm -f "$work/read.txt" "$work/conv.txt"
  for _ in 1 2; do
    run "$work/read.txt" /read "Z:$dump"
    run "$work/conv.txt" "Z:$dump" "Z:$work/out.sql"
  done
  read_rate=$(figure "MB/s" "$work/read.txt")
  conv_rate=$(figure "MB/s" "$work/conv.txt")
  read_cpu=$(figure "cpu seconds" "$work/read.txt")
  conv_cpu=$(figure "cpu seconds" "$work/conv.txt")
  read_peak=$(figure "peak working set" "$work/read.txt")
  conv_peak=$(figure "peak working set" "$work/conv.txt")
  peak[$size]=$conv_peak
  awk -v s="$size" -v r="$read_rate" -v c="$conv_rate" -v rc="$read_cpu" -v cc="$conv_cpu" -v rp="$read_peak" \
    -v cp="$conv_peak" 'BEGIN { printf "%8s %10.2f %10.2f %7.2f %9.2f %9.2f %10.2f %12.1f %12.1f\n", s, r, c,
      (r > 0 ? c / r : 0), rc, cc, (cc > 0 ? rc / cc : 0), rp / 1048576, cp / 1048576 }'
  rm -f "$dump" "$work/out.sql"
done
if [ -n "${peak[100]:-}" ] && [ -n "${peak[1024]:-}" ]; then
  awk -v a="${peak[100]}" -v b="${peak[1024]}" \
    'BEGIN { printf "peak working set, 1 GB minus 100 MB dump: %.1f MB (target: at most 16 MB)\n", (b - a) / 1048576 }'
fi
printf 'target: conversion at least 0.7 of the reader alone (ratio: by elapsed time; cpu ratio: by processor time)\n'
