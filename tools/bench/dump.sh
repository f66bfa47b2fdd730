#!/usr/bin/env bash
# Benchmark of the dump conversion: generated dumps of 100 MB and 1 GB in the dump tool's XML layout, converted
# by dump2pgsql under Wine, beside native `xmllint --stream --noout` (libxml2 only parsing) on the same file.
# Whole processes are timed from outside, in pairs taken in turn (conversion, xmllint, conversion, ...), so a
# change in the machine's load weighs on both sides of a pair alike; medians are printed, and the ratio is the
# median of the pairs' ratios. Then the same pairs with both pinned to one processor. Figures to keep: on two
# cores a ratio of at least 1.3 on the 1 GB dump (the conversion parses pieces of the dump on two threads and
# writes on a third); on one core no slower than the one-thread conversion was; the peak working set of the 1 GB
# conversion within 16 MB of the 100 MB one. Last, the conversion's own rate with a window, as the Updater has one,
# without and with the Updater's progress line on it.
#   tools/bench/dump.sh BUILD_DIR [SIZES_MB...]   (default sizes: 100 1024; OT_DUMP_BENCH_PAIRS pairs, default 5)
set -euo pipefail

build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1024)
pairs=${OT_DUMP_BENCH_PAIRS:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$build/bin/dump2pgsql.exe
[ -f "$exe" ] || { echo "dump2pgsql.exe not built in $build/bin" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "xmllint is missing (Debian package libxml2-utils)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ot-dump-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

figure() { sed -n "s#^$1: \([0-9.]*\).*#\1#p" "$2" | tr -d '\r'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2];
  else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_pairs DUMP LABEL [PIN...]: `pairs` pairs in turn; one line of figures per pair into $work/LABEL.pairs:
# conversion wall s, xmllint wall s, xmllint cpu s, conversion's own MB/s, reading and writing thread cpu s, peak,
# second reading thread cpu s.
run_pairs() {
  local dump=$1 label=$2
  shift 2
  local pin=("$@") i start end conv_wall figures xmllint_wall xmllint_cpu user system
  : >"$work/$label.pairs"
  for i in $(seq 1 "$pairs"); do
    start=$(date +%s.%N)
    "${pin[@]}" wine "$exe" "Z:$dump" "Z:$work/out.sql" >"$work/conv.txt" 2>"$work/conv.err" \
      || { cat "$work/conv.err" "$work/conv.txt" >&2; exit 1; }
    end=$(date +%s.%N)
    conv_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    rm -f "$work/out.sql"
    figures=$( { TIMEFORMAT='%R %U %S'; time "${pin[@]}" xmllint --stream --noout "$dump"; } 2>&1 )
    read -r xmllint_wall user system <<<"$figures"
    xmllint_cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')
    echo "$conv_wall $xmllint_wall $xmllint_cpu $(figure "MB/s" "$work/conv.txt")" \
      "$(figure "reading thread cpu seconds" "$work/conv.txt") $(figure "writing thread cpu seconds" "$work/conv.txt")" \
      "$(figure "peak working set" "$work/conv.txt")" \
      "$(figure "second reading thread cpu seconds" "$work/conv.txt")" >>"$work/$label.pairs"
  done
}

column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }

# window_rate DUMP SWITCHES: the conversion's own MB/s, best of two runs, with a window as the Updater has one
# (/window), and with the Updater's progress line on it too (/window /progress).
window_rate() {
  local best= rate _
  for _ in 1 2; do
    # shellcheck disable=SC2086 # the switches are words of their own
    wine "$exe" "Z:$1" "Z:$work/out.sql" $2 >"$work/window.txt" 2>"$work/window.err" \
      || { cat "$work/window.err" "$work/window.txt" >&2; exit 1; }
    rm -f "$work/out.sql"
    rate=$(figure "MB/s" "$work/window.txt")
    if [ -z "$best" ] || awk -v a="$rate" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$rate; fi
  done
  echo "$best"
}

# report SIZE BYTES LABEL: one row of medians.
report() {
  local size=$1 bytes=$2 file=$work/$3.pairs
  local conv xml ratio rate reading reading2 writing xcpu cpu_ratio peak
  conv=$(column_median "$file" 1)
  xml=$(column_median "$file" 2)
  ratio=$(awk '{ if ($1 > 0) print $2 / $1 }' "$file" | median)
  xcpu=$(column_median "$file" 3)
  rate=$(column_median "$file" 4)
  reading=$(column_median "$file" 5)
  writing=$(column_median "$file" 6)
  reading2=$(column_median "$file" 8)
  # What two free processors would give: the busiest thread's time, or half of all three threads' time.
  cpu_ratio=$(awk '{ busiest = $5; if ($6 > busiest) busiest = $6; if ($8 > busiest) busiest = $8
    half = ($5 + $6 + $8) / 2; if (half > busiest) busiest = half; if (busiest > 0) print $3 / busiest }' "$file" | median)
  peak=$(column_median "$file" 7)
  awk -v s="$size" -v p="$3" -v b="$bytes" -v c="$conv" -v x="$xml" -v r="$ratio" -v m="$rate" -v rd="$reading" \
    -v rd2="$reading2" -v wr="$writing" -v xc="$xcpu" -v cr="$cpu_ratio" -v pk="$peak" 'BEGIN {
      printf "%8s %-5s %9.2f %9.2f %8.2f %7.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f\n", s, p, b / 1048576 / c,
        b / 1048576 / x, r, m, rd, rd2, wr, xc, cr, c, pk / 1048576 }'
  echo "$peak" >"$work/peak-$size-$3"
}

printf '== dump conversion benchmark: dump2pgsql under Wine against native xmllint --stream --noout, %s pairs in turn\n' \
  "$pairs"
printf '%8s %-5s %9s %9s %8s %7s %9s %9s %9s %9s %9s %9s %9s\n' "dump MB" "cores" "conv MB/s" "xml MB/s" "ratio" \
  "own MB/s" "read cpu" "read2 cpu" "write cpu" "xml cpu" "cpu ratio" "conv s" "peak MB"
declare -A window_rates
for size in "${sizes[@]}"; do
  dump=$work/dump-$size.xml
  python3 "$here/make-dump.py" "$dump" "$size"
  bytes=$(stat -c %s "$dump")
  run_pairs "$dump" two
  report "$size" "$bytes" two
  if command -v taskset >/dev/null; then
    run_pairs "$dump" one taskset -c 0
    report "$size" "$bytes" one
  fi
  window_rates[$size]="$(window_rate "$dump" /window) MB/s without, $(window_rate "$dump" "/window /progress") MB/s with"
  rm -f "$dump"
done
if [ -f "$work/peak-100-two" ] && [ -f "$work/peak-1024-two" ]; then
  awk -v a="$(cat "$work/peak-100-two")" -v b="$(cat "$work/peak-1024-two")" \
    'BEGIN { printf "peak working set, 1 GB minus 100 MB dump: %.1f MB (target: at most 16 MB)\n", (b - a) / 1048576 }'
fi
for size in "${sizes[@]}"; do
  printf 'conversion of the %s MB dump with a window, as the Updater has one, and the progress line on it: %s\n' \
    "$size" "${window_rates[$size]}"
done
cat <<'NOTE'
conv and xml MB/s: input megabytes over each whole process's elapsed time (the conversion's Wine start included);
ratio: median of the pairs' xmllint seconds over conversion seconds (target on two cores: at least 1.3 for 1 GB);
own MB/s: the rate dump2pgsql itself reports; read, read2 and write cpu: processor seconds of its reading thread,
of its second reading thread (0 when the dump was parsed whole, as on one processor) and of its writing thread;
cpu ratio: xmllint's processor seconds over what two free processors would need for the conversion's threads (the
busiest one's, or half of all three; a busy machine disturbs it less than elapsed time); cores "one": both pinned
to processor 0.
Also kept: the conversion at least 75 MB/s (2.5 times the 30 MB/s of the platform reader XmlLite alone; the
previous converter on it reached about a third of the expat one: 3.5 against 1.2 processor seconds for the same
100 MB dump, same script written).
NOTE
