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

printf '== dump conversion benchmark (dump2pgsql under Wine)\n'
printf '%8s %10s %10s %10s %8s %12s %12s\n' "dump MB" "read MB/s" "conv MB/s" "ratio" "rows" "read peak MB" "conv peak MB"
declare -A peak
for size in "${sizes[@]}"; do
  dump=$work/dump-$size.xml
  python3 "$here/make-dump.py" "$dump" "$size"
  # The reader alone first, so both runs find the file in the page cache alike.
  wine "$exe" /read "Z:$dump" >"$work/read.txt" 2>"$work/read.err" || { cat "$work/read.err"; exit 1; }
  wine "$exe" "Z:$dump" "Z:$work/out.sql" >"$work/conv.txt" 2>"$work/conv.err" || { cat "$work/conv.err" "$work/conv.txt"; exit 1; }
  read_rate=$(figure "MB/s" "$work/read.txt")
  conv_rate=$(figure "MB/s" "$work/conv.txt")
  read_peak=$(figure "peak working set" "$work/read.txt")
  conv_peak=$(figure "peak working set" "$work/conv.txt")
  rows=$(figure "rows" "$work/conv.txt")
  peak[$size]=$conv_peak
  awk -v s="$size" -v r="$read_rate" -v c="$conv_rate" -v n="$rows" -v rp="$read_peak" -v cp="$conv_peak" \
    'BEGIN { printf "%8s %10.2f %10.2f %10.2f %8s %12.1f %12.1f\n", s, r, c, (r > 0 ? c / r : 0), n, rp / 1048576, cp / 1048576 }'
  rm -f "$dump" "$work/out.sql"
done
if [ -n "${peak[100]:-}" ] && [ -n "${peak[1024]:-}" ]; then
  awk -v a="${peak[100]}" -v b="${peak[1024]}" \
    'BEGIN { printf "peak working set, 1 GB minus 100 MB dump: %.1f MB (target: at most 16 MB)\n", (b - a) / 1048576 }'
fi
printf 'target: conversion at least 0.7 of the reader alone\n'
