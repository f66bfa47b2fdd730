#!/usr/bin/env bash
# The status monitor: service-manager opens per poll, and the processor seconds an idle OtManager uses over a minute
# (OT_MONITOR_IDLE_SECONDS) with the interval the registry gives (5000 ms when RefreshTime is not set), with the
# check whether the server answers on; and the redraw time of Server Details with an hour of samples. Wine
# answers GetProcessTimes only for the calling process, so the manager's time is read from /proc here.
# $1: the build folder. OtManager makes windows: ./run bench provides the display.
set -euo pipefail
BUILD_DIR=$1
IDLE=${OT_MONITOR_IDLE_SECONDS:-60}
bench() { wine "$BUILD_DIR/bin/MonitorBench.exe" "$@" </dev/null 2>/dev/null; }

bench opens
bench details

# The Linux process of this build's OtManager.exe.
manager=$(winepath -w "$BUILD_DIR/bin/OtManager.exe" 2>/dev/null)
manager_pid() {
  local p
  for p in /proc/[0-9]*; do
    if tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF -- "$manager"; then
      echo "${p#/proc/}"
      return 0
    fi
  done
  return 1
}
# utime + stime of a process, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

bench idle "$IDLE" &
runner=$!
pid=
for _ in $(seq 1 100); do
  pid=$(manager_pid) && break
  sleep 0.2
done
if [ -z "$pid" ]; then
  echo "monitor: OtManager.exe did not start"
  wait "$runner" || true
  exit 0
fi
sleep 5  # start-up and the first poll are not idling
before=$(ticks "$pid")
sleep "$IDLE"
after=$(ticks "$pid")
wait "$runner" || true
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$IDLE" \
  'BEGIN { printf "monitor: idle OtManager.exe used %.2f processor seconds over %d s\n", t / hz, s }'
